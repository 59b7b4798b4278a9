/*
 * Tests Form5, the page window that openMailPage opens over an owner widget, together with a flag
 * saying whether the program is exiting. The fixture holds that flag and counts the load starts
 * and finishes in the window's WebBrowser3, so a test can tell when a page has arrived and whether
 * a reopen loaded anything. The cases check that closing only hides the window until exit is
 * requested, and that reopening returns the same window on the same page. They also check that the
 * management page opens over HTTPS only under the authority ServiceTrust was given, and that page
 * scripts raise no boxes and print nothing to the console.
 */
#include "info/Form5.h"
#include "accounts/ProgramState.h"
#include "platform/ServiceTrust.h"
#include "support/HttpsPageServer.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TestAuthority.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::waitUntil;

namespace {

class Form5 : public ::testing::Test {
protected:
    QWidget owner; // the main window
    // Passed to openMailPage; while it is false, a close only hides the window.
    bool exitRequested = false;
    int loadsStarted = 0;
    int loadsFinished = 0;

    void TearDown() override {
        exitRequested = true; // lets the page close as the program's exit does
        programState() = {};
    }

    // openMailPage returns the same window on a reopen, so the property keeps the counting slots
    // from being connected twice.
    radirivo::Form5 *open() {
        radirivo::Form5 *form = openMailPage(&owner, exitRequested);
        if (!form->property("counted").toBool()) {
            form->setProperty("counted", true);
            QObject::connect(form->WebBrowser3, &QWebEngineView::loadStarted, [this] { ++loadsStarted; });
            QObject::connect(form->WebBrowser3, &QWebEngineView::loadFinished, [this] { ++loadsFinished; });
        }
        return form;
    }

    static QString pageText(QWebEngineView *view) {
        QString text;
        bool done = false;
        // toPlainText answers through a callback, so this waits up to ten seconds for it.
        view->page()->toPlainText([&](const QString &t) {
            text = t;
            done = true;
        });
        waitUntil([&] { return done; }, 10000);
        return text;
    }
};

TEST_F(Form5, HidesOnCloseAndReopensWithTheSamePage) {
    test::LocalService service;
    service.addAccount("varneskold", "geheim");
    programState().ServerBaseUrl = service.baseUrl();

    QPointer<radirivo::Form5> form = open();
    EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(form->isVisible());
    // The first finished load is the login page at the service's base URL.
    ASSERT_TRUE(waitUntil([&] { return loadsFinished == 1; }, 30000));
    EXPECT_EQ(form->WebBrowser3->url().toString(), service.baseUrl() + "/info_sugar/Email/login.asp");
    EXPECT_EQ(form->WebBrowser3->title(), "后台管理登录");
    // The browser fills the window but for its 20 twips on the left.
    EXPECT_EQ(form->WebBrowser3->geometry(), QRect(1, 0, form->width() - 1, form->height()));

    // Log in on the page as a manager would.
    form->WebBrowser3->page()->runJavaScript("document.getElementById('user').value = 'varneskold';"
                                             "document.getElementById('pwd').value = 'geheim';"
                                             "document.forms[0].submit();");
    // Submitting the login form produces the second finished load.
    ASSERT_TRUE(waitUntil([&] { return loadsFinished == 2; }, 30000));
    const QUrl loggedIn = form->WebBrowser3->url();
    EXPECT_TRUE(pageText(form->WebBrowser3).contains("登录成功"));

    // The refused close hides the window without deleting it, so the QPointer still holds it.
    EXPECT_FALSE(form->close()) << "the close is refused";
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(form);

    // Reopening gives back the same object.
    EXPECT_EQ(open(), form.data());
    EXPECT_TRUE(form->isVisible());
    // Waits 300 ms so that any load a reopen might start has time to be counted.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(loadsStarted, 2) << "reopening loads nothing";
    EXPECT_EQ(form->WebBrowser3->url(), loggedIn);
    EXPECT_TRUE(pageText(form->WebBrowser3).contains("登录成功"));

    // With exit requested, the close is accepted.
    exitRequested = true;
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

// The management page of a service under a clinic's own authority: the engine
// knows nothing of the CA file, and the program vouches for the service's
// certificate. A certificate from any other authority at the service's address
// is refused, and the user told once.
TEST_F(Form5, TheManagementPageOpensOverHttpsOnlyThroughTheServicesAuthority) {
    test::TestAuthority authority;
    test::HttpsPageServer service(authority.issue({QStringLiteral("IP:127.0.0.1")}));
    const std::string page = "<html><head><title>后台管理登录</title></head><body>login</body></html>";
    service.setPage("/info_sugar/Email/login.asp", page);
    test::ScriptedDialogs dialogs;
    CertificateNotice::program().forget();
    CertificateNotice::program().setDialogs(&dialogs);
    // Each server becomes both the program's base URL and the service that ServiceTrust vouches
    // for.
    const auto serve = [](const QString &base) {
        programState().ServerBaseUrl = base;
        ServiceTrust::program().setService(QUrl(base));
    };
    QString why;
    // The authority is trusted before the first open, so no box is expected for it.
    ASSERT_TRUE(ServiceTrust::program().loadAuthorities(authority.caFile(), &why)) << why.toStdString();

    serve(service.baseUrl());
    radirivo::Form5 *form = open();
    ASSERT_TRUE(waitUntil([&] { return loadsFinished == 1; }, 30000));
    EXPECT_EQ(form->WebBrowser3->title(), "后台管理登录");
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join('\n').toStdString();

    test::TestAuthority impostor;
    test::HttpsPageServer other(impostor.issue({QStringLiteral("IP:127.0.0.1")}));
    other.setPage("/info_sugar/Email/login.asp", page);
    // The impostor's server now stands as the service, with a certificate from an authority that
    // was never loaded.
    serve(other.baseUrl());
    QWidget secondOwner;
    radirivo::Form5 *refused = openMailPage(&secondOwner, exitRequested);
    // The refusal is reported through the scripted dialogs. The box names the impostor's base URL,
    // and its server counts no request.
    ASSERT_TRUE(waitUntil([&] { return !dialogs.boxes.isEmpty(); }, 30000));
    EXPECT_NE(refused->WebBrowser3->title(), "后台管理登录");
    EXPECT_EQ(other.requests(), 0);
    EXPECT_TRUE(dialogs.last().text.contains(other.baseUrl())) << dialogs.last().text.toStdString();

    CertificateNotice::program().setDialogs(nullptr);
    CertificateNotice::program().forget();
    ServiceTrust::program().setService({});
    ServiceTrust::program().setAuthorities({});
    exitRequested = true;
    // exitRequested is set first so that this close is accepted.
    refused->close();
}

// A QtMessageHandler is a plain function pointer and cannot capture, so the messages it keeps live
// in this global.
QStringList scriptConsole;

void recordScriptConsole(QtMsgType, const QMessageLogContext &context, const QString &message) {
    // QtWebEngine logs page console messages under the js category; all other Qt messages are
    // ignored here.
    if (context.category && QByteArray(context.category) == "js")
        scriptConsole << message;
}

// The page calls alert, confirm and prompt, logs to the console and calls an undefined function.
// The title turning to after shows that the scripts ran to the end.
TEST_F(Form5, ScriptErrorsAndScriptBoxesStaySilent) {
    test::ScriptedPageServer server;
    server.setPage("/info_sugar/Email/login.asp",
                   R"(<!DOCTYPE html><html><head><title>before</title></head><body>
<script>alert("alert"); confirm("confirm"); prompt("prompt");</script>
<script>console.log("logged"); undefinedFunction();</script>
<script>document.title = "after";</script>
</body></html>)");
    programState().ServerBaseUrl = server.baseUrl();

    // Any box the page raises is recorded and closed, so the test goes on.
    QStringList boxes;
    QTimer watchdog;
    // Every 50 ms, any visible dialog is recorded and rejected, so a box raised by the page cannot
    // block the test.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QDialog *>(w); box && box->isVisible()) {
                boxes << box->windowTitle();
                box->reject();
            }
    });
    watchdog.start(50);
    scriptConsole.clear();
    // Console messages are captured only while the page loads.
    const QtMessageHandler previous = qInstallMessageHandler(recordScriptConsole);

    radirivo::Form5 *form = open();
    const bool ran = waitUntil([&] { return form->WebBrowser3->title() == "after"; }, 30000);
    // The previous handler is restored before any assertion can end the test.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
    EXPECT_TRUE(scriptConsole.isEmpty()) << scriptConsole.join("\n").toStdString();
}

} // namespace
