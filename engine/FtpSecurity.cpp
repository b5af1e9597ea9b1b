/*
 * Compares certificate fingerprints and puts a certificate's problem into words, which
 * ECertificateRefused builds into its message.
 */
#include "engine/FtpSecurity.h"

#include <cctype>
#include <utility>

namespace {

// Only colons are dropped; a blank stays and makes the comparison fail.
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
    // Two empty fingerprints do not match, so an unset one matches no certificate. "ab:cd" and
    // "ABCD" do.
    return !left.empty() && left == HexDigits(b);
}

std::string ProblemText(const TCertificateInfo& info) {
    switch (info.Problem) {
    case TCertificateProblem::None:
        return "trusted";
    case TCertificateProblem::UnknownIssuer:
        return "issuer not trusted";
    case TCertificateProblem::NameMismatch:
        return "issued for another host";
    case TCertificateProblem::Expired:
        return "expired";
    case TCertificateProblem::NotYetValid:
        return "not valid yet";
    case TCertificateProblem::Other:
        break;
    }
    return info.Detail;
}

// The base class is initialized first, so the message is built before info is moved into FInfo.
ECertificateRefused::ECertificateRefused(TCertificateInfo info)
    : std::runtime_error("Server certificate refused: " + ProblemText(info) +
                         "; SHA-256 fingerprint " + info.Fingerprint),
      FInfo(std::move(info)) {}
