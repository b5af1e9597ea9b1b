/*
 * Runs a Python FTP server script as a child process for the life of one object. The constructor
 * makes a temporary folder, launches the child, then waits until the port file holds a port and,
 * unless TLS is implicit, until a 220 greeting arrives. If a step after the folder is made fails,
 * the child is stopped and the folder removed before the exception goes on. The child reports back
 * through files in that folder: its port, log, logins or transcript. pid says whether a child is
 * still to be reaped, so the code that reaps it sets pid back to -1.
 */
#include "tests/support/PyFtpServer.h"

#include "tests/support/LoopbackSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vesk::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* Python = "/usr/bin/python3";
constexpr int PyftpdlibMissingExitCode = 3; // agreed with scripts/ftpd.py
// Generous: a loaded two-core machine running sanitizer builds starts python slowly.
constexpr auto StartBound = std::chrono::seconds(60);
// How long Stop() waits after SIGTERM before it turns to SIGKILL.
constexpr auto StopBound = std::chrono::seconds(10);
constexpr auto PollInterval = std::chrono::milliseconds(10);
// Limits how much server output LogTail() puts into an exception message.
constexpr std::size_t LogTailBytes = 2000;

fs::path MakeTempFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs this writable string, which
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "vesk-ftp-server-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

// Tests may leave read-only files or folders behind; make them removable first.
void RemoveTree(const fs::path& root) {
    // Errors are dropped because this runs in the destructor and in the constructor's catch block,
    // where a second exception would end the process or hide the first.
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    // A folder is visited before the iterator opens it, so the rights added in the loop take
    // effect before its contents are read.
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because changing permissions follows them and could alter a folder
        // outside root. Plain files need no change: deleting an entry depends on the rights of its
        // folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(root, ignored);
}

int OpenOrThrow(const fs::path& path, int flags) {
    // The mode counts only when flags contain O_CREAT. With O_CLOEXEC a child that calls exec
    // loses this descriptor, while copies made by dup2 stay open.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    return fd;
}

// Returns 0 when the file is absent, empty or holds no number from 1 to 65535;
// WaitUntilListening() takes that as "not yet" and polls again.
int ReadPortFile(const fs::path& path) {
    std::ifstream in(path);
    int port = 0;
    if (in >> port && port > 0 && port < 65536) {
        return port;
    }
    return 0;
}

// Turns a waitpid status into words: a child that ended through _exit(127) gives "exit code 127",
// one killed by SIGKILL gives "signal 9".
std::string ExitText(int status) {
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

} // namespace

// A constructor that throws gets no destructor call, so the catch block does the same cleanup
// itself.
PyFtpServer::PyFtpServer(PyFtpServerOptions serverOptions) : options(std::move(serverOptions)) {
    base = MakeTempFolder();
    home = base / "home";
    try {
        fs::create_directory(home);
        Launch();
        WaitUntilListening();
        // An implicit TLS server greets only inside TLS.
        if (!options.Implicit)
            WaitForGreeting();
    } catch (...) {
        // The child goes first, so that it cannot write into the folder while it is being removed.
        Stop();
        RemoveTree(base);
        throw;
    }
}

namespace {

PyFtpServerOptions OnHost(std::string host) {
    PyFtpServerOptions options;
    options.Host = std::move(host);
    return options;
}

} // namespace

PyFtpServer::PyFtpServer(std::string host) : PyFtpServer(OnHost(std::move(host))) {}

PyFtpServer::~PyFtpServer() {
    Stop();
    RemoveTree(base);
}

// Builds the whole command line, program name first. The strict script receives only the
// certificate, TlsMax and UnclosedDownload; the other options have no effect in that mode.
std::vector<std::string> PyFtpServer::Arguments() const {
    if (options.Strict) {
        std::vector<std::string> args = {Python,
                                         "-I",
                                         VESK_STRICT_TLS_FTPD_SCRIPT,
                                         "--cert",
                                         options.TlsCertificate.string(),
                                         "--root",
                                         home.string(),
                                         "--port-file",
                                         (base / "port").string(),
                                         "--transcript",
                                         (base / "transcript").string()};
        if (!options.TlsMax.empty())
            args.insert(args.end(), {"--tls-max", options.TlsMax});
        if (!options.UnclosedDownload.empty())
            args.insert(args.end(), {"--unclosed-download", options.UnclosedDownload});
        return args;
    }
    // Port 0 lets the system choose a free port, so servers can run side by side; the number comes
    // back through the port file.
    std::vector<std::string> args = {
        Python,   "-I",         VESK_FTPD_SCRIPT, "--host",      options.Host,
        "--port", "0",          "--root",         home.string(), "--user",
        User,     "--password", Password,         "--port-file", (base / "port").string()};
    if (!options.TlsCertificate.empty())
        args.insert(args.end(), {"--tls-cert", options.TlsCertificate.string()});
    if (options.Implicit)
        args.push_back("--tls-implicit");
    args.insert(args.end(), {"--login-log", (base / "logins").string()});
    if (options.MaxConnectionsPerAddress > 0)
        args.insert(args.end(),
                    {"--max-cons-per-ip", std::to_string(options.MaxConnectionsPerAddress)});
    if (!options.DropOn.empty())
        args.insert(args.end(), {"--drop-on", options.DropOn});
    if (options.IdleTimeoutSeconds > 0)
        args.insert(args.end(), {"--idle-timeout", std::to_string(options.IdleTimeoutSeconds)});
    // The flag is repeated for each word: {"LIST", "STOR"} becomes "--silent-on LIST --silent-on
    // STOR".
    for (const std::string& word : options.SilentOn)
        args.insert(args.end(), {"--silent-on", word});
    if (!options.SilentOn.empty())
        args.insert(args.end(), {"--silent-from", std::to_string(options.SilentFrom), "--silent-to",
                                 std::to_string(options.SilentTo)});
    if (options.DataRate > 0)
        args.insert(args.end(), {"--data-rate", std::to_string(options.DataRate)});
    if (!options.TlsMax.empty())
        args.insert(args.end(), {"--tls-max", options.TlsMax});
    return args;
}

// Counts the lines of the login log afresh on each call; a file that does not exist yet counts as
// 0. Strict mode passes no --login-log.
int PyFtpServer::Logins() const {
    std::ifstream in(base / "logins");
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

std::string PyFtpServer::Transcript() const {
    std::ifstream in(base / "transcript", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PyFtpServer::Launch() {
    // argv points into these strings, so args must stay alive and unchanged until the fork. Both
    // are built beforehand because allocating memory in the child could deadlock on a lock held by
    // another thread.
    const std::vector<std::string> args = Arguments();
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    const int logFd = OpenOrThrow(base / "server.log", O_WRONLY | O_CREAT | O_TRUNC);
    const int nullFd = OpenOrThrow("/dev/null", O_RDONLY);
    // The death signal covers only a parent that dies after prctl. Comparing getppid() with this
    // value catches one that died between fork and prctl.
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls here: the test process may have other threads.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a crashed test
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        ::execv(Python, argv.data());
        ::_exit(127);
    }
    // Saved at once, because the close calls may overwrite errno.
    const int forkError = errno;
    ::close(logFd);
    ::close(nullFd);
    if (pid < 0) {
        throw std::system_error(forkError, std::generic_category(), "fork");
    }
}

// Polls for two outcomes at once, the child's early end and a valid port file, so a script that
// fails to start is reported immediately and not after the full bound.
void PyFtpServer::WaitUntilListening() {
    const auto deadline = Clock::now() + StartBound;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child is reaped and its number may be reused, so Stop() must no longer signal
            // it.
            pid = -1;
            if (WIFEXITED(status) && WEXITSTATUS(status) == PyftpdlibMissingExitCode) {
                throw std::runtime_error("python3-pyftpdlib is missing: install the Debian package "
                                         "python3-pyftpdlib (the tests run it with " +
                                         std::string(Python) + ")");
            }
            throw std::runtime_error("the test FTP server stopped during start-up (" +
                                     ExitText(status) + "): " + LogTail());
        }
        port = ReadPortFile(base / "port");
        if (port != 0) {
            return;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    throw std::runtime_error("the test FTP server did not start listening within 60 s: " +
                             LogTail());
}

void PyFtpServer::WaitForGreeting() const {
    const auto deadline = Clock::now() + StartBound;
    const int family = options.Host.find(':') == std::string::npos ? AF_INET : AF_INET6;
    const int fd = OpenTcpSocket(family);
    const TLoopback address = LoopbackOf(family, port);
    std::string received;
    try {
        ConnectWithin(fd, address.Raw(), address.Length, deadline);
        // TCP may deliver the greeting in pieces, so they are joined up to the first newline. The
        // size limit ends the loop if no newline comes.
        while (received.find('\n') == std::string::npos && received.size() < 4096) {
            if (WaitForFd(fd, POLLIN, deadline) != WaitResult::Ready) {
                throw std::runtime_error("no greeting within 60 s");
            }
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) {
                throw std::runtime_error("connection closed before the greeting");
            }
            // EAGAIN and EINTR are no failures: the loop waits again under the same deadline.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                throw std::system_error(errno, std::generic_category(), "recv");
            }
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            }
        }
    } catch (const std::exception& error) {
        ::close(fd);
        throw std::runtime_error("the test FTP server on port " + std::to_string(port) +
                                 " does not answer: " + error.what() + "; " + LogTail());
    }
    ::close(fd);
    // With start position 0, rfind matches only at the beginning of the text.
    if (received.rfind("220", 0) != 0) {
        throw std::runtime_error("the test FTP server greeted with: " + received);
    }
}

// Can be called repeatedly. The check on pid also matters because kill() with 0 or -1 would signal
// a whole group of processes.
void PyFtpServer::Stop() {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + StopBound;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string PyFtpServer::LogTail() const {
    std::ifstream in(base / "server.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (log.size() > LogTailBytes) {
        // Keeps the end, where the latest output is: of 5000 bytes the first 3000 go.
        log.erase(0, log.size() - LogTailBytes);
    }
    return log.empty() ? std::string("(the server wrote nothing)") : log;
}

} // namespace vesk::test
