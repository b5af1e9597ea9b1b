// "FEAT" (RFC 2389): what the server offers beyond RFC 959, asked once per session.

#include "engine/NMFtp.h"

#include "engine/FTPReply.h"

#include <cctype>

namespace {

// A feature line without its leading blanks and its line end.
std::string TrimFeatureLine(const std::string& line) {
    const std::size_t start = line.find_first_not_of(' ');
    const std::size_t end = line.find_last_not_of("\r\n");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return {};
    return line.substr(start, end - start + 1);
}

std::string UpperFirstWord(const std::string& line) {
    std::string word = line.substr(0, line.find(' '));
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

} // namespace

// A server that refuses "FEAT" (500 to 502, or any other failure) simply offers nothing more.
void TNMFTP::ReadFeatures() {
    FFeatures.clear();
    Status(1, "FEAT");
    const std::string lines = FeatureReply();
    if (ReplyNumber != 211)
        return;
    std::size_t start = lines.find('\n');
    while (start != std::string::npos && start + 1 < lines.size()) {
        const std::size_t end = lines.find('\n', start + 1);
        const std::string line =
            lines.substr(start + 1, end == std::string::npos ? end : end - start);
        start = end;
        // The closing line repeats the code; every other line names one feature.
        if (end == std::string::npos || (ReplyCode(line) == 211 && !ReplyContinues(line)))
            break;
        const std::string feature = TrimFeatureLine(line);
        if (!feature.empty())
            FFeatures.emplace(UpperFirstWord(feature), feature);
    }
}

// The whole multi-line reply, each line with its line end.
std::string TNMFTP::FeatureReply() {
    std::string line = TPowersock::Transaction("FEAT");
    std::string text = line;
    TReplyLineCount count;
    count.Add();
    while (ReplyContinues(line)) {
        line = ReadReplyLine(count);
        text += line;
    }
    return text;
}

bool TNMFTP::HasFeature(const std::string& name) const {
    return FFeatures.contains(UpperFirstWord(name));
}

const std::string& TNMFTP::FeatureLine(const std::string& name) const {
    static const std::string none;
    const auto found = FFeatures.find(UpperFirstWord(name));
    return found == FFeatures.end() ? none : found->second;
}
