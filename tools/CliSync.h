#pragma once

#include "engine/SyncCompare.h"
#include "tools/CliOptions.h"

#include <iosfwd>
#include <memory>
#include <string>

class TNMFTP;
class TOpenFolder;

// "sync": compares the local folder with the engine's current folder, prints the plan and, unless
// it is a dry run, carries it out one action at a time. Each action checks first that its source
// is still what the plan saw; a file changed since fails, named, and is not sent. Downloads go
// through a partial file and uploads through a temporary name renamed into place, so a sync
// broken off leaves each file old or new, never half. Times are kept both ways.
class TCliSync {
public:
    TCliSync(TNMFTP& ftp, const TCliOptions& options, std::ostream& out, std::ostream& err);

    // The exit status: 0 when every action succeeded, 1 when any failed (each named on err).
    int Run(const std::string& localRoot);

private:
    TSyncPlan MakePlan();
    void Print(const TSyncAction& action, const std::string& note = {});
    void Perform(const TSyncAction& action);
    void Upload(const TSyncAction& action);
    void Download(const TSyncAction& action);
    void DeleteLocal(const TSyncAction& action);
    void DeleteRemote(const TSyncAction& action);
    void Log(const std::string& line);
    void BinaryType(); // "TYPE I" once per session

    TNMFTP& Ftp;
    const TCliOptions& Options;
    std::ostream& Out;
    std::ostream& Err;
    std::string Root;
    std::shared_ptr<TOpenFolder> RootFolder;
};
