// Salted slow password hashes (Argon2id through libsodium), with a bounded cache
// of credentials already verified so that a repeated login does not pay the slow
// hash again.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_set>

namespace radirivo::service {

// The form a password takes before its slow hash: the MD5 of its GBK bytes, which is
// what the registration sends. The login and the password change send the clear
// password (UTF-8 on the wire) and are brought to this form to be compared.
std::string passwordDigest(std::string_view clearPassword);

class PasswordHasher {
public:
    struct Cost {
        unsigned long long opsLimit;
        size_t memLimit;
    };
    // libsodium's interactive cost: about 64 MiB and a few tens of milliseconds.
    static Cost interactiveCost();

    // maxConcurrent bounds how many slow hashes run at once, which bounds memory
    // (memLimit each). A caller that cannot get a slot within slotWait is turned away
    // (Busy) instead of waiting longer: a burst of logins is answered in time for the
    // program's read of the reply (2.5 s), and the requests that pay a hash have
    // request threads of their own, so their waiting never holds up other requests.
    PasswordHasher(Cost cost, unsigned maxConcurrent,
                   std::chrono::milliseconds slotWait = std::chrono::milliseconds(1000));

    // The libsodium "$argon2id$..." string, or nothing when no slot was free or
    // hashing failed (out of memory).
    std::optional<std::string> hash(std::string_view secret);

    enum class Verdict { Match, Mismatch, Busy };
    // Checks secret against a stored hash string.
    Verdict verify(std::string_view storedHash, std::string_view secret);

    // Spends the same effort as verify() without a stored hash, so an unknown
    // account name cannot be told from a wrong password by the reply time.
    // Mismatch, or Busy when no slot was free.
    Verdict verifyAgainstNothing(std::string_view secret);

private:
    std::string cacheKey(std::string_view storedHash, std::string_view secret) const;
    // The slow check itself, within the bound on concurrent hashes.
    Verdict slowVerify(const char *storedHash, std::string_view secret);

    // Holds one of the slots, if one came free in time, for as long as it lives.
    class Slot {
    public:
        Slot(std::counting_semaphore<1024> &semaphore, std::chrono::milliseconds wait)
            : semaphore_(semaphore), held_(semaphore.try_acquire_for(wait)) {}
        ~Slot() {
            if (held_)
                semaphore_.release();
        }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        bool held() const { return held_; }

    private:
        std::counting_semaphore<1024> &semaphore_;
        const bool held_;
    };

    Cost cost_;
    std::chrono::milliseconds slotWait_;
    std::counting_semaphore<1024> slots_;
    std::string dummyHash_;
    unsigned char cacheSecret_[32];
    std::mutex cacheMutex_;
    std::unordered_set<std::string> verified_;
    static constexpr size_t kCacheLimit = 10000;
};

} // namespace radirivo::service
