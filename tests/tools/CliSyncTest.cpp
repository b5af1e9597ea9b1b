// "vesk-ftp-cli sync" run as a program: against a real server for plans and their effects, and
// against servers that break off in the middle, for what a sync leaves behind.

#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/tools/RunProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using vesk::test::FakeFtpServer;
using vesk::test::PyFtpServer;
using vesk::test::RunProcess;

namespace {

const std::string Cli = VESK_FTP_CLI;
// Two times in whole seconds, 100,000,000 seconds (over three years) apart, so a time zone shift
// or a listing rounded to minutes cannot change which side is newer.
constexpr std::time_t Old = 1'600'000'000;
constexpr std::time_t New = 1'700'000'000;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Creates missing parent folders too. A failed ASSERT here leaves only this function: the test is
// marked as failed, but its caller carries on.
void WriteFile(const fs::path& path, const std::string& content, std::time_t modified) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the last write comes before
    // utimes sets the time.
    std::ofstream(path, std::ios::binary) << content;
    const timeval times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Every entry under root: "path" -> "content@time" for files, "/" for folders, "-> target" for
// links; what a sync must change exactly, or leave exactly as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // The iterator does not descend into linked folders by default, so a link gives a single entry
    // and nothing behind it.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const std::string path = it->path().lexically_relative(root).string();
        // Tested first because is_directory() follows links and would report a link to a folder as
        // a folder.
        if (it->is_symlink())
            entries[path] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[path] = "/";
        else {
            struct stat info {};
            ::stat(it->path().c_str(), &info);
            // A file with "igual" set to Old becomes "igual@1600000000", so a change of either
            // content or time shows up when two snapshots are compared.
            entries[path] = ReadFile(it->path()) + "@" + std::to_string(info.st_mtim.tv_sec);
        }
    }
    return entries;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vesk-sync-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // remove_all deletes a link itself and not what it points to, so a test may keep links to
    // other folders in here.
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// googletest builds a new fixture for each TEST_F, so each test starts with its own server and
// empty folders. The tests set up and inspect the server's side directly on disk through
// server.Home(), without FTP.
class CliSync : public testing::Test {
protected:
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/" + path;
    }

    vesk::test::ProcessResult Sync(std::vector<std::string> args) {
        // The fixed words go in front, so {"--down", folder, url} runs as "--passive sync --down
        // folder url".
        args.insert(args.begin(), {"--passive", "sync"});
        return RunProcess(Cli, args, {}, std::chrono::seconds(60));
    }

    // A site with one file of each case: new locally, changed locally, the same on both sides,
    // older locally, and one only on the server.
    void MakeSite() {
        site = server.Home() / "site";
        WriteFile(local.path / "new.txt", "nuevo", New);
        WriteFile(local.path / "css" / "a.css", "body{}", New);
        WriteFile(local.path / "changed.html", "<p>v2</p>", New);
        WriteFile(site / "changed.html", "<p>v1</p>", Old);
        WriteFile(local.path / "same.txt", "igual", Old);
        WriteFile(site / "same.txt", "igual", Old);
        // The server's copy is the newer one, so an upload must leave it alone.
        WriteFile(local.path / "older.txt", "viejo", Old);
        WriteFile(site / "older.txt", "nuevo", New);
        WriteFile(site / "extra.txt", "sobra", Old);
        // The extra file sits in an extra folder, so --delete has to empty the folder before it
        // can remove it.
        WriteFile(site / "gone" / "x.txt", "sobra", Old);
    }

    PyFtpServer server;
    TempDir local;
    fs::path site;
};

TEST_F(CliSync, DryRunPrintsOneLinePerActionAndChangesNothing) {
    MakeSite();
    const auto localBefore = Snapshot(local.path);
    const auto siteBefore = Snapshot(site);
    const auto run = Sync({"--dry-run", "--delete", local.path.string(), Url("site")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The order is part of the check: css/ is made before the file inside it, deletions come after
    // the uploads, and gone/x.txt goes before gone/. same.txt and older.txt get no line because
    // nothing is to be done for them.
    EXPECT_EQ(run.out, "subir css/\n"
                       "subir changed.html\n"
                       "subir css/a.css\n"
                       "subir new.txt\n"
                       "borrar gone/x.txt\n"
                       "borrar gone/\n"
                       "borrar extra.txt\n");
    EXPECT_EQ(Snapshot(local.path), localBefore);
    EXPECT_EQ(Snapshot(site), siteBefore);
}

TEST_F(CliSync, UpWithDeleteMakesTheServerMatchAndASecondRunFindsNothing) {
    MakeSite();
    const auto run = Sync({"--delete", local.path.string(), Url("site")});
    ASSERT_EQ(run.status, 0) << run.err;
    // older.txt keeps the server's "nuevo" although the local copy says "viejo", and extra.txt and
    // gone are absent.
    std::map<std::string, std::string> expected = {
        {"new.txt", "nuevo"},          {"css", "/"},          {"css/a.css", "body{}"},
        {"changed.html", "<p>v2</p>"}, {"same.txt", "igual"}, {"older.txt", "nuevo"}};
    std::map<std::string, std::string> contents;
    // Cuts the time off, since only contents are compared here: "nuevo@1700000000" becomes
    // "nuevo". Searching from the end keeps an @ inside the content, and folders have no time to
    // cut.
    for (const auto& [path, entry] : Snapshot(site))
        contents[path] = entry == "/" ? entry : entry.substr(0, entry.rfind('@'));
    EXPECT_EQ(contents, expected);
    // The copy the server holds carries the local time, so the next run has nothing to do.
    const auto again = Sync({"--dry-run", "--delete", local.path.string(), Url("site")});
    ASSERT_EQ(again.status, 0) << again.err;
    // Empty output means an empty plan, as a dry run prints one line per action.
    EXPECT_EQ(again.out, "");
}

TEST_F(CliSync, DownWithDeleteRemovesExactlyTheExtrasAndNeverThroughALink) {
    site = server.Home() / "site";
    // Stands for a user's folder elsewhere that is reachable only through the link. If the
    // deletion followed the link, keep.txt would be lost.
    TempDir outside;
    WriteFile(outside.path / "keep.txt", "ajeno", Old);
    WriteFile(site / "a.txt", "servidor", New);
    WriteFile(site / "sub" / "b.txt", "b", New);
    WriteFile(local.path / "a.txt", "local", Old);
    WriteFile(local.path / "extra.txt", "sobra", Old);
    WriteFile(local.path / "old" / "deep" / "c.txt", "sobra", Old);
    WriteFile(local.path / "sub" / "extra2.txt", "sobra", Old);
    // The server has no entry called link, so --delete would count it as an extra if links were
    // not skipped.
    fs::create_symlink(outside.path, local.path / "link");
    const auto outsideBefore = Snapshot(outside.path);

    const auto run = Sync({"--down", "--delete", local.path.string(), Url("site")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("omitido link: enlace simbólico\n"), std::string::npos) << run.out;
    // The full snapshot shows both halves at once: downloaded files carry the server's time, and
    // extra.txt, the old tree and sub/extra2.txt are gone while the link remains.
    std::map<std::string, std::string> expected = {{"a.txt", "servidor@" + std::to_string(New)},
                                                   {"sub", "/"},
                                                   {"sub/b.txt", "b@" + std::to_string(New)},
                                                   {"link", "-> " + outside.path.string()}};
    EXPECT_EQ(Snapshot(local.path), expected);
    EXPECT_EQ(Snapshot(outside.path), outsideBefore);
}

TEST_F(CliSync, FileFacingAFolderIsAConflictEitherWayAndExitsOneNamingIt) {
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down ? "down" : "up");
        TempDir mine;
        // Each direction gets its own server folder and its own local folder, so the first pass
        // cannot influence the second.
        site = server.Home() / (down ? "d" : "u");
        // x is a file on the local side and a folder on the server, in both passes.
        WriteFile(mine.path / "x", "archivo", New);
        WriteFile(site / "x" / "inside.txt", "carpeta", Old);
        WriteFile(mine.path / "fine.txt", "bien", New);
        // Same content and time on both sides, so this file needs no action and the server's
        // snapshot has to stay as it was.
        WriteFile(site / "fine.txt", "bien", New);
        const auto localBefore = Snapshot(mine.path);
        const auto siteBefore = Snapshot(site);
        std::vector<std::string> args = {mine.path.string(), Url(down ? "d" : "u")};
        // Sync() puts "--passive sync" in front of this, so the option ends up right after the
        // command word.
        if (down)
            args.insert(args.begin(), "--down");
        const auto run = Sync(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("error: x: un lado es archivo y el otro carpeta\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(Snapshot(site), siteBefore);
        if (!down) {
            EXPECT_EQ(Snapshot(mine.path), localBefore);
        }
    }
}

// The upload's temporary name is taken by a folder on the server: that one file fails, named,
// and the sync goes on with the next.
TEST_F(CliSync, FailedActionExitsOneNamingItAndTheOthersStillRun) {
    site = server.Home() / "site";
    WriteFile(local.path / "a.txt", "A", New);
    WriteFile(local.path / "b.txt", "B", New);
    // This also creates the site folder itself. An upload of a.txt goes to a.txt.vesk-part first,
    // which cannot be opened while a folder has that name.
    fs::create_directories(site / "a.txt.vesk-part");
    const auto run = Sync({local.path.string(), Url("site")});
    EXPECT_EQ(run.status, 1) << run.err;
    // Matches the start of the reply code only, so both 550 and 553 would do.
    EXPECT_NE(run.err.find("error: subir a.txt: 55"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(site / "a.txt"));
    // b.txt comes after a.txt, so its arrival shows that the failure did not end the run.
    EXPECT_EQ(ReadFile(site / "b.txt"), "B");
}

// A server that drops the session at a file's transfer: every file is old or new, none half,
// and no partial file is left where the user looks.
TEST(CliSyncBroken, SessionDroppedAtAFileLeavesEachFileOldOrNew) {
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down ? "down" : "up");
        vesk::test::PyFtpServerOptions options;
        // The name must be the one used in the transfer: an upload stores b.txt under its
        // temporary name, a download retrieves b.txt itself.
        options.DropOn = down ? "b.txt" : "b.txt.vesk-part";
        PyFtpServer server(options);
        TempDir local;
        const fs::path site = server.Home();
        // source and target name the newer and older side, so one body serves both directions. The
        // cast gives both branches the same type; neither path is modified through the references.
        fs::path& source = down ? const_cast<fs::path&>(site) : local.path;
        fs::path& target = down ? local.path : const_cast<fs::path&>(site);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            WriteFile(source / name, std::string("nuevo ") + name, New);
            WriteFile(target / name, std::string("viejo ") + name, Old);
        }
        std::vector<std::string> args = {"--passive", "sync", local.path.string(),
                                         "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"};
        // Position 2 is just after "--passive" and "sync".
        if (down)
            args.insert(args.begin() + 2, "--down");
        const auto run = RunProcess(Cli, args, {}, std::chrono::seconds(60));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(std::string("error: ") + (down ? "bajar" : "subir") + " b.txt: "),
                  std::string::npos)
            << run.err;
        // Of three planned actions a.txt is done and b.txt failed, which leaves c.txt as the one
        // not carried out.
        EXPECT_NE(run.err.find("sincronización interrumpida; 1 acciones sin hacer"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(target / "a.txt"), "nuevo a.txt");
        // The transfer that broke off must not have touched the final name.
        EXPECT_EQ(ReadFile(target / "b.txt"), "viejo b.txt");
        EXPECT_EQ(ReadFile(target / "c.txt"), "viejo c.txt");
        if (down) {
            // Exactly a.txt, b.txt and c.txt: a leftover partial download would make it four.
            EXPECT_EQ(Snapshot(local.path).size(), 3u);
        }
    }
}

// The login and the one listing of the compared folder, as the driver's sync asks for them: the
// server's root holds one file of 10 bytes.
void ScriptLoginAndListing(FakeFtpServer& server, const std::string& name) {
    server.Send("220 ready\r\n").Expect("USER anonymous").Send("331 Password\r\n");
    server.Expect("PASS").Send("230 Logged in\r\n");
    server.Expect("PWD").Send("257 \"/\"\r\n").Expect("CWD /").Send("250 ok\r\n");
    server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataConnect()
        .DataWrite("-rw-r--r-- 1 u g 10 Jan  1  2024 " + name + "\r\n")
        .DataClose()
        .Send("226 Done\r\n");
    server.Expect("CWD /").Send("250 ok\r\n");
}

// A server that closes the session halfway through a file's bytes.
TEST(CliSyncBroken, DownloadCutOffMidFileKeepsTheOldFileWhole) {
    TempDir local;
    // Older than the listed file, so --down plans a download.
    WriteFile(local.path / "big.bin", "old", Old);
    FakeFtpServer server;
    ScriptLoginAndListing(server, "big.bin");
    server.Expect("TYPE I").Send("200 ok\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR big.bin").Send("150 (10 bytes)\r\n");
    // Five of the ten announced bytes arrive, then both connections close without a final 226
    // reply.
    server.DataConnect().DataWrite("01234").DataClose().CloseControl();
    server.Start();
    const auto run = RunProcess(Cli,
                                {"--down", "sync", local.path.string(),
                                 "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"},
                                {}, std::chrono::seconds(60));
    // Waits for the script to end before Failure() is read, so a step that went wrong is not
    // missed.
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("error: bajar big.bin: "), std::string::npos) << run.err;
    // One entry with the old content and time: neither the five bytes nor a partial file is left
    // in the folder.
    EXPECT_EQ(Snapshot(local.path),
              (std::map<std::string, std::string>{{"big.bin", "old@" + std::to_string(Old)}}));
}

// The server's file grew between the listing and the download: not fetched, named.
TEST(CliSyncBroken, ServerFileChangedSinceThePlanFailsNamedAndIsNotFetched) {
    TempDir local;
    WriteFile(local.path / "f.txt", "old", Old);
    FakeFtpServer server;
    // Announces SIZE, which the script below expects the client to use before it downloads.
    server.Features("211-Features:\r\n SIZE\r\n211 End\r\n");
    ScriptLoginAndListing(server, "f.txt");
    // 12 bytes against the 10 in the listing, so the file is no longer the one that was compared.
    server.Expect("SIZE f.txt").Send("213 12\r\n");
    // No RETR stands between SIZE and QUIT, so an attempt to download would depart from the
    // script.
    server.Expect("QUIT").Send("221 Bye\r\n");
    server.Start();
    const auto run = RunProcess(Cli,
                                {"--down", "sync", local.path.string(),
                                 "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"},
                                {}, std::chrono::seconds(60));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(
                  "error: bajar f.txt: el archivo del servidor cambió después de la comparación"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Snapshot(local.path),
              (std::map<std::string, std::string>{{"f.txt", "old@" + std::to_string(Old)}}));
}

// Both files have the same size and time and differ only in content, "A" against "B". Sums would
// tell them apart, a comparison by date does not, so the empty plan proves which method was used.
TEST_F(CliSync, ChecksumOnAServerWithoutSumsSaysSoAndComparesByDate) {
    site = server.Home() / "site";
    WriteFile(local.path / "a.txt", "A", New);
    WriteFile(site / "a.txt", "B", New);
    const auto run = Sync({"--checksum", "--dry-run", local.path.string(), Url("site")});
    // Falling back to dates is a notice on the error stream and not a failure, so the exit status
    // stays 0.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("El servidor no ofrece sumas de comprobación"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

} // namespace
