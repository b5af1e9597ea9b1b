/*
 * Gives sockets on the loopback interface waits that end at a deadline or when another thread
 * calls them off. WaitForFd does the waiting with poll, and ConnectWithin uses it to complete a
 * connection that a non-blocking connect has only begun. Deadlines are points in time, not
 * durations, so several waits can share one. The other functions open sockets and build IPv4 or
 * IPv6 loopback addresses.
 */
#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vesk::test {

namespace {

// Long waits are cut into slices so a clock jump or a huge deadline never overflows poll's int.
constexpr auto MaxPollSlice = std::chrono::milliseconds(1000);

int PollTimeout(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (deadline <= now) {
        return 0;
    }
    // Rounded up, since 0.4 ms cut down to 0 would make the caller's loop spin until the deadline.
    // With 2500 ms left the result is 1000, and the caller polls again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return static_cast<int>(std::min<std::chrono::milliseconds>(left, MaxPollSlice).count());
}

} // namespace

WaitResult WaitForFd(int fd, short events, Clock::time_point deadline, int wakeFd) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd means that nothing can interrupt the wait.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(fds, count, PollTimeout(deadline));
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // Looked at first, so a wake-up wins when both descriptors are ready.
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            return WaitResult::Woken;
        }
        // Errors and hang-ups count as ready even though they were not asked for; the caller's
        // next socket call reports them.
        if (ready > 0 && fds[0].revents != 0) {
            return WaitResult::Ready;
        }
        // Checked after the poll, so a deadline already past still gets one look at the
        // descriptor.
        if (Clock::now() >= deadline) {
            return WaitResult::TimedOut;
        }
    }
}

int OpenTcpSocket(int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    return fd;
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

TLoopback LoopbackOf(int family, int port) {
    TLoopback loopback;
    if (family == AF_INET6) {
        auto& v6 = *reinterpret_cast<sockaddr_in6*>(&loopback.Storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        v6.sin6_addr = in6addr_loopback;
        loopback.Length = sizeof v6;
    } else {
        *reinterpret_cast<sockaddr_in*>(&loopback.Storage) = LoopbackAddress(port);
        loopback.Length = sizeof(sockaddr_in);
    }
    return loopback;
}

int TLoopback::Port() const {
    return ntohs(Storage.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port
                     : reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
}

void ConnectWithin(int fd, const sockaddr_in& address, Clock::time_point deadline, int wakeFd) {
    ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline,
                  wakeFd);
}

void ConnectWithin(int fd, const sockaddr* raw, socklen_t rawLength, Clock::time_point deadline,
                   int wakeFd) {
    if (::connect(fd, raw, rawLength) == 0) {
        return;
    }
    if (errno != EINPROGRESS) {
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
    }
    switch (WaitForFd(fd, POLLOUT, deadline, wakeFd)) {
    case WaitResult::TimedOut:
        throw std::runtime_error("connect timed out");
    case WaitResult::Woken:
        throw std::runtime_error("connect interrupted");
    case WaitResult::Ready:
        break;
    }
    // Becoming writable says only that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    // A peer that accepted and at once reset the connection did connect; what follows sees the
    // reset (a refused connection is ECONNREFUSED).
    if (error != 0 && error != ECONNRESET) {
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(error));
    }
}

// The port is bound but never listened on, so connections to it are refused, and holding the
// descriptor keeps the number from being given to another socket meanwhile.
TRefusingPort::TRefusingPort() {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        Number = ntohs(address.sin_port);
}

TRefusingPort::~TRefusingPort() {
    ::close(Fd);
}

} // namespace vesk::test
