#pragma once

namespace radirivo {

// True once the user has chosen to exit; until then closing the main window
// only hides it.
inline bool ExitRequested = false;

} // namespace radirivo
