/*
 * Interposes the SANE entry points so a test can watch how they are called. Each exported sane_*
 * function looks up the next definition of its own name once, holds an Inside guard for the length
 * of the call, and forwards. Counters and opened device names go into one shared Record under
 * gMutex; reset clears it and record returns a copy. sane_control_option also keeps the last value
 * each handle and option read successfully, so that when answering is on, a refused read gets that
 * value back with SANE_STATUS_GOOD.
 */
#include "SaneCalls.h"

#include <sane/sane.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sanecalls {

namespace {

// Guards gRecord, gAnswerOptionReads and gLastValues; gThreadsInside is atomic so the entry check
// in Inside needs no lock.
std::mutex gMutex;
Record gRecord;
std::atomic<int> gThreadsInside{0};
bool gAnswerOptionReads = false;
// Keyed by handle and option number; holds the bytes of the last successful SANE_ACTION_GET_VALUE
// for that pair.
std::map<std::pair<SANE_Handle, SANE_Int>, std::vector<char>> gLastValues;
// Nesting depth of Inside on this thread; only the outermost guard changes gThreadsInside.
thread_local int tDepth = 0;

// Marks a thread inside SANE for the length of one call; a call within a
// call on the same thread is not an overlap.
class Inside {
public:
    Inside() {
        // fetch_add returns the count before this thread joined, so nonzero means another thread
        // is already inside: thread A inside (count 1), thread B enters, fetch_add returns 1 and
        // overlaps becomes 1. A nested call on A sees tDepth 1 and skips the check.
        if (tDepth++ == 0 && gThreadsInside.fetch_add(1) != 0) {
            std::lock_guard<std::mutex> lock(gMutex);
            ++gRecord.overlaps;
        }
    }
    ~Inside() {
        if (--tDepth == 0)
            gThreadsInside.fetch_sub(1);
    }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};

template <typename F> F real(const char *name) {
    // RTLD_NEXT resolves the definition after this object in lookup order; each wrapper keeps the
    // result in a function-local static, so the lookup runs once per function.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

void reset() {
    std::lock_guard<std::mutex> lock(gMutex);
    gRecord = Record{};
    gAnswerOptionReads = false;
    gLastValues.clear();
}

void answerOptionReadsDuringScans(bool on) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswerOptionReads = on;
}

Record record() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gRecord;
}

} // namespace sanecalls

using sanecalls::Inside;
using sanecalls::real;

extern "C" {

SANE_Status sane_init(SANE_Int *version, SANE_Auth_Callback authorize) {
    static const auto forward = real<decltype(&sane_init)>("sane_init");
    Inside inside;
    return forward(version, authorize);
}

void sane_exit(void) {
    static const auto forward = real<decltype(&sane_exit)>("sane_exit");
    Inside inside;
    forward();
}

SANE_Status sane_get_devices(const SANE_Device ***list, SANE_Bool localOnly) {
    static const auto forward = real<decltype(&sane_get_devices)>("sane_get_devices");
    Inside inside;
    return forward(list, localOnly);
}

SANE_Status sane_open(SANE_String_Const name, SANE_Handle *handle) {
    static const auto forward = real<decltype(&sane_open)>("sane_open");
    Inside inside;
    const SANE_Status status = forward(name, handle);
    if (status == SANE_STATUS_GOOD) {
        std::lock_guard<std::mutex> lock(sanecalls::gMutex);
        ++sanecalls::gRecord.opens;
        // A null name is recorded as an empty string so opened stays in step with opens.
        sanecalls::gRecord.opened.emplace_back(name != nullptr ? name : "");
    }
    return status;
}

void sane_close(SANE_Handle handle) {
    static const auto forward = real<decltype(&sane_close)>("sane_close");
    Inside inside;
    {
        std::lock_guard<std::mutex> lock(sanecalls::gMutex);
        // Counted before forwarding, whatever the call does.
        ++sanecalls::gRecord.closes;
    }
    forward(handle);
}

const SANE_Option_Descriptor *sane_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
    static const auto forward = real<decltype(&sane_get_option_descriptor)>("sane_get_option_descriptor");
    Inside inside;
    return forward(handle, option);
}

SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void *value,
                                SANE_Int *info) {
    static const auto forward = real<decltype(&sane_control_option)>("sane_control_option");
    Inside inside;
    const SANE_Status status = forward(handle, option, action, value, info);
    if (action != SANE_ACTION_GET_VALUE || value == nullptr)
        return status;
    // This resolves to the wrapper above; its Inside is nested on the same thread, so it counts no
    // overlap.
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle, option);
    // Option 0 is read as a single SANE_Word; otherwise the descriptor's size in bytes is copied,
    // and a missing descriptor falls back to one word.
    const size_t size = option == 0 || d == nullptr ? sizeof(SANE_Word) : static_cast<size_t>(d->size);
    std::lock_guard<std::mutex> lock(sanecalls::gMutex);
    // operator[] creates an empty entry on the first read of a pair, which the empty check below
    // treats as nothing remembered.
    auto &last = sanecalls::gLastValues[{handle, option}];
    if (status == SANE_STATUS_GOOD) {
        last.assign(static_cast<char *>(value), static_cast<char *>(value) + size);
        return status;
    }
    // A failed read is answered only when answering is on and an earlier read of the same handle
    // and option succeeded; otherwise the backend's status goes through unchanged.
    if (!sanecalls::gAnswerOptionReads || last.empty())
        return status;
    std::memcpy(value, last.data(), last.size());
    return SANE_STATUS_GOOD;
}

SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters *params) {
    static const auto forward = real<decltype(&sane_get_parameters)>("sane_get_parameters");
    Inside inside;
    return forward(handle, params);
}

SANE_Status sane_start(SANE_Handle handle) {
    static const auto forward = real<decltype(&sane_start)>("sane_start");
    Inside inside;
    {
        std::lock_guard<std::mutex> lock(sanecalls::gMutex);
        // Counted before forwarding, so starts that fail are counted too.
        ++sanecalls::gRecord.starts;
    }
    return forward(handle);
}

SANE_Status sane_read(SANE_Handle handle, SANE_Byte *data, SANE_Int maxLength, SANE_Int *length) {
    static const auto forward = real<decltype(&sane_read)>("sane_read");
    Inside inside;
    return forward(handle, data, maxLength, length);
}

void sane_cancel(SANE_Handle handle) {
    static const auto forward = real<decltype(&sane_cancel)>("sane_cancel");
    Inside inside;
    forward(handle);
}

} // extern "C"
