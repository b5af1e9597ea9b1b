#pragma once

// Shared by the tests that drive a transfer job without a window: the answers come from a
// table, the log and the boxes are recorded, the engine is connected by itself, and a watchdog
// ends a wait that hangs.

#include "engine/NMFtp.h"
#include "workspace/transfer/TransferJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace jobtest {

namespace fs = std::filesystem;

class TTableUi : public TTransferUi {
public:
    // The answer to each question; "Cancelar" unless a test says otherwise.
    std::function<TExistingChoice(const TExistingQuestion&)> Answer = [](const TExistingQuestion&) {
        return TExistingChoice{};
    };
    bool WholeTransfer = false;
    std::function<void(const QString& name)> OnFile;
    // Opens a further session; none when unset.
    std::function<bool(TNMFTP& engine, int number)> Open;
    std::function<void(const QStringList& names)> OnInFlight;
    bool Abort = false;

    std::vector<TExistingQuestion> Questions;
    QStringList Asked; // names of the questions, in order
    QStringList WholeAsked;
    QStringList Started;
    QStringList LogLines;
    QList<QList<TTransferFailure>> FailureBoxes;
    QStringList LostBoxes;
    std::vector<TCommandFigures> Command;
    QList<int> StartedOn; // the session of each file started
    int MostInFlight = 0;

    bool AbortRequested() const override { return Abort; }
    TExistingChoice AskExisting(const TExistingQuestion& question) override {
        Questions.push_back(question);
        Asked << question.Name;
        return Answer(question);
    }
    bool AskWholeTransfer(const QString& name, const QString&) override {
        WholeAsked << name;
        return WholeTransfer;
    }
    void FileStarted(const QString& name, int, int, int session) override {
        Started << name;
        StartedOn << session;
        if (OnFile)
            OnFile(name);
    }
    void CommandBytes(const TCommandFigures& figures) override { Command.push_back(figures); }
    void Log(const QString& line) override { LogLines << line; }
    bool OpenSession(TNMFTP& engine, int number) override {
        return Open ? Open(engine, number) : false;
    }
    void FilesInFlight(const QStringList& names) override {
        MostInFlight = std::max(MostInFlight, static_cast<int>(names.size()));
        if (OnInFlight)
            OnInFlight(names);
    }
    void Failures(const QList<TTransferFailure>& failures) override { FailureBoxes << failures; }
    void SessionLost(const QString& name, const QString&) override { LostBoxes << name; }
};

inline TExistingChoice Always(TExistingAnswer answer, bool all = false) {
    return {answer, all};
}

// Ends an engine wait that hangs: after the bound the engine is cancelled and closed, so the
// test fails at once, naming what it waited for.
class TWatchdog {
public:
    TWatchdog(TNMFTP& ftp, std::chrono::seconds bound)
        : End(std::chrono::steady_clock::now() + bound) {
        TPowersock::SetMessageHook([this, &ftp] {
            if (!Fired && std::chrono::steady_clock::now() > End) {
                Fired = true;
                ftp.CancelAndClose();
            }
        });
    }
    ~TWatchdog() {
        TPowersock::SetMessageHook({});
        EXPECT_FALSE(Fired) << "an engine wait hung and was ended by the watchdog";
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::chrono::steady_clock::time_point End;
    bool Fired = false;
};

// A fresh local folder made the process's current folder for the life of the object.
class TLocalFolder {
public:
    TLocalFolder() {
        char pattern[] = "/tmp/vesk-job-XXXXXX";
        Path = ::mkdtemp(pattern);
        Start = fs::current_path();
        fs::current_path(Path);
    }
    ~TLocalFolder() {
        fs::current_path(Start);
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    TLocalFolder(const TLocalFolder&) = delete;
    TLocalFolder& operator=(const TLocalFolder&) = delete;

    fs::path Path;

private:
    fs::path Start;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The partial file an earlier try of the program left for `target` in `folder`: made the way a
// download makes it, so a resume may go on from it.
inline void WriteEarlierPartial(const fs::path& folder, const std::string& target,
                                const std::string& bytes) {
    const std::shared_ptr<TOpenFolder> open = TOpenFolder::Open(folder.string());
    ASSERT_TRUE(open);
    const int file = CreatePartial(*open, target + ".part", target);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);
}

// Bytes an ASCII conversion would change, so only a byte-exact copy keeps them.
inline std::string Bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 7)) & 0xff);
    return bytes;
}

// Relative path -> content for the files, "<dir>" for folders.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        tree[fs::relative(it->path(), root).string()] =
            it->is_directory() ? std::string("<dir>") : ReadFile(it->path());
    return tree;
}

inline void EmptyFolder(const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root))
        fs::remove_all(entry.path());
}

// A plain file row of a listing, as the engine would hand it over.
inline TRemoteEntry FileEntry(const std::string& name, int64_t size) {
    return {name, ShownRemoteName(name), false, size, "Jan  1 12:00"};
}
// The same as a machine listing gives it: its size is exact.
inline TRemoteEntry ExactFileEntry(const std::string& name, int64_t size) {
    TRemoteEntry entry = FileEntry(name, size);
    entry.ExactSize = true;
    return entry;
}
inline TRemoteEntry FolderEntry(const std::string& name) {
    return {name, ShownRemoteName(name), true, -1, "Jan  1 12:00"};
}

} // namespace jobtest
