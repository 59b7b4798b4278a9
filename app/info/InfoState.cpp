/*
 * Hands out one InfoState, built on the first call and shared for the rest of the run.
 */
#include "info/InfoState.h"

namespace radirivo {

InfoState &infoState() {
    static InfoState state;
    return state;
}

} // namespace radirivo
