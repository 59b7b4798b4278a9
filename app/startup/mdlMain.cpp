#include "startup/mdlMain.h"

#include "accounts/LoginState.h"
#include "accounts/ScramblePassword.h"
#include "accounts/Settings.h"
#include "platform/CommandChannel.h"
#include "platform/InstanceGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/QtDialogs.h"
#include "readings/ReadingPages.h"
#include "startup/Form1.h"
#include "startup/Form3.h"
#include "startup/frmSplash.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>

// The pictures compiled into the program live in a static library, whose
// resources must be registered by name from the global namespace.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace radirivo {

namespace {

bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int Main(int argc, char **argv) {
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "radirivo: no display found (DISPLAY is not set); start it from a desktop session\n");
        return 2;
    }
    QApplication app(argc, argv);
    initResources();
    // The interface is Chinese whatever the desktop's language: calendars,
    // standard buttons and file dialogs too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Large enough for older eyes in every window, message boxes included.
    QFont font = app.font();
    font.setPointSizeF(qMax(font.pointSizeF(), 11.0));
    app.setFont(font);
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    app.setApplicationName(QStringLiteral("radirivo"));
    app.setApplicationDisplayName(applicationTitle());
    app.setWindowIcon(QIcon(QStringLiteral(":/radirivo.png")));
    // The main window hides to the tray; only the exit item ends the loop.
    app.setQuitOnLastWindowClosed(false);

    ConfigFilePath = programFile(QStringLiteral("config.ini"));

    InstanceGuard guard;
    if (guard.acquire() == InstanceGuard::Result::AlreadyRunning) {
        Form3 notice;
        notice.show();
        // "The program is already running, look at the bottom right of the screen"
        desktopDialogs().message(QStringLiteral("当前程序已经在运行了，请看屏幕右下角"),
                                 QStringLiteral("提示"), Dialogs::Icon::Exclamation);
        QCoreApplication::processEvents();
        return 0;
    }

    // The splash sets the base address and loads the settings, checks the
    // version, then opens the main window.
    std::unique_ptr<Form1> main;
    frmSplash splash(desktopDialogs());
    splash.openNext = [&main] {
        main = std::make_unique<Form1>(desktopDialogs());
        main->layoutSteps.push_back(installReadingPages);
        main->load();
        QString why;
        if (!main->startCommandChannel(defaultCommandSocketPath(), &why))
            std::fprintf(stderr, "radirivo: command channel unavailable: %s\n", qPrintable(why));
        main->show();
    };
    splash.show();
    splash.open();
    return app.exec();
}

} // namespace radirivo
