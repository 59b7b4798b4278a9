#include "accounts/ProgramState.h"

namespace radirivo {

// Function-local static: built on the first call, then the same object for the whole run.
ProgramState &programState() {
    static ProgramState state;
    return state;
}

} // namespace radirivo
