// radirivo-service [--bind ADDR [--public]] [--port N] --data DIR [--threads N] [--seed] [--seed-only]
//                  [--log] [--set-manager-password]
#include "Seed.h"
#include "Service.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>

using namespace radirivo::service;

namespace {

void usage(std::ostream &out) {
    out << "usage: radirivo-service --data DIR [--bind ADDR] [--port N] [--threads N]\n"
           "                        [--seed] [--seed-only] [--seed-version V] [--log]\n"
           "       radirivo-service --data DIR --set-manager-password < FILE\n"
           "  --bind ADDR   address to listen on (default 127.0.0.1)\n"
           "  --public      required to listen on an address other machines reach: the\n"
           "                protocol carries passwords in the query, so such a service\n"
           "                must sit behind a TLS-terminating proxy\n"
           "  --port N      port (default 8731; 0 picks a free one)\n"
           "  --data DIR    data folder: database, announcement.ini, Nav.htm, AD/AD_n.JPG\n"
           "  --threads N   request threads (default 64)\n"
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

} // namespace

int main(int argc, char **argv) {
    ServiceOptions options;
    SeedOptions seed;
    bool doSeed = false, seedOnly = false, setManager = false, isPublic = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::cerr << "radirivo-service: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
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
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--threads") {
            if (!parseInt(value(), 1, 1024, n)) {
                std::cerr << "radirivo-service: bad thread count\n";
                return 2;
            }
            options.threads = static_cast<unsigned>(n);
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
