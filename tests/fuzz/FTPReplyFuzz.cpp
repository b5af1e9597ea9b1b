// Plays arbitrary bytes as a server's control connection to the engine, cut into pieces of
// varying size as the network would deliver them, and checks the reply lines the engine reads
// and reports: the login's replies and then one reply per command, through the socket base's
// line reads and the engine's continuation rule and bounds.
#include "engine/FTPReply.h"
#include "engine/NMFtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// One loopback listener for the whole run; each input is one connection to it.
int Listener(int& port) {
    static int listenPort = 0;
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        Check(s >= 0 && ::bind(s, raw, length) == 0 && ::listen(s, 4) == 0 &&
              ::getsockname(s, raw, &length) == 0);
        listenPort = ntohs(address.sin_port);
        return s;
    }();
    port = listenPort;
    return fd;
}

// The server's side: takes the engine's connection, then hands over one piece per pump pass
// and finally ends its sending.
struct TServer {
    int Listening = -1;
    int Fd = -1;
    std::string_view Input;
    std::size_t Piece = 1;
    std::size_t Sent = 0;

    void Step() {
        if (Fd < 0) {
            Fd = ::accept4(Listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return;
        }
        if (Sent >= Input.size())
            return;
        const auto piece = Input.substr(Sent, Piece);
        const ssize_t n = ::send(Fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n > 0)
            Sent += static_cast<std::size_t>(n);
        if (Sent >= Input.size())
            ::shutdown(Fd, SHUT_WR);
    }
    ~TServer() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    TServer server;
    int port = 0;
    server.Listening = Listener(port);
    server.Piece = 1 + data[0] % 64;
    server.Input = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string reported;
    bool loggingOut = false;
    {
        TNMFTP ftp;
        ftp.Host = "127.0.0.1";
        ftp.Port = port;
        ftp.UserID = "user";
        ftp.Password = "password";
        ftp.ReportLevel = 1;
        ftp.OnStatus = [&](const std::string& status) {
            // Logging out drops unread input first: from there on the lines no longer follow.
            if (status == "QUIT")
                loggingOut = true;
            if (loggingOut || status.empty() || status.back() != '\n')
                return; // a command line or the engine's own text, not a reply line
            Check(status.find('\n') == status.size() - 1);
            Check(status.size() <= MaxReplyLineBytes + 1);
            reported += status;
        };
        TPowersock::SetMessageHook([&] { server.Step(); });
        try {
            ftp.Connect();
            // Each command reads one whole reply, until the input runs out.
            for (std::size_t i = 0; i <= server.Input.size(); ++i)
                ftp.Transaction("NOOP");
        } catch (const std::exception&) {
            // The input ran out, passed a bound or was refused: the expected ways out.
        }
        ftp.CancelAndClose();
        TPowersock::SetMessageHook({});
    }
    // Reply lines come as the bytes were sent: nothing lost, added or reordered.
    Check(server.Input.substr(0, reported.size()) == reported);
    return 0;
}
