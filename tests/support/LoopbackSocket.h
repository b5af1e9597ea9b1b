#pragma once

#include <chrono>
#include <netinet/in.h>

namespace vesk::test {

using Clock = std::chrono::steady_clock;

enum class WaitResult { Ready, TimedOut, Woken };

// Waits until fd is ready for events, the deadline passes, or wakeFd (when given) becomes
// readable. The wake descriptor lets an owner unblock a waiting thread at once.
WaitResult WaitForFd(int fd, short events, Clock::time_point deadline, int wakeFd = -1);

// A non-blocking IPv4 TCP socket that child processes do not inherit.
int OpenTcpSocket();

sockaddr_in LoopbackAddress(int port);

// Connects the non-blocking fd; throws std::runtime_error when refused or too slow.
void ConnectWithin(int fd, const sockaddr_in& address, Clock::time_point deadline, int wakeFd = -1);

} // namespace vesk::test
