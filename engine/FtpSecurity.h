#pragma once

// The security of an FTP session, what it shows of the server's certificate when the check
// fails, and how the user answers for that certificate. The engine reports; the window (or the
// driver) decides.

#include <stdexcept>
#include <string>

// Stored in a profile as the number it holds.
enum class TFtpSecurity { None = 0, Explicit = 1, Implicit = 2 };

// Why a certificate was not trusted by the check against the trust store and the host name.
enum class TCertificateProblem {
    None,
    UnknownIssuer, // self-signed, or its chain ends in no trusted authority
    NameMismatch,  // valid for other names than the host the user typed
    Expired,
    NotYetValid,
    Other // see TCertificateInfo::Detail
};

struct TCertificateInfo {
    std::string Subject;
    std::string Issuer;
    std::string NotBefore; // "2026-12-15 22:57:47 UTC"
    std::string NotAfter;
    std::string Fingerprint; // SHA-256, uppercase hex pairs joined by colons
    TCertificateProblem Problem = TCertificateProblem::None;
    std::string Detail; // the library's words for the problem, for the log
    // A fingerprint was trusted for this server before, and this certificate has another one.
    bool Changed = false;
};

enum class TCertificateTrust { Refuse, Once, Always };

// The server's certificate was not trusted; the session has been closed, nothing of the login
// was sent. The message names the reason and the fingerprint.
class ECertificateRefused : public std::runtime_error {
public:
    explicit ECertificateRefused(TCertificateInfo info);
    const TCertificateInfo& Info() const noexcept { return FInfo; }

private:
    TCertificateInfo FInfo;
};

// The reason in a few English words, for logs and messages ("unknown issuer").
std::string ProblemText(const TCertificateInfo& info);

// Fingerprints as people write them: letter case and colons do not matter.
bool SameFingerprint(const std::string& a, const std::string& b);
