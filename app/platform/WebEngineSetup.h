#pragma once

namespace radirivo {

// What the embedded web engine needs before the application object exists:
// contexts it can share, and, for a process run as root, its sandbox turned
// off, since the engine refuses to start sandboxed as root.
void prepareWebEngine();

} // namespace radirivo
