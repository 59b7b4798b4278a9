#pragma once

#include "platform/Dialogs.h"

#include <functional>
#include <memory>

namespace radirivo {

class Form1;
class frmLogin;
class frmSplash;

// The windows of a run in their order: the splash, then the login, then the
// main window, which opens only after a login. The login window stays, hidden,
// for the rest of the run.
class StartupSequence {
public:
    explicit StartupSequence(Dialogs &dialogs);
    ~StartupSequence();

    // Shows the splash and starts its version check.
    void start();

    frmSplash &splash() { return *splash_; }
    frmLogin *login() const { return login_.get(); }
    Form1 *mainWindow() const { return main_.get(); }

    // Ends the program: the login was cancelled before any named login.
    std::function<void()> endProgram;
    // The main window has loaded and is about to show.
    std::function<void(Form1 &)> mainWindowLoaded;

    // The splash is done: the login opens. With RADIRIVO_PUBLIC_LOGIN=1 it goes
    // straight on as the public account, as if TEMP had been typed (unattended checks).
    void openLogin();
    // A login succeeded: the main window opens, once.
    void openMainWindow();

private:
    Dialogs &dialogs_;
    std::unique_ptr<frmSplash> splash_;
    std::unique_ptr<frmLogin> login_;
    std::unique_ptr<Form1> main_;
};

} // namespace radirivo
