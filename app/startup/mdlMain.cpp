#include "startup/mdlMain.h"

#include "accounts/ProgramState.h"
#include "accounts/ScramblePassword.h"
#include "accounts/Settings.h"
#include "platform/CommandChannel.h"
#include "platform/InstanceGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/QtDialogs.h"
#include "platform/ServiceTrust.h"
#include "platform/WebEngineSetup.h"
#include "startup/Form1.h"
#include "startup/Form3.h"
#include "startup/StartupSequence.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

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

void configureApplication(QApplication &app) {
    initResources();
    // The interface is Chinese whatever the desktop's language: calendars,
    // standard buttons and file dialogs too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Large enough for older eyes in every window, message boxes included.
    QFont font = app.font();
    font.setPointSizeF(qMax(font.pointSizeF(), 11.0));
    app.setFont(font);
    auto *qtTexts = new QTranslator(&app);
    if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qtTexts);
    // No display name: on X11 Qt would append it to every window's title, and
    // each window names its own ("提示", " 打印预览", ...).
    app.setApplicationName(QStringLiteral("radirivo"));
    app.setWindowIcon(QIcon(QStringLiteral(":/radirivo.png")));
}

int Main(int argc, char **argv) {
    // Answered before anything needs a display, so scripts and package checks can ask.
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("radirivo %s\n", RADIRIVO_VERSION);
        return 0;
    }
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "radirivo: no display found (DISPLAY is not set); start it from a desktop session\n");
        return 2;
    }
    prepareWebEngine(); // the mail page embeds it
    QApplication app(argc, argv);
    configureApplication(app);
    // The main window hides to the tray; only the exit item ends the loop.
    app.setQuitOnLastWindowClosed(false);

    // An installed program starts from the template it ships, in the user's own folder.
    const ProgramLayout layout = programLayout(QCoreApplication::applicationDirPath());
    if (QString why; !prepareProgramFolder(layout, &why)) {
        // "The program's data folder %1 cannot be prepared: %2"
        desktopDialogs().error(QStringLiteral("无法准备程序数据文件夹 %1：%2").arg(layout.folder, why));
        return 1;
    }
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

    // Certificate problems met in the background are said in the program's boxes.
    CertificateNotice::program().setDialogs(&desktopDialogs());
    // The splash sets the base address, loads the settings and checks the
    // version; the login follows, and the main window only after a login.
    StartupSequence startup(desktopDialogs());
    startup.endProgram = [] { UnloadAllForms(); };
    startup.mainWindowLoaded = [](Form1 &main) {
        QString why;
        if (!main.startCommandChannel(defaultCommandSocketPath(), &why))
            std::fprintf(stderr, "radirivo: command channel unavailable: %s\n", qPrintable(why));
    };
    startup.start();
    return app.exec();
}

} // namespace radirivo
