// What the server sums of one file: "HASH" (the draft that names its algorithm in FEAT and takes
// "OPTS HASH" to choose one) and the older "XSHA256", "XSHA1", "XMD5", "XCRC". Like "SIZE", none
// is an operation of its own for the user: a refusal means "unknown", not an error.

#include "engine/NMFtp.h"

#include "engine/NMFtpChecks.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(" \r\n", pos);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = text.find_first_of(" \r\n", start);
        words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        pos = end == std::string_view::npos ? text.size() : end;
    }
    return words;
}

bool IsHex(std::string_view word) {
    return !word.empty() && word.size() <= 128 &&
           std::all_of(word.begin(), word.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string_view word) {
    std::string text(word);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first word after the reply code that is a sum of `length` hex digits (0: any length).
std::string SumFromReply(const std::string& reply, std::size_t length) {
    const std::vector<std::string_view> words = Words(reply);
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string_view word = words[i];
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
            word.remove_prefix(2);
        if (!IsHex(word))
            continue;
        std::string sum = Lower(word);
        // A CRC written without its leading zeros.
        if (length == 8 && sum.size() < 8)
            sum.insert(0, 8 - sum.size(), '0');
        if (length == 0 || sum.size() == length)
            return sum;
    }
    return {};
}

} // namespace

std::string TNMFTP::SumTransaction(const std::string& command, std::size_t length) {
    Canceled = false;
    RequireConnection();
    DiscardInput();
    Status(1, command);
    const std::string reply = Transaction(command);
    if (ReplyNumber < 200 || ReplyNumber > 299)
        return {};
    return SumFromReply(reply, length);
}

bool TNMFTP::SelectRemoteHash(const std::string& algorithm) {
    RefuseLineBreaks(algorithm);
    Canceled = false;
    RequireConnection();
    DiscardInput();
    Status(1, "OPTS HASH " + algorithm);
    Transaction("OPTS HASH " + algorithm);
    return ReplyNumber == 200;
}

std::string TNMFTP::RemoteHash(const std::string& name) {
    RefuseLineBreaks(name);
    Canceled = false;
    RequireConnection();
    DiscardInput();
    Status(1, "HASH " + name);
    const std::string reply = Transaction("HASH " + name);
    // "213 SHA-256 0-49 <sum> <name>": the sum is the third word after the code.
    const std::vector<std::string_view> words = Words(reply);
    if (ReplyNumber != 213 || words.size() < 4 || !IsHex(words[3]))
        return {};
    return Lower(words[3]);
}

std::string TNMFTP::RemoteXsha256(const std::string& name) {
    RefuseLineBreaks(name);
    return SumTransaction("XSHA256 " + name, 64);
}

std::string TNMFTP::RemoteXsha1(const std::string& name) {
    RefuseLineBreaks(name);
    return SumTransaction("XSHA1 " + name, 40);
}

std::string TNMFTP::RemoteXmd5(const std::string& name) {
    RefuseLineBreaks(name);
    return SumTransaction("XMD5 " + name, 32);
}

std::string TNMFTP::RemoteXcrc(const std::string& name) {
    RefuseLineBreaks(name);
    return SumTransaction("XCRC " + name, 8);
}
