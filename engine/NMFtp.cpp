#include "engine/NMFtp.h"

#include "engine/FTPReply.h"
#include "engine/NMFtpChecks.h"

#include <chrono>
#include <utility>

TNMFTP::TNMFTP() {
    Port = 21;
    MaxLineLength = MaxReplyLineBytes;
    CloseUnansweredLines = true;
    ReceiveHook = [this] { CheckServerAbort(); };
}

TNMFTP::~TNMFTP() {
    Destroying = true;
    Cancel();
    if (IsConnected) {
        // The program must be able to end even when the server has stopped answering.
        ReadDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        try {
            Disconnect();
        } catch (...) {
            // Logging out is a courtesy here; nothing is left to report to.
        }
    }
    DataSocket.reset();
    DirectoryList.reset();
}

void TNMFTP::Connect() {
    Canceled = false;
    if (IsConnected)
        return;
    RefuseLineBreaks(UserID);
    RefuseLineBreaks(Password);
    RefuseLineBreaks(Host);
    // Each server is asked for "EPSV", "SIZE" and its features anew.
    FEpsvRefused = false;
    FPassiveReached = false;
    FSizeRefused = false;
    FTextType = false;
    FTypeKnown = false;
    FSessionType = 0;
    FFeatures.clear();
    FConnectFailure.reset();
    ConnectFailureText.clear();
    DiscardInput();
    BoundReplies();
    TPowersock::Connect();
    try {
        if (Security == TFtpSecurity::Implicit)
            SecureControlConnection();
        ReadGreeting();
        if (Security == TFtpSecurity::Explicit)
            RequestAuthTls();
        if (UserID.empty() || Password.empty()) {
            bool handled = false;
            if (OnAuthenticationNeeded)
                OnAuthenticationNeeded(handled);
        }
        Status(1, "USER " + UserID);
        LoginTransaction(Proxy.empty() ? "USER " + UserID : "USER " + UserID + "@" + Host);
        if (ReplyNumber > 400 && ReplyNumber < 600) {
            ConnectionFailed(TConnectFailure::Login, LastReply);
            throw FTPException(LastReply);
        }
        if (ReplyNumber == 331) {
            Status(1, "PASS ");
            LoginTransaction("PASS " + Password);
            if (ReplyNumber > 400 && ReplyNumber < 600) {
                ConnectionFailed(TConnectFailure::Login, LastReply);
                throw FTPException(LastReply);
            }
        }
        if (Security != TFtpSecurity::None)
            ProtectDataChannel();
        ReadFeatures();
        RequestUtf8Names();
        if (OnConnect)
            OnConnect();
    } catch (...) {
        try {
            Disconnect();
        } catch (...) {
            // The login's own failure is the one to report.
        }
        Status(1, "Disconnected");
        throw;
    }
}

void TNMFTP::ConnectionFailed(TConnectFailure reason, const std::string& text) {
    FConnectFailure = reason;
    ConnectFailureText = text;
    if (OnConnectionFailed)
        OnConnectionFailed();
}

TConnectFailure TNMFTP::ConnectFailure() const {
    if (FConnectFailure)
        return *FConnectFailure;
    return ConnectErrorNumber == 10061 ? TConnectFailure::Refused : TConnectFailure::Connection;
}

std::chrono::milliseconds TNMFTP::ReplyWait() const {
    if (TimeOut > 0)
        return std::chrono::milliseconds(TimeOut);
    if (DataConnectTimeOut > 0)
        return std::chrono::milliseconds(DataConnectTimeOut);
    return DefaultReplyWait;
}

// The bound is said once, a level above the dialogue itself: it is the same for every reply of
// every session of this engine.
void TNMFTP::BoundReplies() {
    LineTimeOut = static_cast<int>(ReplyWait().count());
    if (std::exchange(FReplyWaitLogged, true))
        return;
    Status(2, "Se espera cada respuesta del servidor " +
                  std::to_string((LineTimeOut + 999) / 1000) +
                  " s como mucho; sin ella, la sesión se cierra");
}

// The greeting's code is not judged, but a server that turns the session away ("421") says
// why in that line: it is the error to report, not the wait it cut short.
void TNMFTP::ReadGreeting() {
    try {
        ReadReplyContinuation(" ");
    } catch (const EAbortError&) {
        if (!Canceled || !ServerAbortWaiting())
            throw;
        Canceled = false;
        const std::string refusal = ReadLn();
        Status(1, refusal);
        ConnectionFailed(TConnectFailure::Connection, refusal);
        throw FTPException(refusal);
    }
}

// "421" in answer to "USER" or "PASS" turns the login away: its line, which ended the session,
// is the reply, not the abort of a wait.
void TNMFTP::LoginTransaction(const std::string& command) {
    try {
        Transaction(command);
    } catch (const EAbortError&) {
        if (IsConnected || ReplyNumber != 421)
            throw;
        Canceled = false;
    }
}

void TNMFTP::Disconnect() {
    Canceled = false;
    if (!IsConnected)
        return;
    try {
        Status(1, "QUIT");
        DirectoryList.reset();
        Vendor = NMOS_AUTO;
        FFeatures.clear();
        DiscardInput();
        Transaction("QUIT");
        if (ReplyNumber > 300 && ReplyNumber < 600)
            throw FTPException(LastReply);
    } catch (...) {
        TPowersock::Disconnect();
        throw;
    }
    TPowersock::Disconnect();
}

std::string TNMFTP::Transaction(const std::string& command) {
    try {
        if (!FSendAlong.empty())
            return TransactionAfter(std::exchange(FSendAlong, {}), command);
        std::string first = TPowersock::Transaction(command);
        ReadReplyContinuation(first);
        return first;
    } catch (const EAbortError&) {
        EndSessionOnServerClosing();
        throw;
    }
}

// One write, so that both commands leave in one packet: written apart, the second would wait for
// the server to acknowledge the first, which is the round trip this saves.
std::string TNMFTP::TransactionAfter(const std::string& along, const std::string& command) {
    ReplyNumber = 0;
    Write(along + "\r\n" + command + "\r\n");
    const std::string alongReply = ReadLn();
    Status(1, alongReply);
    ReadReplyContinuation(alongReply);
    FAlongReply = alongReply;
    std::string line = ReadLn();
    LastReply = line;
    if (!line.empty()) {
        Status(1, line);
        ReplyNumber = ReplyCode(line);
    }
    ReadReplyContinuation(line);
    return line;
}

// "421" says the server is closing the control connection. The session ends with that line, not
// with the close itself, which may come a moment later or, from a server that waits for us, never:
// a caller that went on would send its next command into a session already gone.
void TNMFTP::EndSessionOnServerClosing() {
    const std::string_view input = Buffered();
    if (!input.starts_with("421"))
        return;
    const std::size_t end = input.find('\n');
    LastReply = std::string(end == std::string_view::npos ? input : input.substr(0, end + 1));
    ReplyNumber = 421;
    Status(1, LastReply);
    DropSession();
}

std::string TNMFTP::ReadReplyContinuation(std::string line) {
    TReplyLineCount count;
    count.Add();
    while (ReplyContinues(line))
        line = ReadReplyLine(count);
    return line;
}

std::string TNMFTP::ReadReplyLine(TReplyLineCount& count) {
    std::string line = ReadLn();
    try {
        count.Add();
    } catch (const EReplyError&) {
        DropSession();
        throw;
    }
    Status(1, line);
    return line;
}

void TNMFTP::DropSession() {
    TPowersock::Disconnect();
}

void TNMFTP::CancelAndClose() {
    Cancel();
    AbortTransfer();
    DropSession();
}

void TNMFTP::CheckServerAbort() {
    if (ServerAbortWaiting())
        Cancel();
}

bool TNMFTP::ServerAbortWaiting() const {
    std::string_view input = Buffered();
    return input.size() >= 4 && (input.starts_with("421") || input.starts_with("426"));
}

std::string TNMFTP::DrainReplies() {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::microseconds(950400);
    std::string text;
    while (true) {
        // The server's abort line stays at the head of the input and sets the mark again.
        Canceled = false;
        text = Read(0);
        // A closed connection brings nothing more; waiting out the limit would only stall.
        if (!text.empty() || !IsConnected || std::chrono::steady_clock::now() - start > limit)
            break;
        Pump(2);
    }
    Status(1, text);
    return text;
}

void TNMFTP::DiscardInput() {
    Read(0);
}

void TNMFTP::Abort() {
    AbortTransfer();
}
