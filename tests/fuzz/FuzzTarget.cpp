/*
 * Holds the target registry, a function-local static so registrations in other files' static
 * initialisers find it ready, and fail's report, which names currentInput when set.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace radirivo::fuzz {

std::vector<Target> &targets() {
    static std::vector<Target> all;
    return all;
}

std::string currentInput;

void fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s%s%s\n", file, line, what,
                 currentInput.empty() ? "" : "\n  input: ", currentInput.c_str());
    std::abort();
}

} // namespace radirivo::fuzz
