#pragma once

#include "info/InfoSubmission.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace radirivo {

class DocumentChannel;
class ExchangeChannel;

// The submission window "信息提交": share an article's address and title,
// change or delete one's own, and add or remove categories on the service.
// It holds the controls; InfoSubmission decides.
class Form2 : public QDialog {
    Q_OBJECT
public:
    Form2(Dialogs &dialogs, InfoDatabase &database, QWidget *parent = nullptr);

    InfoSubmission &submission() { return *submission_; }
    ExchangeChannel &requestChannel() { return *requests_; }
    DocumentChannel &titleChannel() { return *pages_; }

    // Text1(0) "网址", Text1(1) "标题", Text1(2) "说明", Text1(3) "提交人"
    QList<QLineEdit *> Text1;
    QComboBox *Combo1;
    QPushButton *Command1; // 提交
    QPushButton *Command2; // 获取标题
    QPushButton *Command6; // 修改
    QPushButton *Command7; // 删除
    QPushButton *Command3; // 新增类别
    QPushButton *Command4; // 删除类别
    // The request browser: hidden until a request whose reply page the user should see.
    QTextBrowser *WebBrowser1;

private:
    void load();
    InfoSubmission::Fields fields() const;
    void focusField(std::optional<InfoSubmission::Field> field);

    ExchangeChannel *requests_;
    DocumentChannel *pages_;
    InfoSubmission *submission_;
};

} // namespace radirivo
