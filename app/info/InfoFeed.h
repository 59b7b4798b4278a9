#pragma once

#include "info/HomePage.h"
#include "info/InfoDatabase.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace radirivo {

class PageHost;

// Adds the article lines of an information reply (markers already removed) to
// the database in one transaction. Nothing when the database cannot be used;
// the reply is then dropped and the database says why.
std::optional<InfoDatabase::StoreCount> StoreInfoReply(InfoDatabase &database, const QString &payload);

// The information views' decisions: the refresh within the shared request
// limit, the request, storing what arrives and writing the page of the
// category on screen. The main window is reached through its PageHost (its
// dialogs, LastRequestTime, request browser and PageBusy, never its widgets);
// what the views show comes in through View.
class InfoFeed {
public:
    struct View {
        std::function<int()> currentTab;                   // the tab SSTab1 shows
        std::function<bool()> personal;                    // Check1 "个人"
        std::function<void(const QString &path)> showPage; // WebBrowser1 shows the file
    };

    InfoFeed(PageHost &host, InfoDatabase &database, View view);

    // 饮食 (diet), 运动 (exercise), 药物 (medication): the categories of tabs 3, 4 and 5.
    static const QStringList &categories();
    static int tabOf(const QString &category); // -1 for another category
    static QString pageFile();                 // "homepage.html" in the program folder

    // Command14 to Command16 "刷新": a refresh, at most one a clock minute
    // (shared with the upload).
    void refresh(const QString &category);
    // Command13: asks the service for the articles of InfoCategory.
    void RequestInfo();
    // The information step of the main window's reply handler: an information
    // reply is stored, and the page of the category on screen written again.
    void handleReply(const QString &replyText);
    // Label18, Label10, Label11: the category's view, its page written at once
    // and the next refresh let through.
    HomePageResult showCategory(const QString &category);
    // Writes the page of the category and shows it; a category without
    // articles leaves the page on screen.
    HomePageResult BuildHomePage(const QString &category);

private:
    PageHost &host_;
    InfoDatabase &database_;
    View view_;
};

} // namespace radirivo
