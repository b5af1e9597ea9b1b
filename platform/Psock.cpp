/*
 * Runs a stream socket on a non-blocking descriptor while giving callers blocking-style calls.
 * FMode holds the state: a blocking call pumps until Service, called with poll results, has moved
 * FMode or stored an error in FPendingError. PollEvents says what to wait for and Service acts on
 * what came. Errors found while servicing are stored and raised later from the caller's own call.
 * Handlers run in the middle of these steps and may close or destroy the object, so state is set
 * before they are called.
 */
#include "platform/Psock.h"

#include "platform/PsockAddress.h"
#include "platform/PsockLimits.h"
#include "platform/PsockPump.h"
#include "platform/PsockTls.h"
#include "platform/ReplyNumber.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::vector<std::string> SocketLayerInfo() {
    // Built on the first call and kept, so a descriptor limit changed later does not show. An
    // unreadable or unlimited limit leaves "1024".
    static const std::vector<std::string> info = [] {
        rlimit limit{};
        std::string maxSockets = "1024";
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            maxSockets = std::to_string(limit.rlim_cur);
        return std::vector<std::string>{
            "Version= 2.2",
            "High Version= 2.2",
            "Description= VESK POSIX sockets (IPv4 and IPv6, non-blocking, poll)",
            "System= Running",
            "Max Sockets= " + maxSockets,
            "Max Udp pack size= 65507",
        };
    }();
    return info;
}

} // namespace

TPowersock::TPowersock() {
    FSerial = TSocketPump::Register(this);
    WinsockInfo = SocketLayerInfo();
    Status(8, "Create");
}

TPowersock::~TPowersock() {
    // Set first, because Status and CloseSocket check it and then call no handler on an object
    // that is going away.
    Destroying = true;
    Status(8, "Destroy");
    CloseSocket(false);
    TSocketPump::Unregister(this);
}

void TPowersock::Status(int level, const std::string& text) {
    // A higher level means more detail: with ReportLevel 1, level 1 texts pass and level 8 texts
    // are dropped.
    if (level > ReportLevel || Destroying)
        return;
    StatusText = text;
    if (OnStatus)
        OnStatus(text);
}

void TPowersock::OpenSocket(int family) {
    // The old socket closes before the fields below are reset, as its TLS session may still be
    // needed for the closing message. A leftover FPendingError would make the next connection
    // attempt fail at once.
    CloseSocket(false);
    FFamily = family;
    FFd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        RaiseSocketError(SocketErrorNumber(errno));
    ApplyLinger();
    FPeerClosed = false;
    FPendingError = 0;
    FIncoming = false;
    FTls.reset();
}

void TPowersock::ApplyLinger() {
    // With {1, 0}, close drops unsent data and resets the connection; with {0, 0}, close returns
    // at once and the system still delivers what is queued.
    linger value{FAbortive ? 1 : 0, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

void TPowersock::SetAbortiveClose(bool abortive) {
    // The choice is remembered, so OpenSocket applies it to later sockets too.
    FAbortive = abortive;
    if (FFd >= 0)
        ApplyLinger();
}

void TPowersock::CloseSocket(bool fireDisconnect) {
    // Read before FMode changes, since OnDisconnect is due only if a connection existed. A second
    // call finds FFd at -1 and fires nothing. FPeerClosed and FPendingError survive the close, for
    // WaitConnected and CheckError to read.
    bool wasConnected = FMode == TMode::Connected;
    IsConnected = false;
    if (FFd < 0) {
        FMode = TMode::None;
        return;
    }
    // The watch ends while the descriptor is still open, because the system may hand its number to
    // another file right after close.
    if (FWatched) {
        FWatched = false;
        TSocketPump::NotifyWatch(FFd, false);
    }
    // A TLS peer can tell our end of the data from a cut connection only by our TLS close.
    if (FTls && !FPeerClosed && FMode == TMode::Connected)
        FTls->SendCloseNotify();
    ::close(FFd);
    FFd = -1;
    FMode = TMode::None;
    if (fireDisconnect && wasConnected && !Destroying && OnDisconnect)
        OnDisconnect();
}

void TPowersock::RaiseSocketError(int errorNumber) {
    // The handler hears of the error first, then the exception leaves; this function does not
    // return normally.
    if (OnError)
        OnError(static_cast<uint16_t>(errorNumber), SocketErrorMessage(errorNumber));
    std::string text = SocketErrorText(errorNumber);
    throw ESockError(text.empty() ? SocketErrorMessage(errorNumber) : text, errorNumber);
}

void TPowersock::CheckError() {
    if (FPendingError == 0)
        return;
    int errorNumber = FPendingError;
    // Cleared before the throw, so one failure is raised once.
    FPendingError = 0;
    RaiseSocketError(errorNumber);
}

void TPowersock::Connect() {
    Status(8, "Connecting");
    ConnectErrorNumber = 0;
    if (IsConnected)
        throw ESockError("Already connected");
    // A reference, so a handler that corrects this same string in OnInvalidHost affects the second
    // lookup. The port is copied, so a port changed there is not picked up by this call.
    const std::string& name = Proxy.empty() ? Host : Proxy;
    int port = Proxy.empty() ? Port : ProxyPort;
    std::vector<psock::TAddress> addresses;
    if (!ResolveAddresses(name, addresses)) {
        bool handled = false;
        if (OnInvalidHost)
            OnInvalidHost(handled);
        if (!handled || !ResolveAddresses(name, addresses))
            throw ESockError("Null Remote Address");
    }
    if (port < 0 || port > 65535)
        RaiseSocketError(10022);
    ConnectToAny(addresses, port);
}

// A name's addresses are tried in turn, and the first that answers is used. Only the last
// attempt's failure is raised, as a single address's always was; TimeOut bounds all attempts
// together and a cancel ends them all. With several addresses the log names each one tried and
// why it failed.
void TPowersock::ConnectToAny(std::vector<psock::TAddress>& addresses, int port) {
    using Clock = std::chrono::steady_clock;
    TimedOut = false;
    // The largest time point stands for no limit.
    const Clock::time_point overallEnd =
        TimeOut > 0 ? Clock::now() + std::chrono::milliseconds(TimeOut) : Clock::time_point::max();
    const bool several = addresses.size() > 1;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        psock::TAddress& address = addresses[i];
        address.SetPort(port);
        const bool last = i + 1 == addresses.size();
        const std::string where = address.Text() + " port " + std::to_string(port);
        Status(several ? 1 : 8, "Connecting to " + where);
        // Earlier addresses get a limited slice each, and the last gets all the time that is left.
        // With last set, the attempt either succeeds or throws, so the loop does not run past it.
        const Clock::time_point attemptEnd =
            last ? overallEnd : Clock::now() + std::chrono::milliseconds(ConnectAttemptTimeOut);
        std::string reason;
        if (ConnectAttempt(address, attemptEnd, overallEnd, last, reason))
            return;
        Status(1, "Connecting to " + where + " failed: " + reason);
    }
}

// False, with the reason, when this attempt failed and another address is left to try; every
// other failure raises.
bool TPowersock::ConnectAttempt(const psock::TAddress& address,
                                std::chrono::steady_clock::time_point attemptEnd,
                                std::chrono::steady_clock::time_point overallEnd, bool last,
                                std::string& reason) {
    return BeginAttempt(address, last, reason) &&
           WaitConnected(attemptEnd, overallEnd, last, reason);
}

// False, with the reason, when the connect failed at once and another address is left to try.
bool TPowersock::BeginAttempt(const psock::TAddress& address, bool last, std::string& reason) {
    OpenSocket(address.Family());
    FMode = TMode::Connecting;
    // A connect can finish at once, as it may on the local machine. IsConnected and OnConnect are
    // still left to WaitConnected, so both paths end alike.
    if (::connect(FFd, address.Raw(), address.Length) == 0) {
        FMode = TMode::Connected;
    } else if (errno != EINPROGRESS) {
        // The error is taken before CloseSocket, whose system calls could overwrite errno.
        int error = SocketErrorNumber(errno);
        CloseSocket(false);
        if (!last) {
            reason =
                SocketErrorText(error).empty() ? SocketErrorMessage(error) : SocketErrorText(error);
            return false;
        }
        RaiseSocketError(error);
    }
    return true;
}

void TPowersock::StartConnect() {
    Status(8, "Connecting");
    ConnectErrorNumber = 0;
    TimedOut = false;
    if (IsConnected)
        throw ESockError("Already connected");
    psock::TAddress address;
    // Takes a numeric address only, so no name lookup can block here, and Proxy is not consulted.
    if (!psock::ParseNumericAddress(Host, address))
        throw ESockError("Null Remote Address");
    if (Port < 0 || Port > 65535)
        RaiseSocketError(10022);
    address.SetPort(Port);
    // The clock starts now, so time spent before FinishConnect counts against TimeOut.
    FConnectEnd = TimeOut > 0
                      ? std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut)
                      : std::chrono::steady_clock::time_point::max();
    std::string reason;
    // Passing true for last makes an immediate failure throw, so the result and reason need no
    // look.
    BeginAttempt(address, true, reason);
}

void TPowersock::FinishConnect() {
    std::string reason;
    WaitConnected(FConnectEnd, FConnectEnd, true, reason, true);
}

bool TPowersock::WaitConnected(std::chrono::steady_clock::time_point attemptEnd,
                               std::chrono::steady_clock::time_point overallEnd, bool last,
                               std::string& reason, bool closedCounts) {
    Status(8, "Timer On");
    // Pump lets Service run, which ends the loop by changing FMode or leaves an error for the next
    // round. An attempt that was already connected skips the loop.
    while (FMode == TMode::Connecting) {
        if (FPendingError != 0) {
            int error = FPendingError;
            FPendingError = 0;
            CloseSocket(false);
            std::string text = SocketErrorText(error);
            if (text.empty())
                text = "Connection Failed";
            if (!last) {
                reason = text;
                return false;
            }
            FailConnect(text, error);
        }
        if (WaitCanceled()) {
            CloseSocket(false);
            FailConnect("Connection Canceled", 0);
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked before attemptEnd: for the last address both times are equal, and this branch
        // throws where the other would return false with no address left to try.
        if (now >= overallEnd) {
            TimedOut = true;
            Status(8, "Timer Triggered");
            Abort();
            CloseSocket(false);
            FailConnect("Connection Timed out", 0);
        }
        if (now >= attemptEnd) {
            CloseSocket(false);
            reason = "Connection Timed out";
            return false;
        }
        Pump(2);
    }
    Status(8, "Timer Off");
    // With closedCounts, a peer that took the connection, sent what it had and closed it (all
    // while nobody looked) made the connection: what it sent is in the buffer.
    if (closedCounts && FMode == TMode::None && FPeerClosed && FPendingError == 0)
        return true;
    // Reached without a connection when the socket was closed during the wait, for instance by a
    // handler.
    if (FMode != TMode::Connected)
        FailConnect("Connection Failed", 0);
    IsConnected = true;
    // Reading is registered before OnConnect, which may itself use, close or destroy the socket.
    UpdateWatch();
    if (OnConnect)
        OnConnect();
    return true;
}

void TPowersock::FailConnect(const std::string& text, int errorNumber) {
    // Stored before the handler runs, so OnConnectionFailed can read it; 0 means there was no
    // system error, as after a cancel or a timeout.
    ConnectErrorNumber = errorNumber;
    if (OnConnectionFailed)
        OnConnectionFailed();
    throw ESockError(text, errorNumber);
}

void TPowersock::ServiceConnect() {
    int error = 0;
    socklen_t length = sizeof error;
    // Becoming writable only says that the attempt is over; SO_ERROR says how it went.
    if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0) {
        FMode = TMode::Connected;
        IsConnected = true;
    } else {
        // FMode stays Connecting, so the loop in WaitConnected goes round once more and reports
        // the error from the caller's side.
        FPendingError = SocketErrorNumber(error);
    }
}

void TPowersock::Disconnect() {
    Status(8, "Disconnecting");
    CloseSocket(true);
}

void TPowersock::Abort() {}

void TPowersock::RequireConnection() {
    if (IsConnected)
        return;
    bool handled = false;
    if (OnConnectionRequired)
        OnConnectionRequired(handled);
    // The handler has to claim the case and also have connected; its word alone is not enough. The
    // exception is a plain std::runtime_error, which a catch for ESockError does not see.
    if (handled && IsConnected)
        return;
    throw std::runtime_error("Not Connected");
}

void TPowersock::Cancel() {
    Status(8, "Canceling");
    Canceled = true;
}

void TPowersock::CancelCommand() {
    // At keeps the time of the first request: repeated cancels leave it alone until
    // ClearCommandCancel resets Set.
    Status(8, "Canceling");
    if (!FCommandCancel->Set)
        FCommandCancel->At = std::chrono::steady_clock::now();
    FCommandCancel->Set = true;
}

void TPowersock::ClearCommandCancel() {
    FCommandCancel->Set = false;
}

bool TPowersock::CommandCanceled() const {
    return FCommandCancel->Set;
}

void TPowersock::ShareCommandCancel(const TPowersock& other) {
    // Both sockets now use one flag, so cancelling or clearing on either acts on both.
    FCommandCancel = other.FCommandCancel;
}

std::string TPowersock::Transaction(const std::string& command) {
    Status(8, "Transaction");
    // Reset first, so that a failed write or an empty reply cannot leave the previous command's
    // number standing.
    ReplyNumber = 0;
    Writeln(command);
    return ReadReply();
}

std::string TPowersock::ReadReply() {
    std::string line = ReadLn();
    LastReply = line;
    // An empty line still becomes LastReply but leaves ReplyNumber as it was.
    if (!line.empty()) {
        Status(1, line);
        ReplyNumber = psock::LeadingNumber(line);
    }
    return line;
}

bool TPowersock::PastDeadline() const {
    return std::chrono::steady_clock::now() >= ReadDeadline;
}

short TPowersock::PollEvents() const {
    if (FFd < 0)
        return 0;
    switch (FMode) {
    case TMode::Connecting:
        // A socket that is connecting turns writable when the attempt ends, in success or failure.
        return POLLOUT;
    case TMode::Listening:
        return WantsRead() ? POLLIN : 0;
    case TMode::Connected: {
        // During the handshake TLS decides the direction, and application data waits.
        if (Handshaking())
            return FTls->Wants();
        short events = WantsRead() ? POLLIN : 0;
        // Writability is asked for only while output waits. An idle socket is nearly always
        // writable, and poll would then return at once in a busy loop.
        if ((FSendFd >= 0 && BytesSent < BytesTotal) || TlsOutputPending())
            events |= POLLOUT;
        return events;
    }
    default:
        return 0;
    }
}

void TPowersock::Service(short revents) {
    // Copied to the stack because a handler may delete this object, after which its members must
    // not be read, not even for the IsAlive check.
    const uint64_t serial = FSerial;
    switch (FMode) {
    case TMode::Connecting:
        ServiceConnect();
        break;
    case TMode::Listening:
        ServiceListen(revents);
        break;
    case TMode::Connected:
        if (Handshaking()) {
            FTls->StepHandshake();
            break;
        }
        // A hang-up or error is also handled by reading, which collects data still queued before
        // it meets the end or the error.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && WantsRead()) {
            ServiceRead();
            if (!TSocketPump::IsAlive(this, serial))
                return;
        }
        if ((revents & (POLLOUT | POLLERR)) != 0 && TlsOutputPending())
            FlushTlsOutput();
        // FMode is looked at again, since the steps above may have closed the socket.
        if (FMode == TMode::Connected && FSendFd >= 0 && (revents & (POLLOUT | POLLERR)) != 0)
            ServiceWrite();
        break;
    default:
        break;
    }
    if (TSocketPump::IsAlive(this, serial))
        UpdateWatch();
}

bool TPowersock::WantsRead() const {
    switch (FMode) {
    case TMode::Listening:
        // While FIncoming is set, no further connection is asked for.
        return !FIncoming;
    case TMode::Connected:
        // A full buffer stops reading, so the system's flow control slows the sender down. With a
        // capture descriptor set, the buffer's size does not matter.
        return !FPeerClosed && !Handshaking() &&
               (FCaptureFd >= 0 || Buffered().size() < psock::BufferCap);
    default:
        return false;
    }
}

void TPowersock::UpdateWatch() {
    bool want = FFd >= 0 && WantsRead();
    // Only changes are passed on. CloseSocket clears FWatched itself, so a closed socket matches
    // here and -1 is not passed to NotifyWatch.
    if (want == FWatched)
        return;
    FWatched = want;
    TSocketPump::NotifyWatch(FFd, want);
}

void TPowersock::MarkPeerClosed(int errorNumber) {
    // Set before CloseSocket, which then skips the TLS closing message. An error number of 0
    // leaves an earlier pending error in place, and the error is stored before OnDisconnect runs.
    FPeerClosed = true;
    if (errorNumber != 0)
        FPendingError = errorNumber;
    CloseSocket(true);
}
