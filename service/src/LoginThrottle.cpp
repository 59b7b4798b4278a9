#include "LoginThrottle.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <iterator>
#include <utility>

namespace radirivo::service {

LoginThrottle::LoginThrottle(unsigned limit, long long windowSeconds)
    : limit_(limit), window_(windowSeconds) {}

LoginThrottle::Attempt::Attempt(Attempt &&other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), key_(std::move(other.key_)), now_(other.now_),
      admitted_(other.admitted_), wrong_(other.wrong_) {}

LoginThrottle::Attempt::~Attempt() {
    if (throttle_)
        throttle_->finish(key_, wrong_, now_);
}

std::string LoginThrottle::addressKey(std::string_view address) {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, std::string(address).c_str(), &v6) != 1)
        return std::string(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        char v4[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &v6.s6_addr[12], v4, sizeof v4);
        return v4;
    }
    std::memset(&v6.s6_addr[8], 0, 8);
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

void LoginThrottle::expire(Entry &entry, long long now) const {
    // A failure "after" now (the clock was set back) counts no longer either.
    std::erase_if(entry.failures, [&](long long t) { return t <= now - window_ || t > now; });
}

LoginThrottle::Attempt LoginThrottle::attempt(std::string_view address, long long now) {
    if (limit_ == 0)
        return Attempt(nullptr, {}, now, true);
    std::string key = addressKey(address);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= nextSweep_) {
            for (auto i = entries_.begin(); i != entries_.end();) {
                expire(i->second, now);
                i = i->second.underWay == 0 && i->second.failures.empty() ? entries_.erase(i) : std::next(i);
            }
            nextSweep_ = std::max<size_t>(1024, 2 * entries_.size());
        }
        if (entries_.size() >= kMaxAddresses)
            return Attempt(nullptr, {}, now, true);
        it = entries_.emplace(key, Entry{}).first;
    }
    Entry &entry = it->second;
    expire(entry, now);
    if (entry.failures.size() + entry.underWay >= limit_)
        return Attempt(nullptr, {}, now, false);
    ++entry.underWay;
    return Attempt(this, std::move(key), now, true);
}

void LoginThrottle::finish(const std::string &key, bool wrong, long long now) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    Entry &entry = it->second;
    --entry.underWay;
    if (wrong) {
        entry.failures.push_back(now);
        if (entry.failures.size() > limit_)
            entry.failures.erase(entry.failures.begin());
    }
}

} // namespace radirivo::service
