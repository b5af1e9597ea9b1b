// Passive mode: the client opens the data connection to the port the server announces.

#include "engine/NMFtp.h"

#include "engine/FTPPassiveReply.h"
#include "engine/FTPReply.h"

#include <functional>

namespace {

bool IsPassiveFailure(int code) {
    return code >= 301 && code <= 599;
}

} // namespace

// False when the server's answer failed and a handler marked the failure handled: with no port
// to connect to, the operation then ends without OnSuccess.
bool TNMFTP::OpenPassiveConnection(TCmdType type) {
    int port = 0;
    bool announced = !FEpsvRefused && SendEpsv(type, port);
    if (!announced && FEpsvRefused)
        announced = SendPasv(type, port);
    if (!announced) {
        DataSocket.reset();
        return false;
    }
    // Once this session's passive ports have been reached, a download's connection is opened
    // while its command travels (TransferCommand); the first is made before, so a server whose
    // ports cannot be reached is told nothing it would then wait on.
    if (type == tcRetr && FPassiveReached) {
        StartDataConnect(port);
        return true;
    }
    WithDataConnectErrors(port, [this] { DataSocket->Connect(); });
    FDataConnectionOpen = true;
    FPassiveReached = true;
    return true;
}

bool TNMFTP::SendEpsv(TCmdType type, int& port) {
    Status(1, "EPSV");
    const std::string reply = Transaction("EPSV");
    // A server that does not know "EPSV" is asked with "PASV" for the rest of the session;
    // "PASV" names IPv4 addresses only, so over IPv6 there is nothing to fall back on.
    if (ReplyNumber >= 500 && ReplyNumber <= 599) {
        if (IsIPv6()) {
            Status(1, "EPSV refused; PASV cannot be used over IPv6");
            Failure(type, reply, false);
            return false;
        }
        FEpsvRefused = true;
        return false;
    }
    if (IsPassiveFailure(ReplyNumber) || !ParseEpsvPort(reply, port)) {
        Failure(type, reply, false);
        return false;
    }
    return true;
}

bool TNMFTP::SendPasv(TCmdType type, int& port) {
    Status(1, "PASV");
    const std::string reply = Transaction("PASV");
    std::string announced;
    if (IsPassiveFailure(ReplyNumber) || !ParsePasvAddress(reply, announced, port)) {
        Failure(type, reply, false);
        return false;
    }
    // The address in the reply is never used: a server, or a device on the way, could send our
    // data connection to another host on our network. A server behind a NAT names its inner one.
    const std::string peer = PeerAddress();
    if (announced != peer)
        Status(1, "PASV announced " + announced + ", connecting to " + peer);
    return true;
}

// Bounded, so a server (or a firewall) that lets the connection hang cannot hold the session.
// A failure reaches the owner as any socket error does: OnError, then ESockError. A cancel is
// the user's own doing and no error to report.
void TNMFTP::WithDataConnectErrors(int port, const std::function<void()>& connect) {
    DataSocket->Host = PeerAddress();
    DataSocket->Port = port;
    DataSocket->TimeOut = DataConnectTimeOut;
    try {
        connect();
    } catch (const ESockError& error) {
        ReportDataConnectError(error);
        throw;
    }
}

void TNMFTP::ReportDataConnectError(const ESockError& error) {
    const int number = DataSocket->TimedOut ? 10060 : error.ErrorNumber();
    if (number != 0 && OnError)
        OnError(static_cast<uint16_t>(number), SocketErrorMessage(number));
}

void TNMFTP::StartDataConnect(int port) {
    WithDataConnectErrors(port, [this] { DataSocket->StartConnect(); });
    FDataConnecting = true;
}

// The transfer command, its reply's first line returned. A data connection still being opened
// is finished once the command is out, so that its round trip and the command's overlap; the
// reply is read after, as a server may hold it back until the connection is made.
std::string TNMFTP::TransferCommand(const std::string& command) {
    if (!FDataConnecting)
        return TPowersock::Transaction(command);
    FDataConnecting = false;
    ReplyNumber = 0;
    Writeln(command);
    try {
        DataSocket->FinishConnect();
    } catch (const ESockError& error) {
        std::string refusal = ReplyAfterFailedConnect();
        if (refusal.empty()) {
            ReportDataConnectError(error);
            throw;
        }
        return refusal;
    }
    FDataConnectionOpen = true;
    return ReadReply();
}

// The server has the command. Either it has refused it and closed its port, which failed the
// connection: then its refusal, read whole, is the reply to report. Or it waits on the
// connection, and its reply may never come: empty, the session closed when none came.
std::string TNMFTP::ReplyAfterFailedConnect() {
    std::string reply;
    if (!AwaitTransferReply(&reply)) {
        DropForMissingReply();
        return {};
    }
    const int code = ReplyCode(reply);
    // A preliminary reply: the closing one is still owed.
    FTransferReplyOwed = code >= 100 && code <= 199;
    if (code < 400 || code > 599)
        return {};
    FDataConnectRefused = true;
    LastReply = reply;
    ReplyNumber = code;
    return reply;
}
