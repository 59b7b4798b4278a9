// radirivo-service: the web service the desktop program talks to. Every exchange is
// one GET of a fixed path with its values in the query (the long upload may post them
// as a form instead); every reply is an HTML page whose body text is the answer.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "PasswordHasher.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace radirivo::service {

class Store;

struct ServiceOptions {
    std::string bind = "127.0.0.1";
    int port = 8731; // 0 picks a free port
    std::filesystem::path dataDir;
    // A "postgresql://" address: the database several service processes can share.
    // Empty: SQLite in the data folder.
    std::string database;
    unsigned databaseConnections = 16; // at most this many open to a PostgreSQL server
    unsigned threads =
        64; // at least the connections expected at once: a kept-alive connection holds its thread
    PasswordHasher::Cost hashCost = PasswordHasher::interactiveCost();
    unsigned hashSlots = 0; // slow hashes at once; 0: one per processor
    bool accessLog = false;
    // How long an idle kept-alive connection may hold its thread; stopping the
    // service also waits for this.
    int keepAliveSeconds = 5;
};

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
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;
};

} // namespace radirivo::service
