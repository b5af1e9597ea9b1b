/*
 * Plays a scripted FTP server on loopback for client tests. The test chains step methods, which
 * only store closures, then calls Start(), and a worker thread accepts the client and runs the
 * steps in order until the end or the first exception. Control input is collected in pending,
 * split into lines, kept for Lines() and queued in unread for Expect steps. Results reach the
 * test's thread under the mutex, and WaitDone() tells when they are final enough to judge. Steps
 * and passive ports must be set up before Start(). A byte in the wake pipe breaks the worker's
 * waits, so the destructor can join it.
 */
#include "tests/support/FakeFtpServer.h"

#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vesk::test {

namespace {

// A client that goes quiet for this long has failed the script; nothing waits longer.
constexpr auto WaitBound = std::chrono::seconds(20);
// Applied between pieces only: three pieces take at least 40 ms.
constexpr auto PiecePause = std::chrono::milliseconds(20);
// 1 MiB. The error texts spell out this limit, the data limit and the 20 s wait, so they have to
// change along with the constants.
constexpr std::size_t MaxUnfinishedLine = 1 << 20;
constexpr std::size_t MaxDataReceived = std::size_t{256} << 20;
// Buffers of this size live on the worker's stack.
constexpr std::size_t ReadChunk = 64 * 1024;

// Shows control characters, so a message tells "PASS x\r" from "PASS x".
std::string Quoted(const std::string& text) {
    // Counts input bytes, not output characters, so escaped text may come out longer than 200.
    constexpr std::size_t shown = 200;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and would print as more
        // than two hex digits. Byte 0x1b becomes \x1b.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > shown) {
        out += "...";
    }
    return out + "\"";
}

// Expects command to be four capital letters and matches the line in either case, so "port
// 127,0,0,1,4,1" is a PORT line. The space is required, which guarantees the parsers below that
// substr(5) is within range.
bool IsCommand(const std::string& line, const char* command) {
    if (line.size() < 5 || line[4] != ' ') {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != command[i]) {
            return false;
        }
    }
    return true;
}

bool IsPortLine(const std::string& line) {
    return IsCommand(line, "PORT") || IsCommand(line, "EPRT");
}

// "PORT h1,h2,h3,h4,p1,p2" to an address; only loopback hosts, so a test never reaches out.
sockaddr_in ParsePortLine(const std::string& line) {
    std::istringstream in(line.substr(5));
    int parts[6];
    for (int i = 0; i < 6; ++i) {
        // Preset to a comma because the sixth number has no separator to read; the check below
        // then passes for it.
        char comma = ',';
        if (!(in >> parts[i]) || parts[i] < 0 || parts[i] > 255 || (i < 5 && !(in >> comma)) ||
            comma != ',') {
            throw std::runtime_error("cannot read the address of " + Quoted(line));
        }
    }
    // Besides keeping the connection local, this keeps the shift by 24 below within a signed int.
    if (parts[0] != 127) {
        throw std::runtime_error("refusing a data connection outside 127.0.0.0/8: " + Quoted(line));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr =
        htonl(static_cast<uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]));
    // The port is high byte, then low byte: 200,10 gives 200 * 256 + 10 = 51210.
    address.sin_port = htons(static_cast<uint16_t>(parts[4] << 8 | parts[5]));
    return address;
}

// "EPRT |1|127.0.0.1|port|" or "EPRT |2|::1|port|"; loopback only.
TLoopback ParseEprtLine(const std::string& line) {
    const std::string text = line.substr(5);
    const char d = text.empty() ? '|' : text[0];
    std::vector<std::string> fields;
    std::size_t start = 1;
    for (std::size_t end = text.find(d, start); end != std::string::npos;
         end = text.find(d, start)) {
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // start equals the text size only if the last character was a delimiter. At most five digits,
    // so stoi sees no more than 99999 and cannot overflow; the range check follows.
    const bool shaped = fields.size() == 3 && start == text.size() && !fields[2].empty() &&
                        fields[2].size() <= 5 &&
                        fields[2].find_first_not_of("0123456789") == std::string::npos;
    const int port = shaped ? std::stoi(fields[2]) : 0;
    if (!shaped || port < 1 || port > 65535) {
        throw std::runtime_error("cannot read the address of " + Quoted(line));
    }
    if ((fields[0] == "1" && fields[1].rfind("127.", 0) == 0) ||
        (fields[0] == "2" && fields[1] == "::1")) {
        TLoopback address = LoopbackOf(fields[0] == "2" ? AF_INET6 : AF_INET, port);
        if (fields[0] == "1") {
            ::inet_pton(AF_INET, fields[1].c_str(),
                        &reinterpret_cast<sockaddr_in*>(&address.Storage)->sin_addr);
        }
        return address;
    }
    throw std::runtime_error("refusing a data connection outside loopback: " + Quoted(line));
}

// Thrown by a wait that the wake pipe interrupted, to unwind the running step. Being a
// runtime_error, it is caught in Run() like other failures and ends up in Failure().
struct ScriptStopped : std::runtime_error {
    ScriptStopped() : std::runtime_error("stopped before the script finished") {}
};

} // namespace

FakeFtpServer::FakeFtpServer(int family) : family(family) {
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    // A constructor that throws gets no destructor call, so the descriptors opened so far are
    // closed by hand.
    try {
        listenFd = OpenTcpSocket(family);
        const int on = 1;
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Port 0 lets the system pick a free one, and getsockname reads it back. Since listening
        // begins here, a client may connect before Start() and wait in the queue.
        TLoopback address = LoopbackOf(family, 0);
        if (::bind(listenFd, address.Raw(), address.Length) != 0 || ::listen(listenFd, 4) != 0 ||
            ::getsockname(listenFd, address.Raw(), &address.Length) != 0) {
            throw std::system_error(errno, std::generic_category(), "fake FTP server listen");
        }
        port = address.Port();
    } catch (...) {
        CloseFd(listenFd);
        CloseFd(wakeFds[0]);
        CloseFd(wakeFds[1]);
        throw;
    }
}

FakeFtpServer::~FakeFtpServer() {
    // The byte is never read, so every later wait of the worker returns at once.
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(wakeFds[1], &wake, 1);
    // The worker uses the descriptors closed below, so it has to finish first. It is not joinable
    // if Start() was never called.
    if (worker.joinable()) {
        worker.join();
    }
    CloseFd(dataFd);
    CloseFd(controlFd);
    CloseFd(listenFd);
    CloseFd(fillerFd);
    CloseFd(passiveFd);
    CloseFd(wakeFds[0]);
    CloseFd(wakeFds[1]);
}

FakeFtpServer& FakeFtpServer::Add(std::string description, Step step) {
    // A joinable worker marks the script as started. Run() walks the vector without a lock, so it
    // must not grow from then on.
    if (worker.joinable()) {
        throw std::logic_error("FakeFtpServer: steps must be added before Start()");
    }
    steps.emplace_back(std::move(description), std::move(step));
    return *this;
}

FakeFtpServer& FakeFtpServer::Send(std::string bytes) {
    // The bytes are captured by copy because the step runs after this call has returned.
    // RequireControl() is evaluated inside the step, as no client is connected while the script is
    // being written.
    return Add("Send " + Quoted(bytes), [this, bytes] { WriteAll(RequireControl(), bytes); });
}

FakeFtpServer& FakeFtpServer::SendPieces(std::vector<std::string> pieces) {
    std::string description = "SendPieces";
    for (const auto& piece : pieces) {
        description += ' ';
        description += Quoted(piece);
    }
    return Add(description, [this, pieces] {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                Pause(PiecePause);
            }
            WriteAll(RequireControl(), pieces[i]);
        }
    });
}

// Not a step: the reply is sent whenever a FEAT line is read, wherever the script stands. Set it
// before Start(), since the worker reads it without a lock.
FakeFtpServer& FakeFtpServer::Features(std::string reply) {
    featuresReply = std::move(reply);
    return *this;
}

// Takes the oldest unread line and checks only its start; an empty prefix accepts any line.
FakeFtpServer& FakeFtpServer::Expect(std::string prefix) {
    return Add("Expect " + Quoted(prefix), [this, prefix] {
        const std::string line = ReadLine();
        if (line.rfind(prefix, 0) != 0) {
            throw std::runtime_error("expected a line starting with " + Quoted(prefix) + ", got " +
                                     Quoted(line));
        }
    });
}

// Waits for bytes still in the socket; input already read into pending or unread does not count.
// What arrives is taken off the connection and dropped, so it shows up neither in Lines() nor in a
// later Expect.
FakeFtpServer& FakeFtpServer::ExpectClientBytes() {
    return Add("ExpectClientBytes", [this] {
        switch (WaitForFd(RequireControl(), POLLIN, Clock::now() + WaitBound, wakeFds[0])) {
        case WaitResult::TimedOut:
            throw std::runtime_error("the client sent nothing within 20 s");
        case WaitResult::Woken:
            throw ScriptStopped();
        case WaitResult::Ready:
            break;
        }
        char buffer[ReadChunk];
        if (::recv(controlFd, buffer, sizeof buffer, 0) <= 0)
            throw std::runtime_error("the client closed the control connection");
    });
}

FakeFtpServer& FakeFtpServer::Delay(std::chrono::milliseconds ms) {
    return Add("Delay " + std::to_string(ms.count()) + " ms", [this, ms] { Pause(ms); });
}

FakeFtpServer& FakeFtpServer::CloseControl() {
    return Add("CloseControl", [this] {
        // Bytes left unread would turn the close into a reset; record them and close cleanly.
        ReadAvailable();
        // ReadAvailable() may already have closed it at end of stream; closing again then does
        // nothing.
        CloseFd(controlFd);
    });
}

FakeFtpServer& FakeFtpServer::ExpectControlClose(bool quiet) {
    return Add(quiet ? "ExpectControlClose" : "ExpectControlClose (ignoring input)",
               [this, quiet] { AwaitControlClose(quiet); });
}

FakeFtpServer& FakeFtpServer::AcceptNextControl() {
    // Counted while the script is written, so AcceptControl() knows whether to keep listening. A
    // count of 1 keeps the listener open after the first client; this step lowers it to 0 and the
    // next accept closes the listener.
    ++acceptsLeft;
    return Add("AcceptNextControl", [this] {
        --acceptsLeft;
        if (controlFd >= 0) {
            ReadAvailable();
            CloseFd(controlFd);
        }
        // Half a line from the old connection must not be joined to the first line of the new one.
        // Complete lines stay in unread.
        pending.clear();
        AcceptControl();
    });
}

FakeFtpServer& FakeFtpServer::DataConnect() {
    return Add("DataConnect", [this] { ConnectData(); });
}

FakeFtpServer& FakeFtpServer::DataWrite(std::string bytes) {
    return Add("DataWrite " + Quoted(bytes), [this, bytes] { WriteAll(RequireData(), bytes); });
}

FakeFtpServer& FakeFtpServer::DataClose() {
    return Add("DataClose", [this] { CloseData(false); });
}

FakeFtpServer& FakeFtpServer::DataReset() {
    return Add("DataReset", [this] { CloseData(true); });
}

FakeFtpServer& FakeFtpServer::DataReceiveAll() {
    return Add("DataReceiveAll", [this] { ReceiveData(); });
}

// Like DataReceiveAll, but a reset by the client also counts as the end, for transfers the client
// breaks off.
FakeFtpServer& FakeFtpServer::DataAwaitEnd() {
    return Add("DataAwaitEnd", [this] { ReceiveData(true); });
}

FakeFtpServer& FakeFtpServer::DataSend(std::string bytes) {
    // Adds three separate steps, so step numbers in a failure message count each of them.
    return DataConnect().DataWrite(std::move(bytes)).DataClose();
}

FakeFtpServer& FakeFtpServer::DataReceive() {
    return DataConnect().DataReceiveAll();
}

// Acts at once instead of adding a step, so the test can put the returned port into a scripted
// reply. A second call replaces the earlier port.
int FakeFtpServer::OpenPassivePort(bool acceptQueueFull) {
    if (worker.joinable()) {
        throw std::logic_error("FakeFtpServer: passive ports must be opened before Start()");
    }
    CloseFd(fillerFd);
    CloseFd(passiveFd);
    passiveFd = OpenTcpSocket(family);
    TLoopback address = LoopbackOf(family, 0);
    // A backlog of 0 queues one connection; the filler takes that place.
    if (::bind(passiveFd, address.Raw(), address.Length) != 0 ||
        ::listen(passiveFd, acceptQueueFull ? 0 : 1) != 0 ||
        ::getsockname(passiveFd, address.Raw(), &address.Length) != 0) {
        throw std::system_error(errno, std::generic_category(), "fake FTP server passive port");
    }
    if (acceptQueueFull) {
        fillerFd = OpenTcpSocket(family);
        // Connecting before the port is returned makes sure the filler, not the client, takes the
        // queue place. A further connect is then left waiting.
        ConnectWithin(fillerFd, address.Raw(), address.Length, Clock::now() + WaitBound);
    }
    return address.Port();
}

FakeFtpServer& FakeFtpServer::DataAccept() {
    return Add("DataAccept", [this] { AcceptData(); });
}

void FakeFtpServer::Start() {
    if (worker.joinable()) {
        throw std::logic_error("FakeFtpServer: Start() called twice");
    }
    worker = std::thread([this] { Run(); });
}

bool FakeFtpServer::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // The predicate makes this return at once if the script is already over. True means finished,
    // not successful, so Failure() still has to be checked.
    return doneChanged.wait_for(lock, timeout, [this] { return done; });
}

std::vector<std::string> FakeFtpServer::Lines() const {
    // Returns a copy under the lock, because the worker goes on recording lines after the script
    // is done.
    std::lock_guard lock(mutex);
    return lines;
}

std::string FakeFtpServer::DataReceived() const {
    std::lock_guard lock(mutex);
    return dataReceived;
}

// Empty on success but also while the script is running, so it tells something only after
// WaitDone() has returned true.
std::string FakeFtpServer::Failure() const {
    std::lock_guard lock(mutex);
    return failure;
}

void FakeFtpServer::Run() {
    std::string failed;
    // Declared outside the try block so the handler can name the step. If the third of five
    // throws, current is 2 and the message starts "step 3 of 5". A failed first accept is reported
    // under step 1, or without a step if the script is empty.
    std::size_t current = 0;
    try {
        AcceptControl();
        for (; current < steps.size(); ++current) {
            steps[current].second();
        }
    } catch (const std::exception& error) {
        failed = current < steps.size()
                     ? "step " + std::to_string(current + 1) + " of " +
                           std::to_string(steps.size()) + " (" + steps[current].first + "): "
                     : std::string();
        failed += error.what();
        // A client waiting for a reply that will never come sees the failure at once.
        CloseFd(dataFd);
        CloseFd(controlFd);
    }
    {
        // Both are set under one lock, so whoever sees done also sees the matching failure text.
        std::lock_guard lock(mutex);
        failure = failed;
        done = true;
    }
    doneChanged.notify_all();
    // Keeps reading so that lines sent after the last step are still recorded. After a failure the
    // connection is already closed and this returns at once.
    DrainControl();
}

void FakeFtpServer::AcceptControl() {
    switch (WaitForFd(listenFd, POLLIN, Clock::now() + WaitBound, wakeFds[0])) {
    case WaitResult::TimedOut:
        throw std::runtime_error("no client connected within 20 s");
    case WaitResult::Woken:
        throw ScriptStopped();
    case WaitResult::Ready:
        break;
    }
    // ReadAvailable() reads until the socket has nothing more, which would block for good on a
    // blocking socket.
    controlFd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (controlFd < 0) {
        throw std::system_error(errno, std::generic_category(), "accept");
    }
    // Each write leaves as its own segment, so split replies really arrive split.
    const int on = 1;
    ::setsockopt(controlFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Only the connections the script takes are played; later ones are refused.
    if (acceptsLeft == 0)
        CloseFd(listenFd);
}

// Runs until the client closes or the server is destroyed.
void FakeFtpServer::DrainControl() {
    try {
        while (controlFd >= 0) {
            // No deadline here: only input, a close by the client or the wake pipe ends the wait.
            const auto ready = WaitForFd(controlFd, POLLIN, Clock::time_point::max(), wakeFds[0]);
            if (ready != WaitResult::Ready || !ReadAvailable()) {
                return;
            }
        }
    } catch (const std::exception&) {
        CloseFd(controlFd); // the script is over; there is no one left to tell
    }
}

// Returns true while the connection is open, even if nothing arrived, and false once it is closed.
// Lines received before the close are still in unread, so callers look there before treating false
// as a failure.
bool FakeFtpServer::ReadAvailable() {
    if (controlFd < 0) {
        return false;
    }
    char buffer[ReadChunk];
    for (;;) {
        const ssize_t n = ReceiveSome(controlFd, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            RecordCompleteLines();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return true;
        }
        CloseFd(controlFd); // end of stream or a broken connection
        return false;
    }
}

void FakeFtpServer::RecordCompleteLines() {
    // Pending "USER x\r\nPA" yields the line "USER x" and leaves "PA" for the next read.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Strips a single CR; an extra one stays in the line, where Quoted() makes it visible.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The latest address wins and is kept until another replaces it, so several data
        // connections can use the same line.
        if (IsPortLine(line)) {
            lastPort = line;
        }
        // The match is exact, so "feat" goes to the script like other lines. An answered FEAT
        // stays out of unread, so no Expect has to allow for it, but Lines() still shows it.
        const bool answered = line == "FEAT" && !featuresReply.empty();
        if (!answered) {
            unread.push_back(line);
        }
        {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        if (answered) {
            // Sent after the lock is released: the write can wait up to 20 s, and Lines() or
            // WaitDone() would be held up meanwhile.
            WriteAll(RequireControl(), featuresReply);
        }
    }
    // Checked after the complete lines are removed, so only the unfinished rest counts.
    if (pending.size() > MaxUnfinishedLine) {
        throw std::runtime_error("the client sent more than 1 MiB without a line end");
    }
}

std::string FakeFtpServer::ReadLine() {
    // Queued lines are served before the socket is touched, so a client that sent several at once
    // satisfies several Expect steps.
    while (unread.empty()) {
        switch (WaitForFd(RequireControl(), POLLIN, Clock::now() + WaitBound, wakeFds[0])) {
        case WaitResult::TimedOut:
            throw std::runtime_error("the client sent no line within 20 s");
        case WaitResult::Woken:
            throw ScriptStopped();
        case WaitResult::Ready:
            break;
        }
        // A client may send its last line and close right away; that line is still handed out, and
        // only an empty queue is an error.
        if (!ReadAvailable() && unread.empty()) {
            throw std::runtime_error("the client closed the control connection");
        }
    }
    std::string line = std::move(unread.front());
    unread.pop_front();
    return line;
}

void FakeFtpServer::WriteAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = SendSome(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        }
        // Reached when the socket takes nothing for now or the call was interrupted. The 20 s
        // start anew with each wait, so they limit a stall and not the whole transfer.
        switch (WaitForFd(fd, POLLOUT, Clock::now() + WaitBound, wakeFds[0])) {
        case WaitResult::TimedOut:
            throw std::runtime_error("the client read nothing for 20 s");
        case WaitResult::Woken:
            throw ScriptStopped();
        case WaitResult::Ready:
            break;
        }
    }
}

// The client's lines are still taken while the script pauses, so a "FEAT" sent meanwhile gets
// its answer.
void FakeFtpServer::Pause(std::chrono::milliseconds ms) {
    const auto deadline = Clock::now() + ms;
    while (Clock::now() < deadline) {
        // The wake pipe comes first so that the control entry can be left out by passing a count
        // of 1 once that connection is closed.
        pollfd fds[2] = {{wakeFds[0], POLLIN, 0}, {controlFd, POLLIN, 0}};
        // Rounded up: with 0.4 ms left, rounding down would poll with 0 and spin until the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(fds, controlFd >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            throw ScriptStopped();
        }
        // If the client has closed, this sets controlFd to -1 and the rest of the pause waits on
        // the wake pipe alone.
        ReadAvailable();
    }
}

void FakeFtpServer::ConnectData() {
    ReadAvailable(); // a PORT line may have arrived without an Expect for it
    if (lastPort.empty()) {
        throw std::runtime_error("the client has sent no PORT or EPRT line");
    }
    TLoopback address;
    if (IsCommand(lastPort, "EPRT")) {
        address = ParseEprtLine(lastPort);
    } else {
        const sockaddr_in v4 = ParsePortLine(lastPort);
        // Copied into the general storage so the connect below serves both address families.
        std::memcpy(&address.Storage, &v4, sizeof v4);
        address.Length = sizeof v4;
    }
    ForgetDataTls();
    CloseFd(dataFd);
    // The family comes from the client's line, not from the server's own family.
    dataFd = OpenTcpSocket(address.Storage.ss_family);
    ConnectWithin(dataFd, address.Raw(), address.Length, Clock::now() + WaitBound, wakeFds[0]);
}

// The passive port stays open afterwards, so further DataAccept steps can take one connection
// each.
void FakeFtpServer::AcceptData() {
    if (passiveFd < 0) {
        throw std::runtime_error("no passive port is open");
    }
    switch (WaitForFd(passiveFd, POLLIN, Clock::now() + WaitBound, wakeFds[0])) {
    case WaitResult::TimedOut:
        throw std::runtime_error("the client opened no data connection within 20 s");
    case WaitResult::Woken:
        throw ScriptStopped();
    case WaitResult::Ready:
        break;
    }
    ForgetDataTls();
    CloseFd(dataFd);
    dataFd = ::accept4(passiveFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (dataFd < 0) {
        throw std::system_error(errno, std::generic_category(), "accept data connection");
    }
}

// Appends to what earlier transfers left: "AB" followed by "CD" reads as "ABCD" in DataReceived().
// The connection is closed at the end of the stream.
void FakeFtpServer::ReceiveData(bool resetEnds) {
    const int fd = RequireData();
    char buffer[ReadChunk];
    for (;;) {
        const ssize_t n = ReceiveSome(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && resetEnds && errno == ECONNRESET)) {
            break;
        }
        if (n > 0) {
            // Locked per chunk, never during a wait. If the limit check throws, unwinding releases
            // the mutex before Run() locks it to store the failure.
            std::lock_guard lock(mutex);
            if (dataReceived.size() + static_cast<std::size_t>(n) > MaxDataReceived) {
                throw std::runtime_error("the client sent more than 256 MiB of data");
            }
            dataReceived.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw std::runtime_error(std::string("data read failed: ") + std::strerror(errno));
        }
        switch (WaitForFd(fd, POLLIN, Clock::now() + WaitBound, wakeFds[0])) {
        case WaitResult::TimedOut:
            throw std::runtime_error("the client sent no data for 20 s");
        case WaitResult::Woken:
            throw ScriptStopped();
        case WaitResult::Ready:
            break;
        }
    }
    CloseFd(dataFd);
}

void FakeFtpServer::CloseData(bool reset) {
    RequireData();
    if (reset) {
        // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
        // orderly end.
        const linger abort{1, 0};
        ::setsockopt(dataFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ForgetDataTls();
    CloseFd(dataFd);
}

void FakeFtpServer::AwaitControlClose(bool quiet) {
    const int fd = RequireControl();
    // Input left over from earlier steps also breaks the silence, whether complete lines or part
    // of one.
    if (quiet && (!unread.empty() || !pending.empty())) {
        throw std::runtime_error("the client sent " + Quoted(pending) + " instead of closing");
    }
    char buffer[ReadChunk];
    for (;;) {
        // Reads past pending, so bytes ignored here do not appear in Lines() and a FEAT among them
        // gets no answer.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            CloseFd(controlFd);
            return;
        }
        if (n > 0 && quiet) {
            throw std::runtime_error("the client sent " +
                                     Quoted(std::string(buffer, static_cast<std::size_t>(n))) +
                                     " instead of closing");
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw std::runtime_error(std::string("control read failed: ") + std::strerror(errno));
        }
        // Ignored input is read until the socket is empty, and only then does the next wait begin.
        if (n > 0) {
            continue;
        }
        switch (WaitForFd(fd, POLLIN, Clock::now() + WaitBound, wakeFds[0])) {
        case WaitResult::TimedOut:
            throw std::runtime_error("the client kept the control connection open for 20 s");
        case WaitResult::Woken:
            throw ScriptStopped();
        case WaitResult::Ready:
            break;
        }
    }
}

// Turns a closed connection into a clear script failure before a step uses descriptor -1.
int FakeFtpServer::RequireControl() const {
    if (controlFd < 0) {
        throw std::runtime_error("the control connection is closed");
    }
    return controlFd;
}

int FakeFtpServer::RequireData() const {
    if (dataFd < 0) {
        throw std::runtime_error("no data connection is open");
    }
    return dataFd;
}

// Takes the descriptor by reference and sets it to -1, so closing twice is harmless and cannot hit
// a number the system has reused. RequireControl() and RequireData() rely on that value.
void FakeFtpServer::CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace vesk::test
