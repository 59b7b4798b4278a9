#pragma once

namespace radirivo::download {

// Whether the computer has a way onto the network, and which kinds. The flags keep
// the values the control reports them by.
struct Connectivity {
    enum Flag { Modem = 1, Lan = 2, Proxy = 4 };
    bool connected = false;
    int flags = 0;
};

class ConnectionQuery {
public:
    virtual ~ConnectionQuery() = default;
    virtual Connectivity query() const = 0;
};

// What the system knows of its network interfaces: connected while an interface
// other than loopback is up, running and has an address; a dial-up (PPP or SLIP)
// link counts as a modem, any other as a LAN; a proxy when the application
// or the environment names one.
class SystemConnectionQuery : public ConnectionQuery {
public:
    Connectivity query() const override;
};

} // namespace radirivo::download
