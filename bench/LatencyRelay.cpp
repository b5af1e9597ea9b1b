/*
 * Accepts TCP connections on a set of listeners and relays them from a single thread. The
 * constructor opens the listeners; Run() then loops: it steps the links, drops the finished ones,
 * rebuilds the poll table, sleeps until a descriptor is ready or the earliest link deadline
 * passes, and hands out the events. Links and Listeners are shared by these steps, and the poll
 * table refers to them by index, so their order must hold between building the table and reading
 * it.
 */
#include "bench/LatencyRelay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vesk::bench {

namespace {

constexpr int Backlog = 128;
// Connections taken per readiness of one listener; the rest wait for the next turn.
constexpr int AcceptsPerWake = 32;

// Reads errno, so nothing that may change it can run between the failed call and this one.
[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in Address(const std::string& host, int port) {
    if (port < 0 || port > 65535)
        throw std::invalid_argument("port out of range: " + std::to_string(port));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + host);
    return address;
}

int Listen(const sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, Backlog) != 0) {
        // close() may overwrite errno, so the reason for the failure is kept and put back for
        // Fail().
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail(("listening on port " + std::to_string(ntohs(address.sin_port))).c_str());
    }
    return fd;
}

// Asks the system for the real port, which matters when 0 was requested and the kernel chose one.
int BoundPort(int fd) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        Fail("getsockname");
    return ntohs(bound.sin_port);
}

// Splits the time left into seconds and nanoseconds: 1.5 s gives {1, 500000000}. A moment already
// past gives zero, so ppoll() returns at once rather than being handed a negative timeout.
timespec Until(RelayClock::time_point wake, RelayClock::time_point now) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(wake - now, RelayClock::duration::zero()));
    return {static_cast<time_t>(left.count() / 1'000'000'000),
            static_cast<long>(left.count() % 1'000'000'000)};
}

} // namespace

TLatencyRelay::TLatencyRelay(const TRelayOptions& options)
    : Timing{options.Delay, options.BufferBytes}, MaxLinks(options.MaxLinks) {
    // The destructor does not run when a constructor throws, so the listeners opened so far are
    // closed here.
    try {
        for (const TRelayPort& port : options.Ports) {
            TListener listener;
            listener.Upstream = Address(options.UpstreamHost, port.Upstream);
            listener.Fd = Listen(Address(options.ListenHost, port.Listen));
            // Stored before BoundPort() is called: if that throws, the handler below finds this
            // descriptor in the list and closes it.
            Listeners.push_back(listener);
            Listeners.back().Port = BoundPort(listener.Fd);
        }
    } catch (...) {
        for (const TListener& listener : Listeners)
            ::close(listener.Fd);
        throw;
    }
}

TLatencyRelay::~TLatencyRelay() {
    Links.clear();
    for (const TListener& listener : Listeners)
        ::close(listener.Fd);
}

void TLatencyRelay::Run(int stopFd) {
    std::vector<pollfd> fds;
    for (;;) {
        auto now = RelayClock::now();
        for (const auto& link : Links)
            link->Step(now);
        // Finished links go before the table is built, so that each index below still matches its
        // link after the wait.
        std::erase_if(Links, [](const auto& link) { return link->Finished(); });

        // Slot 0 is the stop descriptor, then one slot per listener, then two per link. With 2
        // listeners and 3 links there are 9 slots; linksAt is 3 and the last link has slots 7 and
        // 8.
        fds.assign(1 + Listeners.size() + 2 * Links.size(), pollfd{-1, 0, 0});
        fds[0] = {stopFd, POLLIN, 0};
        // At the limit the listeners get descriptor -1, which poll skips. Otherwise waiting
        // clients would wake the loop again and again without being accepted.
        const bool accepting = Links.size() < MaxLinks;
        for (std::size_t i = 0; i < Listeners.size(); ++i)
            fds[1 + i] = {accepting ? Listeners[i].Fd : -1, POLLIN, 0};
        const std::size_t linksAt = 1 + Listeners.size();
        for (std::size_t i = 0; i < Links.size(); ++i)
            Links[i]->Watch(fds[linksAt + 2 * i], fds[linksAt + 2 * i + 1]);

        const auto wake = NextWake();
        // With no deadline pending, a null timeout lets ppoll() sleep until a descriptor is ready.
        const timespec timeout = wake ? Until(*wake, now) : timespec{};
        if (::ppoll(fds.data(), fds.size(), wake ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            Fail("ppoll");
        }
        if (fds[0].revents != 0)
            break;

        // Read again after the sleep, so that the links and new connections get the present time
        // and not the one from before the wait.
        now = RelayClock::now();
        // Links first: those accepted below have no poll entries yet.
        const std::size_t watched = Links.size();
        for (std::size_t i = 0; i < watched; ++i)
            Links[i]->OnReady(fds[linksAt + 2 * i], fds[linksAt + 2 * i + 1], now);
        for (std::size_t i = 0; i < Listeners.size(); ++i)
            if (fds[1 + i].revents != 0)
                Accept(Listeners[i], now);
    }
    Links.clear();
}

void TLatencyRelay::Accept(const TListener& listener, RelayClock::time_point now) {
    // The cap keeps a burst on one listener from holding up the links; a client left over makes
    // the listener ready again on the next turn.
    for (int taken = 0; taken < AcceptsPerWake && Links.size() < MaxLinks; ++taken) {
        const int client = ::accept4(listener.Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            Links.push_back(std::make_unique<TRelayLink>(client, listener.Upstream, Timing, now));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // A client that gave up while waiting in the backlog is no fault of the relay's.
        if (errno != ECONNABORTED && errno != EINTR)
            Fail("accept");
    }
}

// Gives the earliest deadline of the links, or nothing when none has one.
std::optional<RelayClock::time_point> TLatencyRelay::NextWake() const {
    std::optional<RelayClock::time_point> wake;
    for (const auto& link : Links) {
        const auto next = link->NextWake();
        if (next && (!wake || *next < *wake))
            wake = next;
    }
    return wake;
}

} // namespace vesk::bench
