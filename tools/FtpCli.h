#pragma once

#include "tools/CliOptions.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>

class TNMFTP;
struct TFtpUrl;

// Runs one command of the command-line driver over the engine. Every wait of the engine runs
// the message hook installed here, which ends a wait that makes no progress for the time
// limit by cancelling the engine.
class TFtpCli {
public:
    TFtpCli(TCliOptions options, std::ostream& out, std::ostream& err);
    ~TFtpCli();

    // The process exit status: 0 on success, 1 when the command failed (one line on err).
    int Run();

private:
    using TClock = std::chrono::steady_clock;

    int Execute(); // the exit status
    void Login(TNMFTP& ftp, const TFtpUrl& url);
    void List(TNMFTP& ftp);
    void Progress() { FLastProgress = TClock::now(); }
    void Watchdog();
    void LogStatus(const std::string& status);

    TCliOptions FOptions;
    std::ostream& FOut;
    std::ostream& FErr;
    TClock::time_point FLastProgress;
    TClock::time_point FCancelledAt;
    bool FTimedOut = false;
    int FLogLineCount = 0;
    std::unique_ptr<TNMFTP> FFtp; // only while Execute runs
};
