#pragma once

namespace radirivo {

// The process entry: settings path, the one-instance rule, then the windows.
int Main(int argc, char **argv);

} // namespace radirivo
