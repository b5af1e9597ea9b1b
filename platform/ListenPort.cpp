/*
 * Picks random ports from the kernel's ephemeral range and tries to bind a socket to them.
 * BindEphemeralPort reads the range and the reserved list from /proc anew on each call, so a
 * changed setting takes effect without a restart. TPortRange carries both, and its default value,
 * with High below Low, stands for no range.
 */
#include "platform/ListenPort.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace psock {

namespace {

struct TPortRange {
    int Low = 0;
    int High = -1;
    bool Holds(int port) const { return port >= Low && port <= High; }
};

constexpr int Attempts = 32;

TPortRange EphemeralRange() {
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    TPortRange range;
    // An unreadable or implausible range becomes the empty one, which BindEphemeralPort reports as
    // EADDRINUSE without a bind.
    if (!(file >> range.Low >> range.High) || range.Low < 1024 || range.High > 65535 ||
        range.Low > range.High)
        return {};
    return range;
}

// "8000-8010,9000": the ports an administrator keeps out of the system's own choices.
std::vector<TPortRange> ReservedRanges() {
    std::ifstream file("/proc/sys/net/ipv4/ip_local_reserved_ports");
    std::string text;
    std::getline(file, text);
    std::vector<TPortRange> ranges;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        TPortRange range;
        const std::size_t dash = item.find('-');
        range.Low = std::atoi(item.substr(0, dash).c_str());
        range.High =
            dash == std::string::npos ? range.Low : std::atoi(item.substr(dash + 1).c_str());
        ranges.push_back(range);
    }
    return ranges;
}

bool Reserved(int port, const std::vector<TPortRange>& reserved) {
    for (const TPortRange& range : reserved)
        if (range.Holds(port))
            return true;
    return false;
}

} // namespace

bool BindEphemeralPort(int fd, TAddress& local) {
    const TPortRange range = EphemeralRange();
    if (range.High < range.Low) {
        errno = EADDRINUSE;
        return false;
    }
    const std::vector<TPortRange> reserved = ReservedRanges();
    // Both ends count: 32768 to 60999 gives a span of 28232, and a draw of 0 to 28231 lands back
    // inside the range.
    const auto span = static_cast<uint32_t>(range.High - range.Low + 1);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int port = range.Low + static_cast<int>(::arc4random_uniform(span));
        // A reserved pick uses up one of the attempts too, so the loop ends even when the whole
        // range is reserved.
        if (Reserved(port, reserved))
            continue;
        local.SetPort(port);
        if (::bind(fd, local.Raw(), local.Length) == 0)
            return true;
        if (errno != EADDRINUSE)
            return false;
    }
    errno = EADDRINUSE;
    return false;
}

} // namespace psock
