/*
 * Reads and writes the port and numeric text of a socket address held in family-neutral storage,
 * and fills such an address from typed text or from a descriptor. The family stored in the address
 * selects the IPv4 or IPv6 layout, so it must be set before the port is. Length is zero while
 * there is no address, which makes the text form empty.
 */
#include "platform/PsockAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace psock {

int TAddress::Port() const {
    if (Family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port);
    if (Family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
    return 0;
}

void TAddress::SetPort(int port) {
    // The cast keeps only the low 16 bits (65536 would become 0), so callers check the range
    // first, as Listen does.
    const auto value = htons(static_cast<uint16_t>(port));
    if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_port = value;
    else if (Family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&Storage)->sin_port = value;
}

std::string TAddress::Text() const {
    char host[NI_MAXHOST] = {};
    if (Length == 0 ||
        ::getnameinfo(Raw(), Length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

bool ParseNumericAddress(const std::string& text, TAddress& address) {
    std::string host = text;
    // Needs at least one character between the brackets, so "[]" is left as it is and fails below.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in_addr dotted{};
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        // Written only once parsing has succeeded, so a failed call leaves the caller's address
        // untouched; the port starts at 0.
        address = TAddress{};
        auto& v4 = *reinterpret_cast<sockaddr_in*>(&address.Storage);
        v4.sin_family = AF_INET;
        v4.sin_addr = dotted;
        address.Length = sizeof v4;
        return true;
    }
    // Only IPv6 from here: shortened IPv4 forms such as "127.1" stay names, as they always were.
    if (host.find(':') == std::string::npos)
        return false;
    // Unlike inet_pton, getaddrinfo also takes a zone ("fe80::1%eth0") and puts it in the scope
    // id; AI_NUMERICHOST prevents any lookup.
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return false;
    const bool usable =
        result->ai_addrlen <= sizeof address.Storage && result->ai_family == AF_INET6;
    if (usable) {
        address = TAddress{};
        std::memcpy(&address.Storage, result->ai_addr, result->ai_addrlen);
        address.Length = result->ai_addrlen;
    }
    ::freeaddrinfo(result);
    return usable;
}

bool LocalAddressOf(int fd, TAddress& address) {
    address = TAddress{};
    // In: the room available; out: the size the kernel reports.
    address.Length = sizeof address.Storage;
    if (fd >= 0 && ::getsockname(fd, address.Raw(), &address.Length) == 0)
        return true;
    address.Length = 0;
    return false;
}

bool PeerAddressOf(int fd, TAddress& address) {
    address = TAddress{};
    address.Length = sizeof address.Storage;
    if (fd >= 0 && ::getpeername(fd, address.Raw(), &address.Length) == 0)
        return true;
    // Undoes the capacity set above, so an unconnected socket gives empty text.
    address.Length = 0;
    return false;
}

} // namespace psock
