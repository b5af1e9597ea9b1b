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

constexpr std::size_t MaxFeatures = 256;
constexpr std::size_t MaxFeatureLineBytes = 1024;

} // namespace

// A server that refuses "FEAT" (500 to 502, or any other failure) simply offers nothing more.
// What is kept is bounded: a server may send many long lines, but no server has more than a few
// dozen features, none of them long.
void TNMFTP::ReadFeatures() {
    FFeatures.clear();
    Status(1, "FEAT");
    std::string line = TPowersock::Transaction("FEAT");
    const bool offered = ReplyNumber == 211;
    TReplyLineCount count;
    count.Add();
    while (ReplyContinues(line)) {
        line = ReadReplyLine(count);
        // The closing line repeats the code; every other line names one feature.
        const bool closing = ReplyCode(line) == 211 && !ReplyContinues(line);
        const std::string feature = TrimFeatureLine(line.substr(0, MaxFeatureLineBytes));
        if (offered && !closing && !feature.empty() && FFeatures.size() < MaxFeatures)
            FFeatures.emplace(UpperFirstWord(feature), feature);
    }
}

bool TNMFTP::HasFeature(const std::string& name) const {
    return FFeatures.contains(UpperFirstWord(name));
}

const std::string& TNMFTP::FeatureLine(const std::string& name) const {
    static const std::string none;
    const auto found = FFeatures.find(UpperFirstWord(name));
    return found == FFeatures.end() ? none : found->second;
}
