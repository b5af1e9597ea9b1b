// "vesk-ftp-cli sync" against each real server: up with deletions, then down into an empty
// folder, each followed by a dry run that must find nothing left to do.

#include "tests/interop/InteropCell.h"
#include "tests/tools/RunProcess.h"

#include <sys/stat.h>

#include <map>

namespace fs = std::filesystem;

namespace vesk::test {
namespace {

constexpr std::time_t Old = 1'600'000'000;
constexpr std::time_t New = 1'700'000'000;

// "path" -> content for files, "/" for folders.
std::map<std::string, std::string> Contents(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // Keys are relative to the root, so trees in different places compare equal, and folders have
    // entries of their own, so an empty or leftover one counts too.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it)
        entries[it->path().lexically_relative(root).string()] =
            it->is_directory() ? "/" : ReadFile(it->path());
    return entries;
}

class InteropSync : public TInteropCellTest {
protected:
    ProcessResult Sync(std::vector<std::string> args) const {
        // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" becomes
        // "[::1]".
        const std::string host = Server().Host.find(':') == std::string::npos
                                     ? Server().Host
                                     : "[" + Server().Host + "]";
        // The path is relative to the server's root because the login starts there. The password
        // stays out of the URL and travels in the environment.
        const std::string url = "ftp://" + Server().User + "@" + host + ":" +
                                std::to_string(Server().Port) + "/" +
                                Folder().lexically_relative(Server().Root).string();
        args.push_back(url);
        std::vector<std::string> all = {"--log", "sync"};
        // Inserted at the front so that these options come before the word "sync", while the
        // caller's arguments and the URL follow it.
        if (GetParam().Passive)
            all.insert(all.begin(), "--passive");
        if (Server().Security == "explicit")
            all.insert(all.begin(), {"--tls", "--ca-file", Server().CaFile.string()});
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(VESK_FTP_CLI, all, {{"VESK_FTP_PASSWORD", Server().Password}},
                          std::chrono::seconds(120));
    }

    void WriteLocal(const fs::path& path, const std::string& bytes, std::time_t modified) const {
        fs::create_directories(path.parent_path());
        WriteFile(path, bytes);
        // Must come after the write, which sets the modification time to now.
        SetServerModified(path, modified);
    }
};

TEST_P(InteropSync, UpWithDeleteThenDownIntoAnEmptyFolder) {
    // Both versions of old.txt are 9 bytes long, so their size does not tell them apart; the
    // modification time does.
    WriteServerFile(Folder() / "old.txt", "version 1");
    SetServerModified(Folder() / "old.txt", Old);
    WriteServerFile(Folder() / "extra.txt", "sobra");
    // A folder with a file in it, so the deletion has to empty it before removing it.
    fs::create_directory(Folder() / "gone");
    OwnAsServer(Folder() / "gone");
    WriteServerFile(Folder() / "gone" / "x.txt", "sobra");
    const fs::path mine = local.Path / "mine";
    WriteLocal(mine / "old.txt", "version 2", New);
    WriteLocal(mine / "new.txt", "nuevo", New);
    WriteLocal(mine / "sub" / "b.txt", "b", New);

    const ProcessResult up = Sync({"--delete", mine.string()});
    ASSERT_EQ(up.status, 0) << up.out << up.err;
    const std::map<std::string, std::string> expected = {
        {"old.txt", "version 2"}, {"new.txt", "nuevo"}, {"sub", "/"}, {"sub/b.txt", "b"}};
    EXPECT_EQ(Contents(Folder()), expected);
    // Only standard output has to be empty; the log text in err is shown when a check fails.
    const ProcessResult upAgain = Sync({"--dry-run", "--delete", mine.string()});
    ASSERT_EQ(upAgain.status, 0) << upAgain.err;
    EXPECT_EQ(upAgain.out, "") << upAgain.err;

    const fs::path copy = local.Path / "copy";
    fs::create_directory(copy);
    const ProcessResult down = Sync({"--down", copy.string()});
    ASSERT_EQ(down.status, 0) << down.out << down.err;
    EXPECT_EQ(Contents(copy), expected);
    // With "--delete" a file found only in the copy would count as work left too, so empty output
    // covers both directions.
    const ProcessResult downAgain = Sync({"--down", "--dry-run", "--delete", copy.string()});
    ASSERT_EQ(downAgain.status, 0) << downAgain.err;
    EXPECT_EQ(downAgain.out, "") << downAgain.err;
}

// Per server the passive cells, plain and over TLS, the way a deploy script through a firewall
// runs.
std::vector<TCell> SyncCells() {
    // Matching on the end of the name leaves out implicit TLS cells, for which Sync adds no TLS
    // options.
    std::vector<TCell> cells;
    for (const TCell& cell : Cells())
        if (cell.Passive && (std::string(cell.Name).ends_with("_plain_passive") ||
                             std::string(cell.Name).ends_with("_explicit_passive")))
            cells.push_back(cell);
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Cells, InteropSync, testing::ValuesIn(SyncCells()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vesk::test
