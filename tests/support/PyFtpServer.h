#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace vesk::test {

// A real FTP server for tests: pyftpdlib run by the system's python3, on a free loopback port
// (127.0.0.1, or ::1 when asked), serving a fresh temporary folder. One instance per test; the
// destructor stops it. The server is killed when the thread that created it ends, so a crashed test
// leaves nothing behind.
class PyFtpServer {
public:
    // Throws std::runtime_error when pyftpdlib is missing or the server never answers.
    explicit PyFtpServer(std::string host = "127.0.0.1");
    ~PyFtpServer();

    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    int Port() const { return port; }
    const std::string& Host() const { return host; }
    // The folder served as the root for both the named user and anonymous logins.
    const std::filesystem::path& Home() const { return home; }

    // Full rights. Anonymous logins may read and write as well.
    static constexpr const char* User = "tester";
    static constexpr const char* Password = "secret";

private:
    void Launch();
    void WaitUntilListening();
    void WaitForGreeting() const;
    void Stop();
    std::string LogTail() const;

    std::filesystem::path base; // holds the served home, the port file and the server's log
    std::filesystem::path home;
    std::string host;
    pid_t pid = -1;
    int port = 0;
};

} // namespace vesk::test
