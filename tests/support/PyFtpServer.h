#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vesk::test {

// How a PyFtpServer speaks; the default is plain FTP.
struct PyFtpServerOptions {
    std::string Host = "127.0.0.1"; // or "::1" (pyftpdlib only)
    // PEM file with certificate and key: explicit TLS, required for the login and for data.
    std::filesystem::path TlsCertificate;
    bool Implicit = false; // TLS from the first byte instead
    std::string TlsMax;    // "1.2" or "1.3" (the default: both)
    // The strict fixture tests/support/tls_ftpd.py instead of pyftpdlib: explicit TLS only,
    // refuses data connections that do not resume the session, and keeps a Transcript().
    bool Strict = false;
    std::string UnclosedDownload; // strict: downloads end without TLS close, with this reply
    // pyftpdlib only.
    int MaxConnectionsPerAddress = 0; // further connections get "421"; 0: no limit
    std::string DropOn;         // the session that first transfers a file of this name is closed
    int IdleTimeoutSeconds = 0; // a session idle this long is closed with "421"; 0: 300 s
    // A server that stops answering: commands of these words get no reply (the session stays
    // open), in the sessions from SilentFrom to SilentTo (counted from 1 in the order they
    // connect; SilentTo 0: no last).
    std::vector<std::string> SilentOn;
    int SilentFrom = 1;
    int SilentTo = 0;
    int DataRate = 0; // bytes a second on each data connection; 0: no limit
};

// A real FTP server for tests: pyftpdlib run by the system's python3, on a free loopback port
// (127.0.0.1, or ::1 when asked), serving a fresh temporary folder. One instance per test; the
// destructor stops it. The server is killed when the thread that created it ends, so a crashed test
// leaves nothing behind.
class PyFtpServer {
public:
    // Throws std::runtime_error when pyftpdlib is missing or the server never answers.
    explicit PyFtpServer(PyFtpServerOptions options = {});
    explicit PyFtpServer(std::string host);
    ~PyFtpServer();

    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    int Port() const { return port; }
    const std::string& Host() const { return options.Host; }
    // The folder served as the root for both the named user and anonymous logins.
    const std::filesystem::path& Home() const { return home; }
    // The strict fixture's record: commands received (password masked), "DATA <version>
    // resumed|new" per data connection, "UPLOAD-TLS-CLOSE yes|no" per upload.
    std::string Transcript() const;
    // The logins so far (pyftpdlib), one per session.
    int Logins() const;

    // Full rights. Anonymous logins may read and write as well.
    static constexpr const char* User = "tester";
    static constexpr const char* Password = "secret";

private:
    void Launch();
    std::vector<std::string> Arguments() const;
    void WaitUntilListening();
    void WaitForGreeting() const;
    void Stop();
    std::string LogTail() const;

    PyFtpServerOptions options;
    std::filesystem::path base; // holds the served home, the port file and the server's log
    std::filesystem::path home;
    pid_t pid = -1;
    int port = 0;
};

} // namespace vesk::test
