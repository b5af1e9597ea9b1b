#pragma once

// Socket addresses of either family (internal to the socket base).

#include <sys/socket.h>

#include <string>

namespace psock {

struct TAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&Storage); }
    int Port() const;
    void SetPort(int port);
    // Numeric form: dotted IPv4, or IPv6 with its zone ("fe80::1%eth0") when it has one.
    std::string Text() const;
};

// A numeric address, IPv4 dotted (four numbers) or IPv6 (in brackets or not, with a zone or
// not); false for anything else, names included. Never asks a resolver.
bool ParseNumericAddress(const std::string& text, TAddress& address);

// The address of a socket's own end (local) or of its peer; false when it has none.
bool LocalAddressOf(int fd, TAddress& address);
bool PeerAddressOf(int fd, TAddress& address);

} // namespace psock
