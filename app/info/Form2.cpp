/*
 * Builds the submission window's controls and leaves every decision to InfoSubmission. The buttons
 * pass the address, title and category to InfoSubmission, and its signals fill the title box and
 * show the reply page in WebBrowser1. Both channels are created first because InfoSubmission is
 * built over them before any control exists. load, run last in the constructor, fills the boxes
 * with the opening fields, the current user and the categories, and applies the skin.
 */
#include "info/Form2.h"

#include "accounts/ProgramState.h"
#include "info/DocumentChannel.h"
#include "info/InfoState.h"
#include "info/NamedButton.h"
#include "platform/ExchangeChannel.h"
#include "platform/Skin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace radirivo {

Form2::Form2(Dialogs &dialogs, InfoDatabase &database, QWidget *parent)
    : QDialog(parent), requests_(new ExchangeChannel(this)), pages_(new DocumentChannel(this)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("信息提交")); // submit information
    pages_->setObjectName(QStringLiteral("WebBrowser2"));
    submission_ = new InfoSubmission(dialogs, database, *requests_, *pages_, this);

    // 网址 address, 标题 title, 说明 description, 提交人 submitter
    const QStringList captions = {QStringLiteral("网址"), QStringLiteral("标题"), QStringLiteral("说明"),
                                  QStringLiteral("提交人")};
    auto *grid = new QGridLayout;
    for (int i = 0; i < captions.size(); ++i) {
        auto *box = new QLineEdit(this);
        // The object names follow the control-array form Text1(0) to Text1(3), so each index in
        // Text1 matches the caption order: address, title, description, submitter.
        box->setObjectName(QStringLiteral("Text1(%1)").arg(i));
        box->setAccessibleName(captions.at(i));
        box->setMinimumWidth(380);
        Text1.append(box);
        auto *label = new QLabel(captions.at(i) + QStringLiteral("："), this);
        label->setBuddy(box);
        grid->addWidget(label, i, 0);
        grid->addWidget(box, i, 1);
    }
    // The request goes in the current account's name, so the box only shows it.
    Text1.at(3)->setReadOnly(true);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setAccessibleName(QStringLiteral("分类")); // category
    Combo1->setEditable(true);
    // Text typed into the box is never added to the list by the box itself; Command3 hands it to
    // addCategory instead.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    // This is only the opening text; load overwrites it with the category from openingFields.
    Combo1->setEditText(QStringLiteral("资讯"));
    auto *categoryLabel = new QLabel(QStringLiteral("分类："), this);
    categoryLabel->setBuddy(Combo1);
    grid->addWidget(categoryLabel, 4, 0);
    grid->addWidget(Combo1, 4, 1);

    Command2 = namedButton(QStringLiteral("Command2"), QStringLiteral("获取标题"), this); // fetch title
    Command3 = namedButton(QStringLiteral("Command3"), QStringLiteral("新增类别"), this); // add category
    Command4 = namedButton(QStringLiteral("Command4"), QStringLiteral("删除类别"), this); // delete category
    grid->addWidget(Command2, 0, 2);
    auto *categoryButtons = new QHBoxLayout;
    categoryButtons->addWidget(Command3);
    categoryButtons->addWidget(Command4);
    grid->addLayout(categoryButtons, 4, 2);

    Command1 = namedButton(QStringLiteral("Command1"), QStringLiteral("提交"), this); // submit
    Command6 = namedButton(QStringLiteral("Command6"), QStringLiteral("修改"), this); // modify
    Command7 = namedButton(QStringLiteral("Command7"), QStringLiteral("删除"), this); // delete
    // Enter in a box presses no button: each action is chosen on purpose.
    for (QPushButton *b : {Command1, Command2, Command3, Command4, Command6, Command7})
        b->setAutoDefault(false);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(Command1);
    actions->addWidget(Command6);
    actions->addWidget(Command7);

    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("服务器回复")); // the service's reply
    WebBrowser1->setMinimumHeight(80);
    WebBrowser1->setVisible(false);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(actions);
    outer->addWidget(WebBrowser1);

    // Submitting, like adding a category, may name a field to correct, and focusField moves the
    // cursor there.
    connect(Command1, &QPushButton::clicked, this, [this] { focusField(submission_->submit(fields())); });
    // The title is fetched from whatever the address box holds, and titleFetched later writes the
    // result into the title box.
    connect(Command2, &QPushButton::clicked, this, [this] { submission_->fetchTitle(Text1.at(0)->text()); });
    connect(Command6, &QPushButton::clicked, this, [this] { submission_->modify(fields()); });
    connect(Command7, &QPushButton::clicked, this, [this] { submission_->remove(fields()); });
    connect(Command3, &QPushButton::clicked, this,
            [this] { focusField(submission_->addCategory(Combo1->currentText())); });
    connect(Command4, &QPushButton::clicked, this,
            [this] { submission_->deleteCategory(Combo1->currentText()); });
    connect(submission_, &InfoSubmission::titleFetched, Text1.at(1), &QLineEdit::setText);
    connect(submission_, &InfoSubmission::requestBrowserShown, WebBrowser1, &QWidget::show);
    connect(submission_, &InfoSubmission::requestPageArrived, WebBrowser1, &QTextBrowser::setPlainText);

    load();
}

void Form2::load() {
    const InfoSubmission::Fields opening = InfoSubmission::openingFields();
    Text1.at(0)->setText(opening.address);
    Text1.at(1)->setText(opening.title);
    Text1.at(2)->clear();
    Text1.at(3)->setText(programState().CurrentUser);
    Combo1->setEditText(opening.category);
    applySkin(this, skinFilePath());
    // Without a category list the combo keeps its items and the opening category; with one, the
    // list is replaced and the category last chosen in the info state is shown.
    if (const auto names = submission_->LoadInfoTypes()) {
        Combo1->clear();
        Combo1->addItems(*names);
        Combo1->setEditText(infoState().InfoCategory);
    }
    // The reply browser is emptied; it stays hidden until requestBrowserShown arrives.
    WebBrowser1->clear();
}

InfoSubmission::Fields Form2::fields() const {
    // The description and submitter boxes are not part of what is handed to InfoSubmission.
    return {Text1.at(0)->text(), Text1.at(1)->text(), Combo1->currentText()};
}

void Form2::focusField(std::optional<InfoSubmission::Field> field) {
    // When no field is named, the focus stays where it is.
    if (!field)
        return;
    switch (*field) {
    case InfoSubmission::Field::Address:
        Text1.at(0)->setFocus();
        break;
    case InfoSubmission::Field::Title:
        Text1.at(1)->setFocus();
        break;
    case InfoSubmission::Field::Category:
        Combo1->setFocus();
        break;
    }
}

} // namespace radirivo
