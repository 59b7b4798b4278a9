#include "info/MainMenu.h"

namespace radirivo {

namespace {

const QString lineBreak = QStringLiteral("%0a");

} // namespace

MenuVisibility menuVisibilityAfterLogin(bool loggedIn, const QString &currentUser) {
    MenuVisibility menu;
    menu.registerItems = !loggedIn;
    menu.managerItems = currentUser.toUpper() == QLatin1String("VARNESKOLD");
    return menu;
}

QString installerPageUrl(const QString &serverBaseUrl) {
    return serverBaseUrl + QStringLiteral("/download.htm");
}

QString introduceMailAddress(const QString &serverBaseUrl) {
    // "推荐": a recommendation of the program.
    const QString subject = QStringLiteral("推荐：ravuroriz");
    const QString body =
        lineBreak +
        // A friend recommended this free and simple program for charting and printing glucose readings.
        QStringLiteral("一个朋友给我推荐了这个血糖检测值图表生成、打印的软件，使用非常简单，而且完全免费。") +
        lineBreak +
        // Why the writer, who has used it for a while, passes it on: readings kept on the computer and,
        // if one likes, on the server against loss and for access anywhere; trend charts over a
        // period, printed, to follow the illness and plan treatment; other users' notes on diet,
        // exercise and medication to read and to add to.
        QStringLiteral("我用了一段时间，觉得很好，也推荐给你：它可以把大量的血糖检测值保存在电脑上，"
                       "如果愿意，还可以同步到服务器上，既不怕丢失，在哪里都能查看；"
                       "它主要用来生成并打印一段时间内血糖检测值的走势图，帮助了解病情的变化、安排治疗；"
                       "你还可以提交和阅读其他用户分享的饮食、运动和药物方面的资讯。") +
        lineBreak + lineBreak + QStringLiteral("软件下载地址：") + // where to download it
        installerPageUrl(serverBaseUrl);
    return QStringLiteral("mailto:?subject=") + subject + QStringLiteral("&Body=") + body;
}

} // namespace radirivo
