#pragma once

#include "engine/FtpCharset.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the driver cannot run; main prints its message and the usage line.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCliOptions {
    bool Log = false;
    bool Passive = false; // data connections opened by the client ("EPSV"/"PASV")
    int TimeoutSeconds = 60;
    bool Tls = false;        // explicit TLS demanded ("AUTH TLS"); implied by the two below
    std::string CaFile;      // trusted besides the system's certificates
    std::string Fingerprint; // the one certificate trusted, in place of the CA and name check
    // --charset: names shown decoded from this set and typed names written in it (unless the
    // server speaks UTF-8); without it names are shown as the bytes they are.
    std::optional<TCharset> Charset;
    bool KeepTimes = false; // -p: the copy gets the original's modification time
    // sync: from the server to the local folder (else the other way); delete what the source
    // lacks; print the plan only; compare by the server's checksums where it offers them.
    bool SyncDown = false;
    bool SyncDelete = false;
    bool DryRun = false;
    bool Checksum = false;
    std::string Command; // "ls", "get", "put" or "sync"
    std::vector<std::string> Arguments;
};

extern const char* const UsageText;

// Throws EUsageError for anything that is not one of the commands with its arguments.
TCliOptions ParseCommandLine(const std::vector<std::string>& args);
