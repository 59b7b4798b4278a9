/*
 * Sets up the splash window and wires its widgets to a VersionCheck: the two timers and the hidden
 * retry button forward to the check, whose callbacks close the window, run events, start the
 * updater and quit. open must be called after construction; it loads the settings and sends the
 * request before decorate shows the animation centred on the screen. Closing the window stops the
 * check.
 */
#include "startup/frmSplash.h"

#include "platform/Clock.h"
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

frmSplash::frmSplash(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::SplashScreen), channel_(new ExchangeChannel(this)) {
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

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Gif89a1);
    layout->addWidget(lblLoading);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer4 = new QTimer(this);
    Timer4->setObjectName(QStringLiteral("Timer4"));
    // The check borrows the channel and both timers, all children of this window, and reads the
    // system clock.
    check_ = std::make_unique<VersionCheck>(*channel_, *Timer1, *Timer4, dialogs, Clock::system());
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    connect(Timer4, &QTimer::timeout, this, &frmSplash::Timer4_Timer);
    connect(cmdRetry, &QPushButton::clicked, this, &frmSplash::Timer4_Timer);

    check_->closeWindow = [this] { close(); };
    check_->letEventsRun = [] { QCoreApplication::processEvents(); };
    check_->startUpdater = [](const QString &program) {
        // Starts the updater detached in the program folder; a false result, when it cannot start,
        // sends the check into its failure path.
        return QProcess::startDetached(program, {}, programFolder());
    };
    check_->endProgram = [] { QCoreApplication::quit(); };
}

frmSplash::~frmSplash() = default;

void frmSplash::open() {
    // Settings come first: the request needs the base address that loadSettings puts into the
    // program state.
    check_->loadSettings();
    check_->start();
    decorate();
}

void frmSplash::decorate() {
    // Only the animation and the text should show. The blue key colour stands
    // where the desktop cannot make the window see-through.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAttribute(Qt::WA_TranslucentBackground);
    // The animation file is read as GIF whatever its extension; if it cannot be read, the label
    // stays empty.
    movie_ = new QMovie(programFile(QStringLiteral("Publish.dll")), QByteArray("gif"), this);
    if (movie_->isValid()) {
        Gif89a1->setMovie(movie_);
        movie_->start();
    }
    adjustSize();
    // screen() can be null, in which case the window stays where it is.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void frmSplash::Timer1_Timer() {
    check_->replyTimerFired();
}

void frmSplash::Timer4_Timer() {
    check_->continueTimerFired();
}

void frmSplash::closeEvent(QCloseEvent *event) {
    check_->stop();
    QWidget::closeEvent(event);
}

} // namespace radirivo
