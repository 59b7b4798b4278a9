// Salted slow password hashes (Argon2id through libsodium), with a bounded cache
// of credentials already verified so that a repeated login does not pay the slow
// hash again.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_set>

namespace radirivo::service {

class PasswordHasher {
public:
    struct Cost {
        unsigned long long opsLimit;
        size_t memLimit;
    };
    // libsodium's interactive cost: about 64 MiB and a few tens of milliseconds.
    static Cost interactiveCost();

    // maxConcurrent bounds how many slow hashes run at once, which bounds memory
    // (memLimit each) and keeps a burst of logins from starving every other request.
    PasswordHasher(Cost cost, unsigned maxConcurrent);

    // The libsodium "$argon2id$..." string, or nothing when hashing failed (out of memory).
    std::optional<std::string> hash(std::string_view secret);

    // Checks secret against a stored hash string.
    bool verify(std::string_view storedHash, std::string_view secret);

    // Spends the same effort as verify() without a stored hash, so an unknown
    // account name cannot be told from a wrong password by the reply time.
    void verifyAgainstNothing(std::string_view secret);

private:
    std::string cacheKey(std::string_view storedHash, std::string_view secret) const;
    // The slow check itself, within the bound on concurrent hashes.
    bool slowVerify(const char *storedHash, std::string_view secret);

    // Holds one of the slots for as long as it lives.
    class Slot {
    public:
        explicit Slot(std::counting_semaphore<1024> &semaphore) : held_(semaphore) { held_.acquire(); }
        ~Slot() { held_.release(); }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

    private:
        std::counting_semaphore<1024> &held_;
    };

    Cost cost_;
    std::counting_semaphore<1024> slots_;
    std::string dummyHash_;
    unsigned char cacheSecret_[32];
    std::mutex cacheMutex_;
    std::unordered_set<std::string> verified_;
    static constexpr size_t kCacheLimit = 10000;
};

} // namespace radirivo::service
