#pragma once

class QApplication;

namespace radirivo {

// Language, font, names and icon of the application, as every window sees them.
void configureApplication(QApplication &app);

// The process entry: settings path, the one-instance rule, then the windows.
int Main(int argc, char **argv);

} // namespace radirivo
