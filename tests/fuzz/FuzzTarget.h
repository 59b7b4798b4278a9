// A fuzz target: built with libFuzzer (clang, RADIRIVO_LIBFUZZER) it is the
// fuzzer's entry; built into fuzz_tests it is replayed on the inputs saved in
// tests/fuzz/corpus/<name>/, the seeds and every input that once found a fault.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radirivo::fuzz {

using Entry = void (*)(const uint8_t *data, size_t size);

struct Target {
    const char *name;
    Entry entry;
};

// Every target linked into this binary.
std::vector<Target> &targets();

struct Registration {
    Registration(const char *name, Entry entry) { targets().push_back({name, entry}); }
};

// The input being replayed, named when a check fails.
extern std::string currentInput;

// A property that did not hold: says which and aborts, so libFuzzer keeps the input
// and the replay fails.
[[noreturn]] void fail(const char *what, const char *file, int line);

// The input cut into the pieces a target reads: a length-prefixed piece or the rest.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(reinterpret_cast<const char *>(data)), size_(size) {}
    // A piece of at most maxBytes, its length taken from the next byte.
    std::string_view piece(size_t maxBytes = 255) {
        if (at_ >= size_)
            return {};
        const size_t want = std::min<size_t>(static_cast<unsigned char>(data_[at_++]), maxBytes);
        const size_t n = std::min(want, size_ - at_);
        const std::string_view p(data_ + at_, n);
        at_ += n;
        return p;
    }
    unsigned byte() { return at_ < size_ ? static_cast<unsigned char>(data_[at_++]) : 0u; }
    std::string_view rest() {
        const std::string_view r(data_ + at_, size_ - at_);
        at_ = size_;
        return r;
    }

private:
    const char *data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace radirivo::fuzz

#define RADIRIVO_FUZZ_CHECK(condition)                                                                       \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::radirivo::fuzz::fail(#condition, __FILE__, __LINE__);                                          \
    } while (false)

#ifdef RADIRIVO_LIBFUZZER
#define RADIRIVO_FUZZ_TARGET(name)                                                                           \
    static void fuzzOne(const uint8_t *data, size_t size);                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                                \
        fuzzOne(data, size);                                                                                 \
        return 0;                                                                                            \
    }                                                                                                        \
    static void fuzzOne(const uint8_t *data, size_t size)
#else
#define RADIRIVO_FUZZ_TARGET(name)                                                                           \
    static void fuzzOne(const uint8_t *data, size_t size);                                                   \
    static const ::radirivo::fuzz::Registration fuzzRegistration(name, fuzzOne);                             \
    static void fuzzOne(const uint8_t *data, size_t size)
#endif
