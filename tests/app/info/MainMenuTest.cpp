/*
 * Checks two helpers behind the main menu: which item groups a login leaves visible for an account
 * name, and the mailto address that recommends the program to a friend. The first test runs a
 * table of login states and names through menuVisibilityAfterLogin. The second checks the raw
 * address text, then parses it back with QUrl and QUrlQuery to see the subject and body lines a
 * mail program would get.
 */
#include "info/MainMenu.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace radirivo;

TEST(MainMenu, VisibilityForThePublicANamedAndTheManagementAccount) {
    struct Case {
        bool loggedIn;
        QString user;
        bool registerItems, managerItems;
    };
    // The rows show the rules the helper must keep. Register items follow only the login state.
    // Manager items need the one management name, matched without regard to case but exactly
    // otherwise: "varneskold2" and " varneskold" both fail. A remembered name gets manager items
    // even while logged out.
    const Case cases[] = {
        {false, QStringLiteral("公用帐号"), true, false},
        {true, QStringLiteral("alice"), false, false},
        {true, QStringLiteral("VARNESKOLD"), false, true},
        {true, QStringLiteral("VarnesKold"), false, true},
        {false, QStringLiteral("varneskold"), true, true}, // remembered, not logged in
        {true, QStringLiteral("varneskold2"), false, false},
        {true, QStringLiteral(" varneskold"), false, false},
    };
    for (const Case &c : cases) {
        const MenuVisibility menu = menuVisibilityAfterLogin(c.loggedIn, c.user);
        // The user name is streamed so a failing row can be told apart from the others.
        EXPECT_EQ(menu.registerItems, c.registerItems) << c.user.toStdString();
        EXPECT_EQ(menu.managerItems, c.managerItems) << c.user.toStdString();
    }
}

TEST(MainMenu, TheRecommendationIsAMailtoAddressWithSubjectAndBody) {
    const QString address = introduceMailAddress(QStringLiteral("http://sugar.example"));
    EXPECT_TRUE(address.startsWith(
        "mailto:?subject=推荐：ravuroriz&Body=%0a"
        "一个朋友给我推荐了这个血糖检测值图表生成、打印的软件，使用非常简单，而且完全免费。%0a"));
    EXPECT_TRUE(address.endsWith("。%0a%0a软件下载地址：http://sugar.example/download.htm"));
    // Four encoded line feeds: one opening the body, one after the first sentence and two before
    // the download line. Decoded, they split the body into five lines, the first and fourth of
    // them empty.
    EXPECT_EQ(address.count("%0a"), 4);
    EXPECT_FALSE(address.contains('\n'));
    EXPECT_FALSE(address.contains(' ')) << "nothing a mail program would cut the address at";

    // What the desktop's mail program receives.
    const QUrl url(address, QUrl::TolerantMode);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_TRUE(url.path().isEmpty()) << "no recipient";
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "推荐：ravuroriz");
    // FullyDecoded turns each %0a back into a newline before the split.
    const QStringList lines = query.queryItemValue("Body", QUrl::FullyDecoded).split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].isEmpty());
    EXPECT_TRUE(lines[2].contains("饮食、运动和药物"));
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_EQ(lines[4], "软件下载地址：http://sugar.example/download.htm");
}
