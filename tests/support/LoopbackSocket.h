#pragma once

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vesk::test {

using Clock = std::chrono::steady_clock;

enum class WaitResult { Ready, TimedOut, Woken };

// Waits until fd is ready for events, the deadline passes, or wakeFd (when given) becomes
// readable. The wake descriptor lets an owner unblock a waiting thread at once.
WaitResult WaitForFd(int fd, short events, Clock::time_point deadline, int wakeFd = -1);

// A non-blocking TCP socket (IPv4 unless family says AF_INET6) that child processes do not
// inherit.
int OpenTcpSocket(int family = AF_INET);

sockaddr_in LoopbackAddress(int port);

// 127.0.0.1 or ::1 with the port, for either family.
struct TLoopback {
    sockaddr_storage Storage{};
    socklen_t Length = 0;
    sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&Storage); }
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    int Port() const;
};
TLoopback LoopbackOf(int family, int port);

// Connects the non-blocking fd; throws std::runtime_error when refused or too slow.
void ConnectWithin(int fd, const sockaddr_in& address, Clock::time_point deadline, int wakeFd = -1);
void ConnectWithin(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline,
                   int wakeFd = -1);

// A loopback port bound but never listening, so connecting to it is refused; kept while it lives.
class TRefusingPort {
public:
    TRefusingPort();
    ~TRefusingPort();
    TRefusingPort(const TRefusingPort&) = delete;
    TRefusingPort& operator=(const TRefusingPort&) = delete;
    int Port() const { return Number; }

private:
    int Fd = -1;
    int Number = 0;
};

} // namespace vesk::test
