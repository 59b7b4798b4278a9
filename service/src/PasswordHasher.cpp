#include "PasswordHasher.h"

#include "Md5.h"
#include "Text.h"

#include <algorithm>
#include <sodium.h>
#include <stdexcept>

namespace radirivo::service {

std::string passwordDigest(std::string_view clearPassword) {
    return md5Hex(toGbk(clearPassword));
}

PasswordHasher::Cost PasswordHasher::interactiveCost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHasher::PasswordHasher(Cost cost, unsigned maxConcurrent, std::chrono::milliseconds slotWait)
    : cost_(cost), slotWait_(slotWait), slots_(std::clamp<unsigned>(maxConcurrent, 1, 1024)) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    // The cache keys are keyed hashes, so a memory dump of the cache alone does not
    // allow a fast dictionary attack without this per-process key as well.
    randombytes_buf(cacheSecret_, sizeof cacheSecret_);
    auto dummy = hash("radirivo-no-such-account");
    if (!dummy)
        throw std::runtime_error("password hashing failed at start");
    dummyHash_ = *dummy;
}

std::optional<std::string> PasswordHasher::hash(std::string_view secret) {
    char out[crypto_pwhash_STRBYTES];
    Slot slot(slots_, slotWait_);
    if (!slot.held() ||
        crypto_pwhash_str(out, secret.data(), secret.size(), cost_.opsLimit, cost_.memLimit) != 0)
        return std::nullopt;
    return std::string(out);
}

std::string PasswordHasher::cacheKey(std::string_view storedHash, std::string_view secret) const {
    // The stored hash carries its own random salt, so a password change gives new
    // keys and leaves the old entries unreachable.
    unsigned char digest[32];
    crypto_generichash_state state;
    crypto_generichash_init(&state, cacheSecret_, sizeof cacheSecret_, sizeof digest);
    const unsigned char sep = 0;
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(storedHash.data()),
                              storedHash.size());
    crypto_generichash_update(&state, &sep, 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(secret.data()), secret.size());
    crypto_generichash_final(&state, digest, sizeof digest);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

PasswordHasher::Verdict PasswordHasher::verify(std::string_view storedHash, std::string_view secret) {
    const std::string key = cacheKey(storedHash, secret);
    {
        std::lock_guard lock(cacheMutex_);
        if (verified_.count(key))
            return Verdict::Match;
    }
    // crypto_pwhash_str_verify needs a NUL-terminated hash string.
    const std::string stored(storedHash);
    const Verdict verdict = slowVerify(stored.c_str(), secret);
    if (verdict != Verdict::Match)
        return verdict;
    std::lock_guard lock(cacheMutex_);
    if (verified_.size() >= kCacheLimit)
        verified_.clear();
    verified_.insert(key);
    return Verdict::Match;
}

PasswordHasher::Verdict PasswordHasher::verifyAgainstNothing(std::string_view secret) {
    // Whether it matches is meaningless; only the time spent matters.
    return slowVerify(dummyHash_.c_str(), secret) == Verdict::Busy ? Verdict::Busy : Verdict::Mismatch;
}

PasswordHasher::Verdict PasswordHasher::slowVerify(const char *storedHash, std::string_view secret) {
    Slot slot(slots_, slotWait_);
    if (!slot.held())
        return Verdict::Busy;
    return crypto_pwhash_str_verify(storedHash, secret.data(), secret.size()) == 0 ? Verdict::Match
                                                                                   : Verdict::Mismatch;
}

} // namespace radirivo::service
