// radirivo-service [--config FILE] [--bind ADDR [--public]] [--port N] --data DIR [--database URL]
//                  [--threads N] [--wrong-logins N] [--seed] [--seed-only] [--log] [--set-manager-password]
#include "Database.h"
#include "Seed.h"
#include "Service.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace radirivo::service;

namespace {

void usage(std::ostream &out) {
    out << "usage: radirivo-service [--config FILE] --data DIR [--database URL] [--bind ADDR [--public]]\n"
           "                        [--port N] [--threads N] [--wrong-logins N] [--seed] [--seed-only]\n"
           "                        [--seed-version V] [--log]\n"
           "       radirivo-service --data DIR [--database URL] --set-manager-password < FILE\n"
           "  --config FILE read options from FILE first, one \"name = value\" a line\n"
           "                (name: an option without its dashes; log, seed and public take yes or no)\n"
           "  --bind ADDR   address to listen on (default 127.0.0.1)\n"
           "  --public      required to listen on an address other machines reach: the\n"
           "                protocol carries passwords in the query, so such a service\n"
           "                must sit behind a TLS-terminating proxy\n"
           "  --port N      port (default 8731; 0 picks a free one)\n"
           "  --data DIR    data folder: announcement.ini, Nav.htm, AD/AD_n.JPG and, without\n"
           "                --database, the SQLite database radirivo.db\n"
           "  --database URL  keep accounts, sessions, uploads and articles on a PostgreSQL server\n"
           "                (postgresql://USER:PASSWORD@HOST:PORT/DATABASE), which several\n"
           "                service processes can share\n"
           "  --connections N  connections each process opens to it at most (default 16)\n"
           "  --threads N   request threads (default 64)\n"
           "  --wrong-logins N  wrong passwords one client address may send in a minute; after\n"
           "                them its logins are refused, unchecked, until the minute has passed\n"
           "                (default 10; 0: no limit, for a service behind a proxy, whose address\n"
           "                every client shares, while the proxy limits each client)\n"
           "  --seed        add demonstration content where missing, then serve\n"
           "  --seed-only   add demonstration content where missing, then exit\n"
           "  --seed-version V  version announced by a newly seeded folder (default 1.0.0)\n"
           "  --log         log every request to standard error: method, path, keys, status\n"
           "                (never a value: values hold passwords and readings)\n"
           "  --set-manager-password  read a password from standard input, give it to the\n"
           "                management account (created when missing), then exit\n";
}

bool parseInt(const char *text, int low, int high, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

std::string trimmed(const std::string &text) {
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// The options of a configuration file as arguments: "name = value" gives "--name value",
// a switch ("log = yes") gives "--log", and "no" leaves it out. False (with why) when the
// file cannot be read or a line is not of that form.
bool readConfig(const char *file, std::vector<std::string> &args, std::string &why) {
    static constexpr std::string_view kSwitches[] = {"log", "seed", "public"};
    std::ifstream in(file);
    if (!in) {
        why = std::string("cannot read ") + file;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? std::string() : trimmed(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : trimmed(line.substr(eq + 1));
        if (name.empty() || name == "config") {
            why = std::string(file) + ":" + std::to_string(number) + ": expected name = value";
            return false;
        }
        if (std::find(std::begin(kSwitches), std::end(kSwitches), name) != std::end(kSwitches)) {
            if (value != "yes" && value != "no") {
                why = std::string(file) + ":" + std::to_string(number) + ": " + name + " takes yes or no";
                return false;
            }
            if (value == "yes")
                args.push_back("--" + name);
        } else {
            args.push_back("--" + name);
            args.push_back(value);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // A configuration file's options come first, so the command line overrides them.
    std::vector<std::string> args;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--config") {
            std::string why;
            if (!readConfig(argv[i + 1], args, why)) {
                std::cerr << "radirivo-service: " << why << "\n";
                return 2;
            }
        }
    }
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);

    ServiceOptions options;
    SeedOptions seed;
    bool doSeed = false, seedOnly = false, setManager = false, isPublic = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= args.size()) {
                std::cerr << "radirivo-service: " << arg << " needs a value\n";
                std::exit(2);
            }
            return args[++i].c_str();
        };
        int n = 0;
        if (arg == "--bind") {
            options.bind = value();
        } else if (arg == "--public") {
            isPublic = true;
        } else if (arg == "--port") {
            if (!parseInt(value(), 0, 65535, n)) {
                std::cerr << "radirivo-service: bad port\n";
                return 2;
            }
            options.port = n;
        } else if (arg == "--config") {
            value(); // read above
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--database") {
            options.database = value();
            if (!isPostgresUrl(options.database)) {
                std::cerr << "radirivo-service: --database takes a postgresql:// address\n";
                return 2;
            }
        } else if (arg == "--connections") {
            if (!parseInt(value(), 1, 1000, n)) {
                std::cerr << "radirivo-service: bad connection count\n";
                return 2;
            }
            options.databaseConnections = static_cast<unsigned>(n);
        } else if (arg == "--threads") {
            if (!parseInt(value(), 1, 1024, n)) {
                std::cerr << "radirivo-service: bad thread count\n";
                return 2;
            }
            options.threads = static_cast<unsigned>(n);
        } else if (arg == "--wrong-logins") {
            if (!parseInt(value(), 0, 1000000, n)) {
                std::cerr << "radirivo-service: bad count of wrong logins\n";
                return 2;
            }
            options.wrongLoginsPerAddress = static_cast<unsigned>(n);
        } else if (arg == "--seed") {
            doSeed = true;
        } else if (arg == "--seed-only") {
            doSeed = seedOnly = true;
        } else if (arg == "--seed-version") {
            seed.version = value();
        } else if (arg == "--set-manager-password") {
            setManager = true;
        } else if (arg == "--log") {
            options.accessLog = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else {
            std::cerr << "radirivo-service: unknown argument " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (options.dataDir.empty()) {
        usage(std::cerr);
        return 2;
    }
    const bool reachable = !isLoopbackAddress(options.bind);
    if (reachable && !isPublic) {
        std::cerr << "radirivo-service: " << options.bind
                  << " can be reached from other machines; the protocol carries passwords in the query,\n"
                     "so listen there only behind a TLS-terminating proxy, and say so with --public\n";
        return 2;
    }

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Each connection holds a descriptor: take what the system allows, not the 1024
    // a login session starts with, so that idle clients cannot use them all up.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    try {
        Service service(options);
        if (setManager) {
            std::string password;
            std::getline(std::cin, password);
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            if (password.empty()) {
                std::cerr << "radirivo-service: no password on standard input\n";
                return 2;
            }
            if (!service.setManagerPassword(password)) {
                std::cerr << "radirivo-service: the password could not be hashed\n";
                return 1;
            }
            return 0;
        }
        std::string why;
        if (!seedOnly && !service.start(&why)) {
            std::cerr << "radirivo-service: " << why << "\n";
            return 1;
        }
        if (doSeed)
            seedDemoData(service, seed);
        if (seedOnly)
            return 0;
        std::cout << "radirivo-service listening on " << service.baseUrl() << std::endl;
        if (reachable)
            std::cerr
                << "radirivo-service: WARNING: listening on " << options.bind
                << ", which other machines can reach. The protocol carries user names and passwords\n"
                   "in the query of plain HTTP requests: this service must sit behind a TLS-terminating\n"
                   "proxy (https), and nothing must reach it any other way.\n";
        int sig = 0;
        sigwait(&stopSignals, &sig);
        service.stop();
    } catch (const std::exception &e) {
        std::cerr << "radirivo-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
