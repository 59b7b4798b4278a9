// Requests as anything may send them to the service: the bytes go as they are over
// a connection to a running service (head, query, cookies, form body and all), and
// their query part through the query parser directly. Every request gets an answer
// that is no server error, and a query the parser takes means what it says.
#include "FuzzTarget.h"

#include "Service.h"
#include "Sessions.h"
#include "Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace radirivo::service;

namespace {

// One service for the whole run, on a data folder of its own that goes with it.
struct Running {
    Running() {
        char folder[] = "/tmp/radirivo-fuzz-service-XXXXXX";
        if (!mkdtemp(folder))
            radirivo::fuzz::fail("no data folder", __FILE__, __LINE__);
        dir = folder;
        ServiceOptions options;
        options.port = 0;
        options.dataDir = dir;
        options.threads = 4;
        options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        service = std::make_unique<Service>(options);
        RADIRIVO_FUZZ_CHECK(service->start());
    }
    ~Running() {
        service.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::unique_ptr<Service> service;
};

Service &service() {
    static Running running;
    return *running.service;
}

// The answer's status, or 0 when the connection closed without one.
int exchange(std::string_view request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(service().port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // From an address of its own in 127/8: the service closes first, and hundreds of
    // connections a second from one address would leave it so many closed ones
    // waiting out TIME_WAIT that a connect would find no port free.
    static uint32_t next = 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000001u + (next++ % 0xfffffdu));
    ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
    int connected;
    do
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    while (connected != 0 && errno == EINTR); // libFuzzer's timer
    RADIRIVO_FUZZ_CHECK(connected == 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (size_t at = 0; at < request.size();) {
        const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            break; // answered and closed before the rest was read
        at += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        in.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return in.starts_with("HTTP/1.1 ") && in.size() >= 12 ? std::atoi(in.c_str() + 9) : 0;
}

std::string percentEncoded(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

} // namespace

RADIRIVO_FUZZ_TARGET("service_request") {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    // The query (or form) parser on its own: what it takes reads back the same.
    const size_t q = bytes.find('?');
    const std::string_view query = q == std::string_view::npos ? bytes : bytes.substr(q + 1);
    const std::string_view line = query.substr(0, query.find_first_of(" \r\n"));
    if (const auto params = QueryParams::parse(line)) {
        std::string again;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const std::string_view pair : splitNonEmpty(line, '&')) {
            const size_t eq = pair.find('=');
            const auto key = percentDecode(pair.substr(0, eq));
            RADIRIVO_FUZZ_CHECK(key && params->find(*key) && isValidUtf8(*params->find(*key)));
            pairs.emplace_back(*key, *params->find(*key));
        }
        for (const auto &[key, value] : pairs)
            again += (again.empty() ? "" : "&") + percentEncoded(key) + "=" + percentEncoded(value);
        const auto reparsed = QueryParams::parse(again);
        RADIRIVO_FUZZ_CHECK(reparsed.has_value());
        for (const auto &[key, value] : pairs)
            RADIRIVO_FUZZ_CHECK(reparsed->find(key) && *reparsed->find(key) == value);
    }
    const std::string token = session::tokenFromCookies(bytes);
    RADIRIVO_FUZZ_CHECK(token.empty() || bytes.find(token) != std::string_view::npos);

    // The whole request, to the running service.
    const int status = exchange(bytes);
    RADIRIVO_FUZZ_CHECK(status != 500);
}
