// Wrong passwords per client address. After `limit` wrong logins from one address within
// a window, its further logins are refused at once, without a password hash, until the
// window has passed: guessing costs the guesser, and a storm of guesses from one address
// no longer takes the hashing slots that everyone else's logins need.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace radirivo::service {

class LoginThrottle {
public:
    // limit 0: no limit.
    LoginThrottle(unsigned limit, long long windowSeconds);

    // One login from an address, from its check to its verdict.
    class Attempt {
    public:
        Attempt(Attempt &&other) noexcept;
        Attempt &operator=(Attempt &&) = delete;
        ~Attempt();
        // False: the address has used up its wrong passwords; answer at once.
        bool admitted() const { return admitted_; }
        // The password was wrong (or the account unknown).
        void wrong() { wrong_ = true; }

    private:
        friend class LoginThrottle;
        Attempt(LoginThrottle *throttle, std::string key, long long now, bool admitted)
            : throttle_(throttle), key_(std::move(key)), now_(now), admitted_(admitted) {}
        LoginThrottle *throttle_; // nothing: not counted
        std::string key_;
        long long now_;
        bool admitted_;
        bool wrong_ = false;
    };

    // Logins under way count as wrong until they are found right, so a burst sent at
    // once cannot have more passwords checked than the limit allows.
    Attempt attempt(std::string_view address, long long now);

    // What an address is counted under: an IPv6 address by its /64 network, which one
    // client commonly holds whole; any other address as it is written.
    static std::string addressKey(std::string_view address);

private:
    struct Entry {
        std::vector<long long> failures; // the newest, at most `limit`
        unsigned underWay = 0;
    };
    void finish(const std::string &key, bool wrong, long long now);
    // Forgets the failures outside the window ending at now.
    void expire(Entry &entry, long long now) const;

    const unsigned limit_;
    const long long window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    size_t nextSweep_ = 1024; // forget idle addresses when there are this many
    // Beyond this many addresses with recent failures, a new address goes uncounted:
    // the memory stays bounded, and the hashing slots still bound the cost.
    static constexpr size_t kMaxAddresses = 100000;
};

} // namespace radirivo::service
