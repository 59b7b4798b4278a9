// radirivo-service: the web service the desktop program talks to. Every exchange is
// one GET of a fixed path with its values in the query (the long upload may post them
// as a form instead); every reply is an HTML page whose body text is the answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "LoginThrottle.h"
#include "PasswordHasher.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace radirivo::service {

class Connections;
class Store;

struct ServiceOptions {
    std::string bind = "127.0.0.1";
    int port = 8731; // 0 picks a free port
    std::filesystem::path dataDir;
    // A "postgresql://" address: the database several service processes can share.
    // Empty: SQLite in the data folder.
    std::string database;
    unsigned databaseConnections = 16; // at most this many open to a PostgreSQL server
    // Requests served at once; the requests that pay a password hash have half as many
    // threads of their own. A connection waiting for its next request holds none.
    unsigned threads = 64;
    PasswordHasher::Cost hashCost = PasswordHasher::interactiveCost();
    unsigned hashSlots = 0; // slow hashes at once; 0: one per processor
    // How long a request waits for a hashing slot before it is answered 503.
    std::chrono::milliseconds hashSlotWait{1000};
    bool accessLog = false;
    // How long a kept-alive connection may wait for its next request.
    int keepAliveSeconds = 5;
    // How long a client may take to send a request's head once it has begun.
    int requestHeadSeconds = 10;
    // Wrong passwords one client address may send in a window before its logins are
    // refused without a hash until the window has passed.
    unsigned wrongLoginsPerAddress = 10;
    long long wrongLoginWindowSeconds = 60;
    // Seconds since 1970, the time sessions, the upload limit and the wrong-password
    // limit go by; empty: the system's clock.
    std::function<long long()> clock;
};

// Whether an address to listen on reaches this machine only: 127.0.0.0/8, ::1, localhost.
bool isLoopbackAddress(std::string_view address);

class Service {
public:
    explicit Service(ServiceOptions options); // opens (and creates) the data folder; throws on failure
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Binds and serves on a background thread. False (with why) when the address cannot be bound.
    bool start(std::string *why = nullptr);
    void stop();
    int port() const { return port_; }
    std::string baseUrl() const;

    // Sets the management account's password, creating the account when there is
    // none; its sessions end. False when the password could not be hashed.
    bool setManagerPassword(std::string_view clearPassword);

    Store &store() { return *store_; }
    PasswordHasher &hasher() { return hasher_; }
    LoginThrottle &loginThrottle() { return loginThrottle_; }
    long long now() const;
    const std::filesystem::path &dataDir() const { return options_.dataDir; }

    // The public account's name as the program sends it; it has no password and no session.
    static constexpr const char *kPublicAccount = "公用帐号";
    // The special management account, which may change any article. Only the operator
    // creates it (--set-manager-password); its name cannot be registered in any case.
    static constexpr const char *kManagerAccount = "varneskold";
    // The name of the database file in the data folder.
    static constexpr const char *kDatabaseName = "radirivo.db";
    // The navigation page and advertisement picture n (0..7) in a data folder.
    static std::filesystem::path navPage(const std::filesystem::path &dataDir) { return dataDir / "Nav.htm"; }
    static std::filesystem::path adPicture(const std::filesystem::path &dataDir, int n) {
        return dataDir / "AD" / ("AD_" + std::to_string(n) + ".JPG");
    }

private:
    void handle(const httplib::Request &req, httplib::Response &res);

    ServiceOptions options_;
    std::unique_ptr<Store> store_;
    PasswordHasher hasher_;
    LoginThrottle loginThrottle_;
    std::unique_ptr<Connections> connections_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;
};

} // namespace radirivo::service
