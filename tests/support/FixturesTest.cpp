/*
 * Tries out the two FTP test servers over plain sockets. Socket is the client's end of a
 * connection and keeps bytes that arrive beyond the line asked for; PortListener is the listening
 * end of an active-mode transfer. One parameterised test logs in to PyFtpServer and asks for a
 * file's size. The others write a FakeFtpServer script, start it, play the client on the test's
 * own thread, and wait for the script to end before they judge its failure text.
 */
#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyFtpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

constexpr int IoTimeoutMs = 20000;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A hang-up or error also makes poll return 1, so a closed peer passes here and is noticed by the
// recv that follows. A timeout (0) and a failed poll (-1) both throw.
void WaitReadable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, IoTimeoutMs) != 1) {
        throw std::runtime_error("nothing to read within 20 s");
    }
}

// A bare TCP socket, so these tests depend on nothing but the fixtures themselves.
class Socket {
public:
    // Takes ownership of the descriptor; a negative one stands for none and is not closed.
    explicit Socket(int fd) : fd(fd) {}
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    static Socket ConnectTo(int port) {
        // The descriptor has its owner before connect is tried, so the throw below closes it.
        Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
        const sockaddr_in address = Loopback(port);
        if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
        return socket;
    }

    // ASSERT_EQ needs a function returning void, and on failure it leaves only Write, not the
    // calling test. A short send counts as a failure too.
    void Write(const std::string& bytes) const {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // One reply line without its CRLF; empty once the peer has closed.
    std::string ReadLine() {
        // A CRLF may be split between two reads, and one read may bring several lines. If
        // "220-Welcome" and "220 ready" arrive together, the first call returns the former and
        // leaves the 11 bytes of the latter, CRLF included, for the next.
        while (buffered.find("\r\n") == std::string::npos) {
            if (ReadSome() == 0) {
                return {};
            }
        }
        const auto end = buffered.find("\r\n");
        std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 2);
        return line;
    }

    // Starts with whatever ReadLine left in the buffer, so earlier unread bytes are part of the
    // result.
    std::string ReadToEnd() {
        while (ReadSome() > 0) {
        }
        return std::move(buffered);
    }

    int fd;

private:
    // Private, for ConnectTo's return value. The source gives up its descriptor so that it is
    // closed once; the buffer is not carried over, so a move has to come before the first read.
    Socket(Socket&& other) noexcept : fd(other.fd) { other.fd = -1; }

    ssize_t ReadSome() {
        WaitReadable(fd);
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffered.append(chunk, static_cast<std::size_t>(n));
        }
        return n;
    }

    std::string buffered;
};

// What an active-mode client does for one transfer: listen, announce it with PORT, accept.
class PortListener {
public:
    // Port 0 lets the system choose a free port, which getsockname can tell only after bind. The
    // socket is listening before PortLine can announce it, so the server may connect at once.
    PortListener() : listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener.fd, raw, length) || ::listen(listener.fd, 1) ||
            ::getsockname(listener.fd, raw, &length)) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
    }

    // PORT carries the port as its high and low byte: 50000 becomes 195,80, since 195 * 256 + 80 =
    // 50000.
    std::string PortLine() const {
        return "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
               "\r\n";
    }

    // Hands out a bare descriptor that the caller has to own, as the tests do by wrapping it in a
    // Socket.
    int Accept() const {
        WaitReadable(listener.fd);
        return ::accept(listener.fd, nullptr, nullptr);
    }

private:
    Socket listener;
    int port = 0;
};

// The server records lines on its own thread, so a line just written may not be there yet. On a
// timeout the lines so far are returned, and the caller's comparison shows what is absent.
std::vector<std::string> WaitForLines(const FakeFtpServer& server, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.Lines().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return server.Lines();
}

struct LoginCase {
    const char* name;
    std::string user;
    std::string password;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case with it instead of
// dumping the struct's bytes.
void PrintTo(const LoginCase& login, std::ostream* out) {
    *out << login.name;
}

// Suite names carry "support" so `ctest -R support` picks these tests out of the whole tree.
class support_PyFtpServer : public testing::TestWithParam<LoginCase> {};

TEST_P(support_PyFtpServer, GreetsWith220AndServesItsHomeToTheUser) {
    PyFtpServer server;
    // The temporary stream is closed at the end of the statement, so all 5 bytes are written
    // before SIZE asks for them.
    std::ofstream(server.Home() / "hello.txt") << "hello";

    Socket control = Socket::ConnectTo(server.Port());
    // The space matters: "220-" would open a multi-line reply.
    EXPECT_EQ(control.ReadLine().substr(0, 4), "220 ");
    control.Write("USER " + GetParam().user + "\r\n");
    EXPECT_EQ(control.ReadLine().substr(0, 4), "331 ");
    control.Write("PASS " + GetParam().password + "\r\n");
    EXPECT_EQ(control.ReadLine().substr(0, 4), "230 ");
    control.Write("TYPE I\r\n");
    EXPECT_EQ(control.ReadLine().substr(0, 4), "200 ");
    control.Write("SIZE hello.txt\r\n");
    EXPECT_EQ(control.ReadLine(), "213 5");
}

INSTANTIATE_TEST_SUITE_P(Logins, support_PyFtpServer,
                         testing::Values(LoginCase{"NamedUser", PyFtpServer::User,
                                                   PyFtpServer::Password},
                                         LoginCase{"Anonymous", "anonymous", "guest@example.com"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(support_FakeFtpServer, PlaysItsScriptAndRecordsEveryClientLine) {
    FakeFtpServer server;
    server.Send("220-Welcome\r\n220 ready\r\n")
        .Expect("USER ")
        .SendPieces({"33", "1 password", " please\r\n"})
        .Expect("PASS ")
        .Send("230 in\r\n");
    server.Start();

    Socket control = Socket::ConnectTo(server.Port());
    EXPECT_EQ(control.ReadLine(), "220-Welcome");
    EXPECT_EQ(control.ReadLine(), "220 ready");
    control.Write("USER bob\r\n");
    // The three pieces sent for this reply must come out as one line.
    EXPECT_EQ(control.ReadLine(), "331 password please");
    control.Write("PASS pw\r\n");
    EXPECT_EQ(control.ReadLine(), "230 in");
    ASSERT_TRUE(server.WaitDone());
    // Sent after the script has ended, to see that lines are still recorded.
    control.Write("QUIT\r\n");

    EXPECT_EQ(WaitForLines(server, 3), (std::vector<std::string>{"USER bob", "PASS pw", "QUIT"}));
    EXPECT_EQ(server.Failure(), "");
}

TEST(support_FakeFtpServer, AnUnexpectedLineFailsTheScriptAndClosesTheConnection) {
    FakeFtpServer server;
    server.Send("220 ready\r\n").Expect("USER ").Send("331 more\r\n");
    server.Start();

    Socket control = Socket::ConnectTo(server.Port());
    EXPECT_EQ(control.ReadLine(), "220 ready");
    control.Write("PASS pw\r\n");
    // Empty means that the connection was closed and that the step after the failed Expect, "331
    // more", was not played.
    EXPECT_EQ(control.ReadToEnd(), "");
    ASSERT_TRUE(server.WaitDone());
    EXPECT_NE(server.Failure().find("step 2 of 3"), std::string::npos) << server.Failure();
    EXPECT_NE(server.Failure().find("got \"PASS pw\""), std::string::npos) << server.Failure();
}

TEST(support_FakeFtpServer, DataConnectionsReachTheClientsPortInBothDirections) {
    // Far more than one read of 4096 bytes can take: at least 25 reads are needed.
    const std::string download(100000, 'd');
    FakeFtpServer server;
    server.Expect("PORT ").Send("200 ok\r\n").Expect("RETR ").DataSend(download);
    server.Expect("PORT ").Send("200 ok\r\n").Expect("STOR ").DataReceive();
    server.Send("226 done\r\n");
    server.Start();
    Socket control = Socket::ConnectTo(server.Port());

    PortListener forRetrieve;
    control.Write(forRetrieve.PortLine());
    EXPECT_EQ(control.ReadLine(), "200 ok");
    control.Write("RETR big.bin\r\n");
    EXPECT_EQ(Socket(forRetrieve.Accept()).ReadToEnd(), download);

    PortListener forStore;
    // Another port than the first, whose listener is still open, so the server has to follow the
    // latest PORT line.
    control.Write(forStore.PortLine());
    EXPECT_EQ(control.ReadLine(), "200 ok");
    control.Write("STOR up.txt\r\n");
    // The temporary Socket closes at the end of this statement, and that end of data is what lets
    // DataReceive finish and the 226 follow.
    Socket(forStore.Accept()).Write("uploaded\r\nbytes");
    EXPECT_EQ(control.ReadLine(), "226 done");

    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(server.DataReceived(), "uploaded\r\nbytes");
}

} // namespace
} // namespace vesk::test
