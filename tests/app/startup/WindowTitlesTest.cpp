// The titles the window system shows, read back from a real X server: with the
// application set up as the program sets it up, every window's title reaches
// the server exactly as written.
#include "accounts/frmLogin.h"
#include "accounts/frmPassWord.h"
#include "accounts/frmUserManager.h"
#include "platform/QtDialogs.h"
#include "readings/Form4.h"
#include "startup/frmAbout.h"
#include "startup/mdlMain.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// Xlib last: its macros would rename names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace radirivo::test {
namespace {

xcb_connection_t *xcbConnection() {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char *name) {
    xcb_connection_t *c = xcbConnection();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's bytes when it has the given type, or nothing.
std::optional<QByteArray> property(WId window, const char *name, xcb_atom_t type) {
    xcb_connection_t *c = xcbConnection();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), atom(name), type, 0, 4096),
                               nullptr),
        &std::free);
    if (!reply || reply->type != type)
        return std::nullopt;
    const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return QByteArray(bytes, xcb_get_property_value_length(reply.get()));
}

// The window's title as the server holds it, once it is there: the UTF-8 name
// that EWMH window managers show and the older WM_NAME, in the encoding Xlib
// chose for it.
QString shownTitle(QWidget *window) {
    QElapsedTimer waited;
    waited.start();
    std::optional<QByteArray> netName;
    while (!netName && waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
        netName = property(window->winId(), "_NET_WM_NAME", atom("UTF8_STRING"));
    }
    if (!netName)
        return QStringLiteral("(no _NET_WM_NAME)");

    Display *display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XTextProperty wmName{};
    QString olderName = QStringLiteral("(no WM_NAME)");
    if (XGetWMName(display, Window(window->winId()), &wmName) && wmName.value) {
        char **list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &wmName, &list, &count) == Success && count > 0)
            olderName = QString::fromUtf8(list[0]);
        if (list)
            XFreeStringList(list);
        XFree(wmName.value);
    }
    const QString name = QString::fromUtf8(*netName);
    return name == olderName ? name : name + QStringLiteral(" | WM_NAME: ") + olderName;
}

// Opens a modal box with `open` and reads its title while it is up, then closes it.
QString shownTitleOfBox(const std::function<void()> &open) {
    QString title = QStringLiteral("(no box)");
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            poll.stop();
            title = shownTitle(box);
            box->close();
        }
    });
    poll.start();
    open();
    return title;
}

class WindowTitles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The program's own set-up of the application object.
        configureApplication(*static_cast<QApplication *>(QCoreApplication::instance()));
    }
    void SetUp() override {
        if (!xcbConnection())
            GTEST_SKIP() << "needs the X server that ./test starts";
    }
};

TEST_F(WindowTitles, BoxesShowTheirTitleAsWritten) {
    QtDialogs dialogs;
    struct Case {
        QString expected;
        std::function<void()> open;
    } const cases[] = {
        {QStringLiteral("提示"),
         [&] {
             dialogs.message(QStringLiteral("当前程序已经在运行了"), QStringLiteral("提示"),
                             Dialogs::Icon::Exclamation);
         }},
        {QStringLiteral("错误提示"), [&] { dialogs.error(QStringLiteral("请输入检测值")); }},
        {QStringLiteral("程序升级"),
         [&] { dialogs.question(QStringLiteral("要升级吗？"), QStringLiteral("程序升级")); }},
        {QStringLiteral("删除确认"),
         [&] { dialogs.question(QStringLiteral("要删除吗？"), QStringLiteral("删除确认")); }},
        {QStringLiteral("血糖监测平台"),
         [&] { dialogs.message(QStringLiteral("无标题"), QString(), Dialogs::Icon::None); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownTitleOfBox(c.open).toStdString(), c.expected.toStdString());
}

TEST_F(WindowTitles, WindowsShowTheirTitleAsWritten) {
    ScriptedDialogs dialogs;
    auto printer = pdfFilePrinter(QStringLiteral("/dev/null"));
    auto *preview = new Form4(dialogs, *printer);
    preview->show();
    EXPECT_EQ(shownTitle(preview).toStdString(), " 打印预览");
    preview->close(); // deletes itself

    frmAbout about;
    about.show();
    EXPECT_EQ(shownTitle(&about).toStdString(), "血糖监测平台");

    frmLogin login(dialogs);
    login.show();
    EXPECT_EQ(shownTitle(&login).toStdString(), "登录");
    frmUserManager registration(dialogs);
    registration.show();
    EXPECT_EQ(shownTitle(&registration).toStdString(), "用户注册 - 只需10几秒钟");
    frmPassWord password(dialogs);
    password.show();
    EXPECT_EQ(shownTitle(&password).toStdString(), "密码修改");
}

} // namespace
} // namespace radirivo::test
