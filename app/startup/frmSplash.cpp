#include "startup/frmSplash.h"

#include "accounts/ProgramState.h"
#include "accounts/ScramblePassword.h"
#include "accounts/ServerExchange.h"
#include "accounts/Settings.h"
#include "platform/ExchangeChannel.h"
#include "platform/ProgramFolder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace radirivo {

namespace {

const QString versionStart = QStringLiteral("版本号读取成功");
const QString versionEnd = QStringLiteral("版本号读取结束");
constexpr int versionFields = 18;

void letEventsRun(int times = 1) {
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

} // namespace

frmSplash::frmSplash(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::SplashScreen), dialogs_(dialogs),
      channel_(new ExchangeChannel(this)) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(applicationTitle());

    Gif89a1 = new QLabel(this);
    Gif89a1->setObjectName(QStringLiteral("Gif89a1"));
    Gif89a1->setAlignment(Qt::AlignCenter);
    // "Loading, please wait..."
    lblLoading = new QLabel(QStringLiteral("正在加载，请稍候。。。"), this);
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    lblLoading->setAlignment(Qt::AlignCenter);
    cmdRetry = new QPushButton(QStringLiteral("重试"), this);
    cmdRetry->setObjectName(QStringLiteral("cmdRetry"));
    cmdRetry->setAccessibleName(QStringLiteral("重试"));
    cmdRetry->hide();
    connect(cmdRetry, &QPushButton::clicked, this, &frmSplash::continueStartup);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Gif89a1);
    layout->addWidget(lblLoading);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(replyMs);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Timer4 = new QTimer(this);
    Timer4->setObjectName(QStringLiteral("Timer4"));
    Timer4->setSingleShot(true);
    Timer4->setInterval(continueMs);
    connect(Timer4, &QTimer::timeout, this, &frmSplash::Timer4_Timer);

    startUpdater = [](const QString &program) {
        return QProcess::startDetached(program, {}, programFolder());
    };
    endProgram = [] { QCoreApplication::quit(); };
}

frmSplash::~frmSplash() = default;

void frmSplash::open() {
    ProgramState &state = programState();
    state.ServerBaseUrl = ServerBaseUrlConstant();

    state.CurrentUser = ReadSetting(QStringLiteral("MAIN"), QStringLiteral("User"), {});
    state.SavedPassword = ReadRememberedPassword();
    state.LocalVersion = ReadSetting(QStringLiteral("version"), QStringLiteral("ver"), {});
    state.NavStamp = ReadSetting(QStringLiteral("version"), QStringLiteral("Nav"), {});
    for (int n = 0; n < 8; ++n) {
        state.AdStamps[n] = ReadSetting(QStringLiteral("logo"), QStringLiteral("ADnum_%1").arg(n), {});
        state.AdLinks[n] = ReadSetting(QStringLiteral("logo"), QStringLiteral("ADurl_%1").arg(n), {});
    }
    letEventsRun();
    Timer1->setInterval(replyMs);
    Timer1->start();

    letEventsRun();
    sendVersionRequest();
    letEventsRun(2);

    // Decoration: only the animation and the text should show. The blue key colour
    // stands where the desktop cannot make the window see-through.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAttribute(Qt::WA_TranslucentBackground);
    movie_ = new QMovie(programFile(QStringLiteral("Publish.dll")), QByteArray("gif"), this);
    if (movie_->isValid()) {
        Gif89a1->setMovie(movie_);
        movie_->start();
    }
    adjustSize();
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void frmSplash::sendVersionRequest() {
    channel_->navigate(
        BuildRequestUrl(programState().ServerBaseUrl, QStringLiteral("/info_Sugar/f_GetVersion.asp")));
}

void frmSplash::Timer1_Timer() {
    Timer1->stop();
    const auto reply = ReadReplyText(*channel_);
    if (!reply) {
        failurePath();
        return;
    }
    replyHolder = *reply;
    const auto payload = FramedPayload(replyHolder, versionStart, versionEnd);
    if (!payload) {
        // No announcement: carry on as with a current version.
        Timer4->start();
        return;
    }
    const QStringList fields = payload->split(QLatin1Char(';'));
    if (fields.size() < versionFields) {
        failurePath();
        return;
    }
    ProgramState &state = programState();
    for (int n = 0; n < 8; ++n) {
        state.LatestAdStamps[n] = fields.at(1 + n);
        state.LatestAdLinks[n] = fields.at(9 + n);
    }
    state.LatestNavStamp = fields.at(17);

    if (fields.at(0) == state.LocalVersion) {
        Timer4->start();
        return;
    }
    // "A new version of the program has been released; upgrade?" / "Program upgrade"
    const bool upgrade =
        dialogs_.question(QStringLiteral("当前程序有新版本发布，要升级吗？"), QStringLiteral("程序升级"));
    WriteSetting(QStringLiteral("version"), QStringLiteral("ver1"), *payload);
    letEventsRun();
    if (!upgrade) {
        Timer4->start();
        return;
    }
    if (!startUpdater || !startUpdater(programFile(QStringLiteral("_Update.exe")))) {
        failurePath();
        return;
    }
    close();
    if (endProgram)
        endProgram();
}

void frmSplash::failurePath() {
    if (RetryCount > 1)
        Timer4->start();
    ++RetryCount;
    sendVersionRequest();
    letEventsRun(2);
    Timer1->setInterval(retryMs);
    Timer1->start();
}

void frmSplash::Timer4_Timer() {
    Timer4->stop();
    continueStartup();
}

void frmSplash::continueStartup() {
    close();
    letEventsRun();
    if (openNext)
        openNext();
}

void frmSplash::closeEvent(QCloseEvent *event) {
    Timer1->stop();
    Timer4->stop();
    QWidget::closeEvent(event);
}

} // namespace radirivo
