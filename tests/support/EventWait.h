#pragma once

#include <functional>

namespace radirivo::test {

// Runs the event loop until cond holds or timeoutMs has passed; returns cond().
bool waitForEvents(const std::function<bool()> &cond, int timeoutMs = 10000);

} // namespace radirivo::test
