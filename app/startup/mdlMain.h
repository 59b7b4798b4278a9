#pragma once

class QApplication;

namespace radirivo {

// True once the user has chosen to exit; until then closing the main window
// only hides it.
inline bool ExitRequested = false;

// Language, font, names and icon of the application, as every window sees them.
void configureApplication(QApplication &app);

// The process entry: settings path, the one-instance rule, then the windows.
int Main(int argc, char **argv);

} // namespace radirivo
