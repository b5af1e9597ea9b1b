// The latency relay of the benchmarks, between a client and a server socket of the test.

#include "bench/LatencyRelay.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <memory>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;
using vesk::bench::TLatencyRelay;
using vesk::bench::TRelayOptions;
using vesk::test::Clock;
using vesk::test::WaitForFd;
using vesk::test::WaitResult;

// Bounds each single wait, a whole Converse and the relay's stop, so a hang ends as a failure. The
// delay checks compare against lower bounds only, so a slow machine does not fail them by being
// slow.
constexpr auto Patience = 20s;

// Sole owner of a descriptor, with a negative number standing for none. Copying is deleted because
// two owners would close the same number twice, and the second close could hit a descriptor opened
// in between.
class TFd {
public:
    explicit TFd(int fd = -1) : Fd(fd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return Fd; }
    void Reset() {
        if (Fd >= 0)
            ::close(Fd);
        // Forgetting the number makes a second Reset, or the destructor after a Reset, do nothing.
        Fd = -1;
    }

private:
    int Fd;
};

// A server socket on a free loopback port.
class TServer {
public:
    // Socket holds the descriptor before the body runs, so it is closed even when the constructor
    // throws.
    TServer() : Socket(vesk::test::OpenTcpSocket()) {
        sockaddr_in address = vesk::test::LoopbackAddress(0);
        socklen_t length = sizeof address;
        // Port 0 has the kernel pick a free port at bind. The calls run in this order, each only
        // if the one before succeeded, and getsockname then writes the picked port back into the
        // address.
        if (::bind(Socket.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(Socket.Get(), 8) != 0 ||
            ::getsockname(Socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the test server cannot listen");
        Number = ntohs(address.sin_port);
    }
    int Port() const { return Number; }
    int Accept() const {
        if (WaitForFd(Socket.Get(), POLLIN, Clock::now() + Patience) != WaitResult::Ready)
            throw std::runtime_error("no connection reached the server through the relay");
        // The caller owns the result. It is non-blocking, so a read or write that cannot proceed
        // returns EAGAIN instead of stalling the test's thread.
        return ::accept4(Socket.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }

private:
    TFd Socket;
    int Number = 0;
};

// Returns once the port itself has taken the connection. Through the relay this says nothing yet
// about the server behind it, and so it succeeds even in the test where the server refuses. The
// caller owns the descriptor.
int ConnectTo(int port) {
    const int fd = vesk::test::OpenTcpSocket();
    vesk::test::ConnectWithin(fd, vesk::test::LoopbackAddress(port), Clock::now() + Patience);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    for (int turn = 0; sent < bytes.size() && turn < 1000; ++turn) {
        if (WaitForFd(fd, POLLOUT, Clock::now() + Patience) != WaitResult::Ready)
            throw std::runtime_error("the relay took no bytes");
        // A send may take only part of the bytes, so each turn resumes at the count already sent,
        // and EAGAIN just leads to another wait. MSG_NOSIGNAL turns a closed peer into an error
        // return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN)
            throw std::runtime_error("send failed");
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

// Reads `size` bytes; less when the connection ends first.
std::string Receive(int fd, std::size_t size) {
    std::string got;
    char piece[4096];
    while (got.size() < size) {
        if (WaitForFd(fd, POLLIN, Clock::now() + Patience) != WaitResult::Ready)
            throw std::runtime_error("the bytes did not come through the relay");
        // Asks for no more than is still missing, so later bytes stay in the socket for the next
        // read. For 5000 bytes the first call takes at most 4096, and after a full piece the next
        // takes at most 904.
        const ssize_t n = ::recv(fd, piece, std::min(sizeof piece, size - got.size()), 0);
        if (n <= 0)
            break;
        got.append(piece, static_cast<std::size_t>(n));
    }
    return got;
}

// Whether the connection ends (closed or reset) with no byte before it.
bool EndsWithNothing(int fd) {
    if (WaitForFd(fd, POLLIN, Clock::now() + Patience) != WaitResult::Ready)
        throw std::runtime_error("the connection did not end");
    char byte = 0;
    // Unread bytes come before an orderly end, so a result of 0 means nothing was pending. One
    // waiting byte gives 1, and the answer is false.
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// The same seed gives the same bytes in every run, and different seeds for the two directions make
// swapped streams show up as a mismatch.
std::string Pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Keeps the fraction: 59.9 ms stays 59.9 and is not cut to a whole number before it is compared
// with the delay.
double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double MsSince(Clock::time_point start) {
    return Ms(Clock::now() - start);
}

// One side of a conversation through the relay: what it sends, then closes; what it receives,
// to the end.
struct TSide {
    // Borrowed: the TFd in the test closes it, and must outlive the conversation.
    int Fd = -1;
    std::string Out;
    std::size_t Sent = 0;
    bool Shut = false;
    std::string In;
    bool Ended = false;

    // A finished direction must no longer be asked for. A socket at its end stays readable, so
    // poll would return at once each time and the loop would spin.
    short Wanted() const { return static_cast<short>((Ended ? 0 : POLLIN) | (Shut ? 0 : POLLOUT)); }
    void Serve(short revents) {
        char piece[65536];
        // poll reports POLLHUP and POLLERR even when not asked for. Both lead to recv, which
        // yields what is left and then the end or the error.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Ended) {
            const ssize_t n = ::recv(Fd, piece, sizeof piece, 0);
            if (n > 0)
                In.append(piece, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                Ended = true;
        }
        if ((revents & POLLOUT) != 0 && !Shut) {
            const ssize_t n = ::send(Fd, Out.data() + Sent, Out.size() - Sent, MSG_NOSIGNAL);
            Sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            // Closes the sending half only, so this side can go on receiving. An empty Out gets
            // here on the first writable turn, since 0 equals its size.
            if (Sent == Out.size()) {
                ::shutdown(Fd, SHUT_WR);
                Shut = true;
            }
        }
    }
};

TSide Speaking(int fd, std::string out) {
    TSide side;
    side.Fd = fd;
    side.Out = std::move(out);
    return side;
}

// Both sides send and receive at once until each has seen the other's end.
void Converse(TSide& a, TSide& b) {
    // One deadline covers the whole exchange and is not renewed by progress.
    const auto deadline = Clock::now() + Patience;
    while (!(a.Ended && b.Ended && a.Shut && b.Shut)) {
        // A failed assertion here returns from Converse only. The test goes on to compare whatever
        // was received.
        ASSERT_LT(Clock::now(), deadline) << "the conversation did not end: " << a.In.size()
                                          << " and " << b.In.size() << " bytes received";
        pollfd fds[2] = {{a.Fd, a.Wanted(), 0}, {b.Fd, b.Wanted(), 0}};
        // The 100 ms limit brings the loop back to the deadline check even when neither socket
        // stirs.
        ASSERT_GE(::poll(fds, 2, 100), 0);
        a.Serve(fds[0].revents);
        b.Serve(fds[1].revents);
    }
}

class LatencyRelayTest : public ::testing::Test {
protected:
    // A relay from a free port to `upstream`, both on 127.0.0.1, in a thread of its own.
    void Start(std::chrono::milliseconds delay, int upstream, std::size_t bufferBytes = 64 * 1024) {
        TRelayOptions options;
        options.Delay = delay;
        options.UpstreamHost = "127.0.0.1";
        options.Ports = {{0, upstream}};
        options.BufferBytes = bufferBytes;
        Relay = std::make_unique<TLatencyRelay>(options);
        ASSERT_EQ(::pipe2(StopPipe, O_CLOEXEC), 0);
        // An exception thrown by Run is kept in the future and comes out of Running.get() in Stop.
        Running = std::async(std::launch::async, [this] { Relay->Run(StopPipe[0]); });
    }
    int Port() const { return Relay->ListeningPort(0); }

    // Can be called twice, by a test and then by TearDown: get() leaves the future invalid, so the
    // second call returns at once. The same check covers a Start that failed before the thread was
    // launched.
    void Stop() {
        if (!Running.valid())
            return;
        const char byte = 0;
        ASSERT_EQ(::write(StopPipe[1], &byte, 1), 1);
        // The destructor of a future from std::async waits for its task, so merely failing the
        // test would hang here. Aborting ends the process instead.
        if (Running.wait_for(Patience) != std::future_status::ready) {
            std::fprintf(stderr, "the relay did not stop when asked\n");
            std::abort();
        }
        Running.get();
        ::close(StopPipe[0]);
        ::close(StopPipe[1]);
    }
    void TearDown() override { Stop(); }

    std::unique_ptr<TLatencyRelay> Relay;
    int StopPipe[2] = {-1, -1};
    // Declared after Relay, so it is destroyed first and its wait for the thread ends before the
    // relay goes away.
    std::future<void> Running;
};

// More than the relay holds per direction, so its bound is reached on the way.
TEST_F(LatencyRelayTest, BytesPassBothWaysUnchangedAndEachCloseFollows) {
    TServer server;
    Start(2ms, server.Port());
    TFd client(ConnectTo(Port()));
    TFd served(server.Accept());

    // 3 << 20 is 3145728 bytes each way, 48 times the 65536 bytes given to the relay by default.
    TSide up = Speaking(client.Get(), Pattern(3 << 20, 1));
    TSide down = Speaking(served.Get(), Pattern(3 << 20, 2));
    Converse(up, down);

    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not megabytes of random
    // bytes.
    EXPECT_TRUE(down.In == up.Out) << "the server received " << down.In.size() << " bytes";
    EXPECT_TRUE(up.In == down.Out) << "the client received " << up.In.size() << " bytes";
}

// Every crossing is held: the connection request, the bytes each way, and the close.
TEST_F(LatencyRelayTest, EachCrossingTakesAtLeastTheDelay) {
    constexpr auto delay = 60ms;
    const double delayMs = Ms(delay);
    TServer server;
    Start(delay, server.Port());

    // Taken before connecting, so the measured time includes the whole crossing and cannot come
    // out shorter than it.
    const auto connected = Clock::now();
    TFd client(ConnectTo(Port()));
    // Sent before the server has accepted anything, so these bytes have to survive the wait for
    // the upstream connection.
    SendAll(client.Get(), "USER pepe\r\n");
    TFd served(server.Accept());
    EXPECT_GE(MsSince(connected), delayMs) << "the server saw the connection too early";
    EXPECT_EQ(Receive(served.Get(), 11), "USER pepe\r\n");

    // The clock restarts for each step, so a late reply cannot hide a command or a close that was
    // not delayed.
    auto sent = Clock::now();
    SendAll(served.Get(), "331 Password required\r\n");
    EXPECT_EQ(Receive(client.Get(), 23), "331 Password required\r\n");
    EXPECT_GE(MsSince(sent), delayMs) << "a reply arrived too early";

    sent = Clock::now();
    SendAll(client.Get(), "PASS x\r\n");
    EXPECT_EQ(Receive(served.Get(), 8), "PASS x\r\n");
    EXPECT_GE(MsSince(sent), delayMs) << "a command arrived too early";

    sent = Clock::now();
    ::shutdown(served.Get(), SHUT_WR);
    EXPECT_TRUE(EndsWithNothing(client.Get()));
    EXPECT_GE(MsSince(sent), delayMs) << "the close arrived too early";
}

TEST_F(LatencyRelayTest, RefusedServerClosesTheClientAfterTheRoundTrip) {
    constexpr auto delay = 40ms;
    const vesk::test::TRefusingPort refusing;
    Start(delay, refusing.Port());

    const auto connected = Clock::now();
    TFd client(ConnectTo(Port()));
    EXPECT_TRUE(EndsWithNothing(client.Get())) << "bytes came from a server that refused";
    // The request takes one delay to reach the server's side and the refusal another to return: 2
    // * 40 = 80 ms at least.
    EXPECT_GE(MsSince(connected), 2 * Ms(delay)) << "the refusal came back too early";
}

TEST_F(LatencyRelayTest, StoppingClosesEveryConnection) {
    TServer server;
    Start(1ms, server.Port());
    TFd client(ConnectTo(Port()));
    // Accepting first makes sure both legs of the connection exist when the relay is stopped.
    TFd served(server.Accept());

    Stop();

    EXPECT_TRUE(EndsWithNothing(client.Get()));
    EXPECT_TRUE(EndsWithNothing(served.Get()));
}

} // namespace
