#pragma once

#include "info/InfoDatabase.h"
#include "info/InfoFeed.h"

#include <QObject>
#include <functional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace radirivo {

class ClickableLabel;
class Form2;
class InfoBrowser;
class PageHost;

// The information side of the main window: the category pages on tabs 3 to 5
// with their refresh and submit buttons, the page browser they share, the side
// labels, and the hidden panel with the personal option and the request button.
class InfoPages : public QObject {
    Q_OBJECT
public:
    explicit InfoPages(PageHost &host);
    ~InfoPages() override;

    InfoFeed &feed() { return feed_; }
    InfoDatabase &database() { return database_; }

    // Command17 to Command19: the submission window for the category, modal.
    void openSubmission(const QString &category);
    // Shows the submission window and returns when it closes; tests replace it.
    std::function<void(Form2 &)> runSubmission;

    QPushButton *Command14, *Command15, *Command16; // 刷新
    QPushButton *Command17, *Command18, *Command19; // 提交资讯 >>
    ClickableLabel *Label18, *Label10, *Label11;    // 饮食, 运动, 药物
    QWidget *Picture7;                              // hidden: the personal option and the request button
    QCheckBox *Check1;                              // 个人
    QPushButton *Command13;                         // 刷新, the request itself
    InfoBrowser *WebBrowser1;

private:
    void categoryChosen(const QString &category);
    void showCategory(const QString &category);
    void showPage(const QString &path);
    void tabShown(int index);

    PageHost &host_;
    InfoDatabase database_;
    InfoFeed feed_;
    QVBoxLayout *pageLayouts_[3] = {};
};

// Adds the information pages to the main window when it loads.
void installInfoPages(PageHost &host);

} // namespace radirivo
