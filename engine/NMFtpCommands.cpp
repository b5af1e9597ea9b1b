/*
 * Turns operations on remote files and folders into FTP command lines and their replies into
 * events, exceptions or values. Most operations go through SendCommand, which sends one line,
 * judges it by ReplyNumber and ends in OnSuccess or Failure. Renaming needs two commands, so it
 * runs its own exchange but reports through the same events. ReplyNumber belongs to the latest
 * exchange and is tested right after each Transaction.
 */
#include "engine/NMFtp.h"

#include "engine/NMFtpChecks.h"

#include <cctype>
#include <chrono>
#include <cstdint>

namespace {

TCmdType CommandType(const std::string& command) {
    // "CWD /pub" and a bare "CWD" both become "CWD " here. The match is case-sensitive, so "cwd
    // /pub" ends up as tcOther.
    const std::string word = TNMFTP::ExtractField(command, ' ', 1) + " ";
    if (word == "CWD ")
        return tcCwd;
    if (word == "DELE ")
        return tcDele;
    if (word == "MKD ")
        return tcMkd;
    if (word == "RMD ")
        return tcRmd;
    if (command == "PWD")
        return tcPwd;
    return tcOther;
}

} // namespace

// The unsupported event comes first because the throws below would skip it. This returns only if
// an OnFailure handler sets handled; otherwise the caller gets the reply as an FTPException.
void TNMFTP::Failure(TCmdType type, const std::string& reply, bool reportUnsupported) {
    if (reportUnsupported && ReplyNumber >= 500 && ReplyNumber <= 502 && OnUnSupportedFunction)
        OnUnSupportedFunction(type);
    if (!OnFailure)
        throw FTPException(reply);
    bool handled = false;
    OnFailure(handled, type);
    if (!handled)
        throw FTPException(reply);
}

void TNMFTP::SendCommand(const std::string& command) {
    RefuseLineBreaks(command);
    const TCmdType type = CommandType(command);
    Canceled = false;
    RequireConnection();
    Status(1, command);
    DiscardInput();
    const std::string reply = Transaction(command);
    // Codes below 400, 3xx included, count as success. The return after a handled failure keeps a
    // refused "TYPE" from being noted as in force.
    if (ReplyNumber >= 400 && ReplyNumber <= 599) {
        Failure(type, reply, true);
        return;
    }
    NoteTransferType(command);
    if (OnSuccess)
        OnSuccess(type);
}

// The type the server now uses for transfers: only "TYPE A" converts line ends.
void TNMFTP::NoteTransferType(const std::string& command) {
    if (!command.starts_with("TYPE "))
        return;
    FTextType = command == "TYPE A" || command.starts_with("TYPE A ");
    FTypeKnown = true;
    // The numbers are the kinds SetTransferType takes: "TYPE A N" gives 1, "TYPE I" gives 2, "TYPE
    // L 8" gives 3.
    FSessionType = FTextType ? 1 : command == "TYPE I" ? 2 : 3;
}

void TNMFTP::KeepAlive() {
    // Holds a reference to the timeout and a copy of its old value. The destructor puts the value
    // back even when SendCommand throws, or later commands would keep the short wait.
    struct TRestore {
        int& Value;
        int Saved;
        ~TRestore() { Value = Saved; }
    } restore{LineTimeOut, LineTimeOut};
    LineTimeOut = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(KeepAliveReplyWait).count());
    SendCommand("NOOP");
}

void TNMFTP::ChangeRemoteDir(const std::string& dir) {
    SendCommand("CWD " + dir);
}
void TNMFTP::DeleteRemote(const std::string& name) {
    SendCommand("DELE " + name);
}
void TNMFTP::MakeRemoteDir(const std::string& dir) {
    SendCommand("MKD " + dir);
}
void TNMFTP::RemoveRemoteDir(const std::string& dir) {
    SendCommand("RMD " + dir);
}

void TNMFTP::RenameRemote(const std::string& oldName, const std::string& newName) {
    RefuseLineBreaks(oldName);
    RefuseLineBreaks(newName);
    Canceled = false;
    RequireConnection();
    DiscardInput();
    Status(1, "RNFR " + oldName);
    std::string reply = Transaction("RNFR " + oldName);
    // 350 and also 351 go on to "RNTO".
    if (ReplyNumber >= 352 && ReplyNumber <= 599)
        Failure(tcRename, reply, false);
    Status(1, "RNTO " + newName);
    reply = Transaction("RNTO " + newName);
    if (ReplyNumber >= 301 && ReplyNumber <= 599) {
        Failure(tcRename, reply, true);
        return;
    }
    if (OnSuccess)
        OnSuccess(tcRename);
}

std::string TNMFTP::CurrentRemoteDir() {
    SendCommand("PWD");
    // In a reply such as 257 "/pub" is current, field 2 is the text between the first two quotes,
    // /pub.
    return ExtractField(LastReply, '"', 2);
}

void TNMFTP::SetTransferType(int kind) {
    switch (kind) {
    case 1:
        SendCommand("TYPE A");
        break;
    case 2:
        SendCommand("TYPE I");
        break;
    case 3:
        SendCommand("TYPE L 8");
        break;
    default:
        break;
    }
}

// Fields count from 1. For "a,b,c" with n = 2, b is collected while seen is 1 and the second comma
// ends the loop. With no delimiter in the text, n = 1 gives all of it and a higher n gives
// nothing.
std::string TNMFTP::ExtractField(const std::string& text, char delimiter, int n) {
    std::string field;
    int seen = 0;
    for (char c : text) {
        if (c == delimiter) {
            if (++seen >= n)
                break;
        } else if (seen == n - 1) {
            field += c;
        }
    }
    return field;
}

int64_t TNMFTP::SizeFromReply(const std::string& reply) {
    static constexpr std::string_view Unit = " bytes)";
    // Goes backwards from the last ")", so parentheses in a file name do not hide the size. In
    // "150 a(1).txt (42 bytes)", unit lands on the space after 42 and start walks back to the 4,
    // just behind "(".
    for (std::size_t close = reply.rfind(')'); close != std::string::npos && close > 0;
         close = reply.rfind(')', close - 1)) {
        if (close + 1 < Unit.size())
            break;
        const std::size_t unit = close + 1 - Unit.size();
        bool matches = true;
        for (std::size_t i = 0; i < Unit.size(); ++i)
            matches = matches && std::tolower(static_cast<unsigned char>(reply[unit + i])) ==
                                     static_cast<unsigned char>(Unit[i]);
        std::size_t start = unit;
        while (matches && start > 0 && reply[start - 1] >= '0' && reply[start - 1] <= '9')
            --start;
        if (!matches || start == unit || start == 0 || reply[start - 1] != '(')
            continue;
        int64_t value = 0;
        for (std::size_t i = start; i < unit; ++i) {
            const int digit = reply[i] - '0';
            // Tested before multiplying, so value cannot overflow. With a limit of 100, value 10
            // and digit 1, (100 - 1) / 10 is 9, and 101 is turned down as 0, the same answer as
            // for no size.
            if (value > (MaxTrustedSize - digit) / 10)
                return 0;
            value = value * 10 + digit;
        }
        return value;
    }
    return 0;
}
