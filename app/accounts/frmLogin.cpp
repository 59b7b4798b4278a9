/*
 * Builds the login dialog and runs one login attempt at a time through its LoginFlow member. The
 * constructor lays out and wires the widgets, but the account list, the remembered name and
 * password, the registration panel and the progress animation are filled in only by load(), which
 * runs after construction. cmdOK_Click asks the flow for a request. With none, the main window
 * opens at once; otherwise the request goes out on the window's own ExchangeChannel, and Timer2's
 * timeout brings control to Timer2_Timer, which hands the reply text to the flow and acts on its
 * outcome. A file-wide guarded pointer lets a registration window find this dialog and fill in the
 * new account.
 */
#include "accounts/frmLogin.h"

#include "accounts/ServerExchange.h"
#include "accounts/frmUserManager.h"
#include "platform/ExchangeChannel.h"
#include "platform/ProgramFolder.h"
#include "platform/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace radirivo {

namespace {

// A guarded pointer that turns null when the dialog is destroyed, so instance() then returns null
// rather than a dangling pointer; it holds the most recently constructed login window.
QPointer<frmLogin> theLoginWindow;

// The user name box lying over the account list, so that only the list's arrow
// shows at the right end of the box.
class UserNameField : public QWidget {
public:
    // Both widgets are reparented into the field and the edit is raised to lie on top of the list;
    // as focus proxy, the edit takes focus whenever the field is given it.
    UserNameField(QLineEdit *edit, QComboBox *list, QWidget *parent)
        : QWidget(parent), edit_(edit), list_(list) {
        list_->setParent(this);
        edit_->setParent(this);
        edit_->raise();
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusProxy(edit_);
    }
    QSize sizeHint() const override {
        return {edit_->sizeHint().width() + arrowWidth(),
                qMax(edit_->sizeHint().height(), list_->sizeHint().height())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The list fills the whole field while the edit stops arrowWidth() short of the right edge, so
    // only the list's drop-down arrow stays uncovered and clickable.
    void resizeEvent(QResizeEvent *) override {
        list_->setGeometry(rect());
        edit_->setGeometry(0, 0, width() - arrowWidth(), height());
    }

private:
    // Asks the style where the arrow would sit on a combo box 200 pixels wide at the list's hinted
    // height, takes at least 16 pixels and adds 2; a style reporting a 20-pixel arrow gives 22, a
    // 12-pixel one gives 18.
    int arrowWidth() const {
        QStyleOptionComboBox option;
        option.initFrom(list_);
        option.rect = QRect(0, 0, 200, list_->sizeHint().height());
        const QRect arrow =
            list_->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, list_);
        return qMax(arrow.width(), 16) + 2;
    }
    QLineEdit *edit_;
    QComboBox *list_;
};

QLineEdit *passwordBox(QWidget *parent) {
    auto *box = new QLineEdit(parent);
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    return box;
}

} // namespace

frmLogin::frmLogin(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs), flow_(programState(), dialogs),
      channel_(new ExchangeChannel(this)) {
    setObjectName(QStringLiteral("frmLogin"));
    // A certificate problem is said in answer to the login, not in a second box.
    channel_->setSaysCertificateProblems(false);
    setWindowTitle(QStringLiteral("登录")); // "Log in"
    theLoginWindow = this;

    auto *banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("lblBanner"));
    banner->setText(QStringLiteral("血糖监测平台")); // "Blood-glucose monitoring platform"
    banner->setAlignment(Qt::AlignCenter);
    banner->setMinimumHeight(56);
    banner->setStyleSheet(
        QStringLiteral("background: #2f7fc1; color: white; font-size: 20px; font-weight: bold;"));

    txtUserName = new QLineEdit;
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtUserName->setAccessibleName(QStringLiteral("用户名称"));
    Combo1 = new QComboBox;
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setAccessibleName(QStringLiteral("选择帐号")); // "choose an account"
    auto *userField = new UserNameField(txtUserName, Combo1, this);
    lblUserName = new QLabel(QStringLiteral("用户名称："), this); // "User name:"
    lblUserName->setObjectName(QStringLiteral("lblUserName"));
    lblUserName->setBuddy(txtUserName);

    txtPassword = passwordBox(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setAccessibleName(QStringLiteral("密码"));
    txtPassword->installEventFilter(this);
    lblPassword = new QLabel(QStringLiteral("密码："), this); // "Password:"
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->setBuddy(txtPassword);

    Check1 = new QCheckBox(QStringLiteral("记住密码"), this); // "Remember the password"
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setAccessibleName(QStringLiteral("记住密码"));
    // Checked by default; its state is read when the reply is interpreted, not when OK is pressed,
    // so a change made during the wait still counts.
    Check1->setChecked(true);

    // The free-registration link, shown when the remembered user is the public account.
    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setStyleSheet(QStringLiteral("QFrame#Picture1 { background: #e4e4e4; border-radius: 3px; }"));
    Label2 = new QLabel(Picture1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setText(QStringLiteral("<a href=\"register\"> 免费注册 &gt;&gt;</a>")); // "Register free >>"
    Label2->setAccessibleName(QStringLiteral("免费注册 >>"));
    Label2->setToolTip(QStringLiteral("本软件注册、使用完全免费")); // "registering and using it is free"
    Label2->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label2->setFocusPolicy(Qt::StrongFocus);
    connect(Label2, &QLabel::linkActivated, this, [this] { openRegistration(true); });
    auto *panel = new QHBoxLayout(Picture1);
    panel->setContentsMargins(8, 4, 8, 4);
    panel->addWidget(Label2);
    panel->addStretch();
    // Hidden here; load() shows it only when the flow's opening asks for the registration panel.
    Picture1->hide();

    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAccessibleName(QStringLiteral("确定"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAccessibleName(QStringLiteral("取消"));
    // Only cmdOK is the default button; with auto-default off, Enter pressed while Cancel or
    // Command1 has focus still goes to cmdOK.
    cmdCancel->setAutoDefault(false);
    Command1 = new QPushButton(QStringLiteral("还没有帐号?"), this); // "No account yet?"
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAccessibleName(QStringLiteral("还没有帐号?"));
    Command1->setAutoDefault(false);
    Gif89a1 = new QLabel(this);
    Gif89a1->setObjectName(QStringLiteral("Gif89a1"));
    Gif89a1->hide();

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::reject);
    connect(Command1, &QPushButton::clicked, this, [this] { openRegistration(false); });
    // Picking an entry writes into the name box whatever LoginFlow::userNameForChoice maps it to,
    // which need not be the entry's own text.
    connect(Combo1, &QComboBox::textActivated, this,
            [this](const QString &chosen) { txtUserName->setText(LoginFlow::userNameForChoice(chosen)); });

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setSingleShot(true);
    Timer2->setInterval(replyMs);
    connect(Timer2, &QTimer::timeout, this, &frmLogin::Timer2_Timer);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(12);
    form->addWidget(lblUserName, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(userField, 0, 1);
    form->addWidget(lblPassword, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(txtPassword, 1, 1);
    form->addWidget(Check1, 2, 1);
    form->addWidget(Picture1, 3, 0, 1, 2);
    form->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addStretch();
    buttons->addWidget(Gif89a1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(28, 20, 28, 18);
    body->setSpacing(16);
    body->addLayout(form);
    body->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(banner);
    outer->addLayout(body);
    setMinimumWidth(400);

    setTabOrder(txtUserName, Combo1);
    setTabOrder(Combo1, txtPassword);
    setTabOrder(txtPassword, Check1);
    setTabOrder(Check1, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, Command1);
    setTabOrder(Command1, Label2);
}

frmLogin::~frmLogin() = default;

frmLogin *frmLogin::instance() {
    return theLoginWindow;
}

void frmLogin::load() {
    applySkin(this, skinFilePath());
    const LoginFlow::Opening opening = LoginFlow::opening(programState());
    Picture1->setVisible(opening.showRegistrationPanel);
    Combo1->clear();
    Combo1->addItems(opening.accounts);
    Combo1->setCurrentIndex(1);
    txtUserName->setText(opening.userName);
    txtPassword->setText(opening.password);
    // The animation is read as a GIF from a program file whose name does not end in .gif, so the
    // format is given explicitly; when the file cannot be read, the label gets no movie.
    movie_ = new QMovie(programFile(QStringLiteral("progressld.dll")), QByteArray("gif"), this);
    if (movie_->isValid())
        Gif89a1->setMovie(movie_);
    txtUserName->setFocus();
}

void frmLogin::cmdOK_Click() {
    // The animation shows once control is back in the event loop, while the
    // request is under way; nothing here waits for it.
    const auto request = flow_.start(txtUserName->text(), txtPassword->text());
    // No request means the name needs no check by the service, so the window goes straight to the
    // main window; openMainWindow may be unset and is tested before each call.
    if (!request) {
        // The public account needs no service and remembers nothing.
        hide();
        if (openMainWindow)
            openMainWindow();
        return;
    }
    Gif89a1->show();
    if (movie_ && movie_->isValid())
        movie_->start();
    // The request, channel and Timer2 go to StartDelayedRead; the answer is handled only in
    // Timer2_Timer, once Timer2 times out.
    StartDelayedRead(*channel_, *Timer2, *request, replyMs);
}

void frmLogin::Timer2_Timer() {
    Timer2->stop();
    txtPassword->setFocus();
    // A timeout with no login in progress changes nothing beyond the focus set just above.
    if (!flow_.AwaitingReply)
        return;
    Gif89a1->hide();
    if (movie_)
        movie_->stop();
    // The flow gets the reply text, whether to remember the password, and the channel's
    // certificate problem, which the channel was told not to report on its own.
    switch (
        flow_.interpretReply(ReadReplyText(*channel_), Check1->isChecked(), channel_->certificateProblem())) {
    case LoginFlow::Outcome::LoggedIn:
        hide();
        if (openMainWindow)
            openMainWindow();
        break;
    // On a refusal or a network failure the window stays open with the password box focused, ready
    // for another try.
    case LoginFlow::Outcome::Rejected:
    case LoginFlow::Outcome::NetworkError:
        txtPassword->setFocus();
        break;
    case LoginFlow::Outcome::NotAwaiting:
    case LoginFlow::Outcome::Unreadable:
        break;
    }
}

void frmLogin::reject() {
    // The close box too: a hidden login with no main window would leave a
    // program nobody can reach.
    Timer2->stop();
    // The program ends only when no named login has succeeded yet and endProgram is set; Timer2 is
    // stopped first so a pending reply is not acted on once the window is gone.
    hide();
    if (!programState().LoggedIn && endProgram)
        endProgram();
}

frmUserManager *frmLogin::openRegistration(bool modal) {
    // Delegates to openRegistrationWindow with this dialog as parent; the registration window
    // deletes itself on close, so the returned pointer is good only while it is open.
    return openRegistrationWindow(dialogs_, this, modal);
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event) {
    // When the password box gains focus, a select-all is queued; the event is not consumed, since
    // the base filter's result is returned.
    if (watched == txtPassword && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, txtPassword, &QLineEdit::selectAll); // after the click has placed the cursor
    return QDialog::eventFilter(watched, event);
}

} // namespace radirivo
