/*
 * Chains the start-up windows through callbacks: the splash's version check calls openLogin, the
 * login's openMainWindow opens the main window, and the login's endProgram is passed on to the
 * sequence's own. Each window is created on first use and kept, so later calls only show it again.
 */
#include "startup/StartupSequence.h"

#include "accounts/frmLogin.h"
#include "info/InfoPages.h"
#include "readings/ReadingPages.h"
#include "readings/ReportPageWidget.h"
#include "startup/Form1.h"
#include "startup/frmSplash.h"

#include <QFrame>
#include <QLineEdit>

namespace radirivo {

StartupSequence::StartupSequence(Dialogs &dialogs)
    : dialogs_(dialogs), splash_(std::make_unique<frmSplash>(dialogs)) {
    splash_->versionCheck().openNext = [this] { openLogin(); };
}

StartupSequence::~StartupSequence() = default;

void StartupSequence::start() {
    splash_->show();
    splash_->open();
}

void StartupSequence::openLogin() {
    if (login_) {
        login_->show();
        return;
    }
    login_ = std::make_unique<frmLogin>(dialogs_);
    login_->openMainWindow = [this] { openMainWindow(); };
    // Reads endProgram when the login fires it, so a handler set later still applies; an empty one
    // does nothing.
    login_->endProgram = [this] {
        if (endProgram)
            endProgram();
    };
    login_->load();
    login_->show();
    // Only the exact value 1 triggers the automatic public login: the name is filled in and the OK
    // handler is called directly.
    if (qEnvironmentVariable("RADIRIVO_PUBLIC_LOGIN") == QLatin1String("1")) {
        login_->txtUserName->setText(QStringLiteral("TEMP"));
        login_->cmdOK_Click();
    }
}

void StartupSequence::openMainWindow() {
    if (!main_) {
        main_ = std::make_unique<Form1>(dialogs_);
        main_->layoutSteps.push_back(installReadingPages);
        // Its tab follows tabs 0 to 7, its side button the readings' entries.
        main_->layoutSteps.push_back(installReportPage);
        // A line between the readings' entries and the information's.
        main_->layoutSteps.push_back([](PageHost &host) {
            auto *divider = new QFrame;
            divider->setObjectName(QStringLiteral("sideDivider"));
            divider->setFixedHeight(1);
            host.addSideEntry(divider);
        });
        main_->layoutSteps.push_back(installInfoPages);
        main_->load();
        // mainWindowLoaded runs once, on the first opening only, before the window shows.
        if (mainWindowLoaded)
            mainWindowLoaded(*main_);
    }
    main_->show();
}

} // namespace radirivo
