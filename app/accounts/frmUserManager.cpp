/*
 * Builds the registration dialog: required account boxes, an optional group of personal details,
 * an agreement box and a collapsible agreement text. Both buttons turn the boxes into a
 * RegistrationFlow step: the availability check uses the name alone, and submission uses a full
 * Form. send() carries out any step; it may show the agreement, then moves focus and sends the
 * request on the window's ExchangeChannel. The reply is read through the completion read wired in
 * the constructor, and when the flow yields an account the window emits registered.
 * openRegistrationWindow opens a self-deleting window and routes that signal into the login
 * window's boxes.
 */
#include "accounts/frmUserManager.h"

#include "accounts/ProgramState.h"
#include "accounts/ServerExchange.h"
#include "accounts/frmLogin.h"
#include "platform/ExchangeChannel.h"
#include "platform/Skin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace radirivo {

namespace {

// Every text box in this file is made here; the length limit caps how many characters the user can
// type, for example 3 for the age.
QLineEdit *box(QWidget *parent, const char *name, const QString &accessibleName, int maxLength) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(accessibleName);
    edit->setMaxLength(maxLength);
    return edit;
}

QLineEdit *passwordBox(QWidget *parent, const char *name, const QString &accessibleName) {
    // Password boxes take at most 16 characters and show asterisks.
    QLineEdit *edit = box(parent, name, accessibleName, 16);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    return edit;
}

// Labels share one width, so the required and the optional boxes line up.
constexpr int optionalInset = 12;

// A label that names its box, right-aligned in its column.
void addRow(QGridLayout *grid, int row, int column, const QString &caption, QWidget *field,
            int fieldColumns = 1) {
    // Every label is at least as wide as the caption 联系电话 plus 4 pixels, so the labels in the
    // required grid and in the optional group share one width and their boxes start in line.
    auto *label = new QLabel(caption);
    label->setBuddy(field);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("联系电话")) + 4);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, column, Qt::AlignRight | Qt::AlignVCenter);
    // The field goes one column to the right of its label and may span several columns.
    grid->addWidget(field, row, column + 1, 1, fieldColumns);
}

} // namespace

frmUserManager::frmUserManager(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), registration_(programState(), dialogs), channel_(new ExchangeChannel(this)) {
    setObjectName(QStringLiteral("frmUserManager"));
    setWindowTitle(QStringLiteral("用户注册 - 只需10几秒钟")); // "Register - takes ten-odd seconds"

    txtUserId = box(this, "txtUserId", QStringLiteral("用户名"), 30);
    txtPassword = passwordBox(this, "txtPassword", QStringLiteral("密码"));
    txtPWDConfirm = passwordBox(this, "txtPWDConfirm", QStringLiteral("密码确认"));
    Command1 = new QPushButton(QStringLiteral("检测帐号是否可用"), this); // "Is this name free?"
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAccessibleName(QStringLiteral("检测帐号是否可用"));
    Command1->setAutoDefault(false);

    // "Optional items (these may be left empty)"
    fraOptional = new QGroupBox(QStringLiteral("选填项目（下面内容可以不填）"), this);
    fraOptional->setObjectName(QStringLiteral("fraOptional"));
    txtXM = box(fraOptional, "txtXM", QStringLiteral("姓名"), 20);
    Option1 = new QRadioButton(QStringLiteral("男"), fraOptional);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->setAccessibleName(QStringLiteral("男"));
    Option2 = new QRadioButton(QStringLiteral("女"), fraOptional);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option2->setAccessibleName(QStringLiteral("女"));
    // The group makes the two sex buttons exclusive; neither starts checked, so the form can carry
    // both as false.
    auto *sexes = new QButtonGroup(this);
    sexes->addButton(Option1);
    sexes->addButton(Option2);
    txtAge = box(fraOptional, "txtAge", QStringLiteral("年龄"), 3);
    txtCountry = box(fraOptional, "txtCountry", QStringLiteral("国家"), 30);
    // The country is filled in beforehand; the user can change or clear it.
    txtCountry->setText(QStringLiteral("中国"));
    txtArea = box(fraOptional, "txtArea", QStringLiteral("地区"), 100);
    txtHistory = box(fraOptional, "txtHistory", QStringLiteral("病龄"), 20);
    txtLXDH = box(fraOptional, "txtLXDH", QStringLiteral("联系电话"), 30);
    txtEmail = box(fraOptional, "txtEmail", QStringLiteral("电子邮箱"), 60);

    Check1 =
        new QCheckBox(QStringLiteral("阅读并同意注册协议"), this); // "I have read and accept the agreement"
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setAccessibleName(QStringLiteral("阅读并同意注册协议"));
    RichTextBox1 = new QTextBrowser(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setAccessibleName(QStringLiteral("注册协议"));
    RichTextBox1->setPlainText(agreementText());
    RichTextBox1->setFixedHeight(230);
    // The agreement stays hidden until Check1 is ticked or a step asks for it.
    RichTextBox1->hide();
    cmdInsert = new QPushButton(QStringLiteral("提  交"), this); // "Submit"
    cmdInsert->setObjectName(QStringLiteral("cmdInsert"));
    cmdInsert->setAccessibleName(QStringLiteral("提交"));
    cmdInsert->setDefault(true);

    auto *sexRow = new QHBoxLayout;
    sexRow->addWidget(Option1);
    sexRow->addWidget(Option2);
    sexRow->addStretch();
    // The two radio buttons sit in one plain widget so that addRow can treat them as a single
    // field.
    auto *sexField = new QWidget(fraOptional);
    sexField->setLayout(sexRow);
    sexRow->setContentsMargins(0, 0, 0, 0);

    auto *required = new QGridLayout;
    required->setHorizontalSpacing(10);
    // The required rows are inset one pixel more than the optional group's inner margin, keeping
    // the two label columns in line.
    required->setContentsMargins(optionalInset + 1, 0, optionalInset + 1, 0);
    addRow(required, 0, 0, QStringLiteral("用户名"), txtUserId);
    required->addWidget(Command1, 0, 2);
    addRow(required, 1, 0, QStringLiteral("密码"), txtPassword);
    addRow(required, 2, 0, QStringLiteral("密码确认"), txtPWDConfirm);
    required->setColumnStretch(1, 1);

    auto *optional = new QGridLayout(fraOptional);
    optional->setHorizontalSpacing(10);
    optional->setContentsMargins(optionalInset, 10, optionalInset, 10);
    addRow(optional, 0, 0, QStringLiteral("姓名"), txtXM);
    addRow(optional, 0, 2, QStringLiteral("性别"), sexField);
    addRow(optional, 1, 0, QStringLiteral("年龄"), txtAge);
    addRow(optional, 1, 2, QStringLiteral("国家"), txtCountry);
    // Area and e-mail span three columns, from column 1 to column 3, across both halves of the
    // group.
    addRow(optional, 2, 0, QStringLiteral("地区"), txtArea, 3);
    addRow(optional, 3, 0, QStringLiteral("病龄"), txtHistory);
    addRow(optional, 3, 2, QStringLiteral("联系电话"), txtLXDH);
    addRow(optional, 4, 0, QStringLiteral("电子邮箱"), txtEmail, 3);
    optional->setColumnStretch(1, 1);
    optional->setColumnStretch(3, 1);

    auto *submitRow = new QHBoxLayout;
    submitRow->addWidget(Check1);
    submitRow->addStretch();
    submitRow->addWidget(cmdInsert);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(12);
    outer->addLayout(required);
    outer->addWidget(fraOptional);
    outer->addLayout(submitRow);
    outer->addWidget(RichTextBox1);
    // The window grows with the agreement and shrinks again without it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    txtUserId->setMinimumWidth(200);

    connect(Command1, &QPushButton::clicked, this, &frmUserManager::Command1_Click);
    connect(cmdInsert, &QPushButton::clicked, this, &frmUserManager::cmdInsert_Click);
    connect(Check1, &QCheckBox::toggled, this, &frmUserManager::Check1_Click);
    // registered is emitted only when the flow gets an account from the reply; any other reply
    // leaves it unsent.
    ConnectCompletionRead(*channel_, this, [this](const QString &replyText) {
        if (const auto account = registration_.interpretReply(replyText))
            emit registered(account->user, account->password);
    });

    setTabOrder(txtUserId, Command1);
    setTabOrder(Command1, txtPassword);
    setTabOrder(txtPassword, txtPWDConfirm);
    setTabOrder(txtPWDConfirm, txtXM);
    setTabOrder(txtXM, Option1);
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, txtAge);
    setTabOrder(txtAge, txtCountry);
    setTabOrder(txtCountry, txtArea);
    setTabOrder(txtArea, txtHistory);
    setTabOrder(txtHistory, txtLXDH);
    setTabOrder(txtLXDH, txtEmail);
    setTabOrder(txtEmail, Check1);
    setTabOrder(Check1, cmdInsert);
    // The agreement text comes last in tab order; while hidden, it takes no focus.
    setTabOrder(cmdInsert, RichTextBox1);

    applySkin(this, skinFilePath());
    txtUserId->setFocus();
}

frmUserManager::~frmUserManager() = default;

// The fixed agreement shown in RichTextBox1, set once when the window is built.
QString frmUserManager::agreementText() {
    return QStringLiteral(
        "用户注册协议\n\n"
        "欢迎使用血糖监测平台。注册即表示您同意以下条款：\n"
        "一、本软件的注册和使用完全免费。\n"
        "二、请妥善保管您的用户名和密码，不要告诉他人；因保管不善造成的损失由您自己承担。\n"
        "三、您上传的血糖数据只用于为您本人保存和查看，我们不会把它提供给他人。\n"
        "四、您分享的资讯须真实、合法，不得含有广告、欺诈或违法的内容。\n"
        "五、本软件提供的资讯只供参考，不能代替医生的诊断和治疗，用药和调整治疗方案请遵医嘱。\n\n"
        "本软件的功能：\n"
        "1. 记录空腹和餐后2小时血糖检测值，随时增加、修改和删除；\n"
        "2. 生成血糖走势图，与正常值上限对照，血糖变化一目了然；\n"
        "3. 打印血糖走势图，方便拿给医生查看；\n"
        "4. 把血糖数据同步到服务器，为您保存一份备份；\n"
        "5. 阅读饮食、运动、药物方面的健康资讯；\n"
        "6. 与其他用户分享有用的健康资讯。");
}

// Connected to toggled, but reads the box itself, so unticking hides the agreement again.
void frmUserManager::Check1_Click() {
    RichTextBox1->setVisible(Check1->isChecked());
}

void frmUserManager::Command1_Click() {
    // Only the user name goes to the availability check; the other boxes are not read.
    send(registration_.checkAvailability(txtUserId->text()));
}

// Each box's text is passed as typed; the sex is carried as two separate flags, both false when
// neither button is chosen.
void frmUserManager::cmdInsert_Click() {
    RegistrationFlow::Form form;
    form.userId = txtUserId->text();
    form.password = txtPassword->text();
    form.passwordConfirm = txtPWDConfirm->text();
    form.name = txtXM->text();
    form.male = Option1->isChecked();
    form.female = Option2->isChecked();
    form.age = txtAge->text();
    form.country = txtCountry->text();
    form.area = txtArea->text();
    form.history = txtHistory->text();
    form.phone = txtLXDH->text();
    form.email = txtEmail->text();
    form.agreed = Check1->isChecked();
    send(registration_.submit(form));
}

// Carries out a flow step in a fixed order: the agreement is shown (never hidden here), then focus
// moves, then any request is sent.
void frmUserManager::send(const RegistrationFlow::Step &step) {
    if (step.showAgreement)
        RichTextBox1->show();
    focus(step.focus);
    if (step.request)
        channel_->navigate(*step.request);
}

void frmUserManager::focus(RegistrationFlow::Field field) {
    switch (field) {
    case RegistrationFlow::Field::UserId:
        txtUserId->setFocus();
        break;
    case RegistrationFlow::Field::Password:
        txtPassword->setFocus();
        break;
    case RegistrationFlow::Field::PWDConfirm:
        txtPWDConfirm->setFocus();
        break;
    case RegistrationFlow::Field::Check1:
        Check1->setFocus();
        break;
    // None leaves focus unchanged.
    case RegistrationFlow::Field::None:
        break;
    }
}

// Creates a registration window that deletes itself when closed, so the returned pointer is valid
// only until then.
frmUserManager *openRegistrationWindow(Dialogs &dialogs, QWidget *parent, bool modal) {
    auto *window = new frmUserManager(dialogs, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window is the connection's context, so the link to the login boxes goes away with it;
    // when no login window is alive, a registration fills in nothing.
    QObject::connect(window, &frmUserManager::registered, window,
                     [](const QString &user, const QString &password) {
                         if (frmLogin *login = frmLogin::instance()) {
                             login->txtUserName->setText(user);
                             login->txtPassword->setText(password);
                         }
                     });
    // Application-modal blocks the other windows while it is open, but show() returns at once
    // either way, so the caller never waits for the registration.
    window->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    window->show();
    return window;
}

} // namespace radirivo
