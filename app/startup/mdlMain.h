#pragma once

namespace radirivo {

// True once the user has chosen to exit; until then closing the main window
// only hides it.
inline bool ExitRequested = false;

// The process entry: settings path, the one-instance rule, then the windows.
int Main(int argc, char **argv);

} // namespace radirivo
