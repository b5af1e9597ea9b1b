#include "engine/FtpSecurity.h"

#include <cctype>

namespace {

std::string HexDigits(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ':')
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}

} // namespace

bool SameFingerprint(const std::string& a, const std::string& b) {
    const std::string left = HexDigits(a);
    return !left.empty() && left == HexDigits(b);
}
