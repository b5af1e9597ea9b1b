// What the server knows of one file: "SIZE" and "MDTM" (RFC 3659), and "MFMT" to set the time.
// None of them is an operation of its own for the user: a refusal means "unknown", not an error.

#include "engine/NMFtp.h"

#include "engine/FTPReply.h"
#include "engine/NMFtpChecks.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace {

// "YYYYMMDDHHMMSS", optionally followed by ".sss", in UTC.
bool ParseFactTime(const std::string& text, std::time_t& utc) {
    if (text.size() < 14)
        return false;
    // Only digits may reach std::stoi below, which would throw on other text. Anything after the
    // 14th character, such as ".123", is ignored.
    for (std::size_t i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    auto number = [&](std::size_t at, std::size_t length) {
        return std::stoi(text.substr(at, length));
    };
    std::tm time{};
    time.tm_year = number(0, 4) - 1900;
    time.tm_mon = number(4, 2) - 1;
    time.tm_mday = number(6, 2);
    time.tm_hour = number(8, 2);
    time.tm_min = number(10, 2);
    time.tm_sec = number(12, 2);
    // Hours, minutes and seconds need no lower bound, since digits alone cannot make a negative
    // number. Second 60 is let through for leap seconds.
    if (time.tm_mon < 0 || time.tm_mon > 11 || time.tm_mday < 1 || time.tm_mday > 31 ||
        time.tm_hour > 23 || time.tm_min > 59 || time.tm_sec > 60)
        return false;
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone. On
    // every earlier return utc keeps the caller's value.
    utc = ::timegm(&time);
    return true;
}

// The reverse of ParseFactTime, without a fraction: 0 becomes "19700101000000".
std::string FactTimeText(std::time_t utc) {
    std::tm time{};
    ::gmtime_r(&utc, &time);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &time);
    return text;
}

// The text after the reply code: "213 12345\r\n" -> "12345".
std::string ReplyValue(const std::string& reply) {
    // For "213 12345\r\n" end is 8, the index of the 5, so the length is 8 - 3 = 5. An end below 4
    // means that nothing follows the code and its space.
    const std::size_t end = reply.find_last_not_of("\r\n");
    return reply.size() < 4 || end == std::string::npos || end < 4 ? std::string()
                                                                   : reply.substr(4, end - 3);
}

} // namespace

int64_t TNMFTP::RemoteSize(const std::string& name) {
    RefuseLineBreaks(name);
    if (FSizeRefused)
        return -1;
    Canceled = false;
    RequireConnection();
    DiscardInput();
    Status(1, "SIZE " + name);
    const std::string reply = Transaction("SIZE " + name);
    // These codes turn down the command itself, so later calls return -1 without asking again.
    // Another failure, such as 550, concerns this one file and is not remembered.
    if (ReplyNumber >= 500 && ReplyNumber <= 502)
        FSizeRefused = true;
    if (ReplyNumber != 213)
        return -1;
    const std::string value = ReplyValue(reply);
    int64_t size = 0;
    // Eighteen digits stay below 10^18, which int64_t holds, so the loop below cannot overflow.
    // The limit on believable sizes is applied at the end.
    if (value.empty() || value.size() > 18)
        return -1;
    for (char c : value) {
        if (c < '0' || c > '9')
            return -1;
        size = size * 10 + (c - '0');
    }
    return size <= MaxTrustedSize ? size : -1;
}

bool TNMFTP::RemoteModified(const std::string& name, std::time_t& utc) {
    RefuseLineBreaks(name);
    Canceled = false;
    RequireConnection();
    DiscardInput();
    Status(1, "MDTM " + name);
    const std::string reply = Transaction("MDTM " + name);
    if (ReplyNumber != 213)
        return false;
    return ParseFactTime(ReplyValue(reply), utc);
}

// Set before the data port's command of a download, which carries it.
void TNMFTP::AskModifiedAlong(const std::string& remoteName, const TTransferOptions& options) {
    // Clears what an earlier download left behind, so that its time cannot pass for this file's
    // when nothing is asked now.
    FModifiedAlong = {};
    FAlongReply.clear();
    FSendAlong.clear();
    if (!options.AskModified || !HasFeature("MDTM"))
        return;
    FSendAlong = "MDTM " + remoteName;
    Status(1, FSendAlong);
}

// Ends what AskModifiedAlong began. Clearing FSendAlong keeps the command from going out with a
// later one, and emptying FAlongReply means an answer is used once. With no reply, Asked stays as
// AskModifiedAlong reset it.
void TNMFTP::TakeModifiedAnswer() {
    FSendAlong.clear();
    const std::string reply = std::exchange(FAlongReply, {});
    if (reply.empty())
        return;
    FModifiedAlong.Asked = true;
    FModifiedAlong.Known =
        ReplyCode(reply) == 213 && ParseFactTime(ReplyValue(reply), FModifiedAlong.Utc);
    // Covers both a refusal and a 213 whose time cannot be read, so Utc never looks like a real
    // time while Known is false.
    if (!FModifiedAlong.Known)
        FModifiedAlong.Utc = -1;
}

bool TNMFTP::SetRemoteModified(const std::string& name, std::time_t utc) {
    RefuseLineBreaks(name);
    // Without the feature nothing is sent, and the caller gets the same false as for a refusal.
    if (!HasFeature("MFMT"))
        return false;
    Canceled = false;
    RequireConnection();
    DiscardInput();
    const std::string command = "MFMT " + FactTimeText(utc) + " " + name;
    Status(1, command);
    Transaction(command);
    return ReplyNumber == 213;
}
