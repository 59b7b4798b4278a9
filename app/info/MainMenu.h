#pragma once

#include <QString>

namespace radirivo {

// What the main window's tray menu decides, apart from the menu itself.
struct MenuVisibility {
    bool registerItems = true; // mnuRegister "注册帐号" and mnu_seperator333
    bool managerItems = false; // mnu_Manager "管理登陆" and mnu_Seperator321
};

// The menu as Timer1 leaves it half a second after the main window loads: no
// registration once a named account has logged in, and the management login
// only for the management account, however its name is written.
MenuVisibility menuVisibilityAfterLogin(bool loggedIn, const QString &currentUser);

// Where the recommendation e-mail sends the friend: the installer's page on
// the service's web site.
QString installerPageUrl(const QString &serverBaseUrl);

// mnu_Introduce: the "mailto:" address of a new message with no recipient, a
// fixed subject and the recommendation as its body, "%0a" marking each line break.
QString introduceMailAddress(const QString &serverBaseUrl);

} // namespace radirivo
