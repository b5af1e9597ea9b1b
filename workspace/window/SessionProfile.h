#pragma once

// What a connection was opened with, kept for as long as the window works with that server: a
// session the server closed is opened again with it, and further sessions to the same server
// get the same profile and trust.

#include "engine/FtpCharset.h"
#include "engine/FtpSecurity.h"

#include <string>

struct TSessionProfile {
    std::string Host;
    int Port = 21;
    std::string UserID;
    std::string Password;
    std::string Proxy; // empty: none
    int ProxyPort = 0;
    bool Passive = false;
    TFtpSecurity Security = TFtpSecurity::None;
    std::string CaFile;
    // The stored one at first; once a session is open, the certificate that session showed, so
    // one trusted only for this connection is not asked about again.
    std::string TrustedFingerprint;
    bool FingerprintOnly = false;
    TCharset Charset = TCharset::Auto;
    bool KeepDates = true;
    int KeepAliveSeconds = 60; // 0: never
    int Connections = 2;       // sessions a transfer command may use at once, this one included
};
