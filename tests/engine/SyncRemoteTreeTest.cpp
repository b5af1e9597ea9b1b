// The server's side of a sync: a real server's machine listings, and a scripted server that
// lists only local dates in a zone two hours ahead of UTC and lists what a hostile server would.

#include "engine/SyncRemoteTree.h"

#include "EngineHarness.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyFtpServer.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <map>

using vesk::test::FakeFtpServer;
using vesk::test::PyFtpServer;

namespace {

// Indexes the entries by path so a test can look one up whatever order the tree was read in. The
// values point into tree.Entries, so the tree must outlive the map and its vector must not grow
// meanwhile. Two entries with the same path collapse into the later one, so the map's size counts
// distinct paths.
std::map<std::string, const TSyncEntry*> EntriesOf(const TSyncTree& tree) {
    std::map<std::string, const TSyncEntry*> entries;
    for (const TSyncEntry& entry : tree.Entries)
        entries[entry.Path] = &entry;
    return entries;
}

// Copies the reasons, so unlike EntriesOf the result does not depend on the tree staying alive. A
// path skipped twice keeps its last reason.
std::map<std::string, std::string> SkippedOf(const TSyncTree& tree) {
    std::map<std::string, std::string> skipped;
    for (const TSyncSkipped& entry : tree.Skipped)
        skipped[entry.Path] = entry.Reason;
    return skipped;
}

// Sets the access and modification times alike, to a whole second. The assertion returns from this
// helper only; the calling test runs on, marked as failed.
void SetModified(const std::filesystem::path& path, std::time_t modified) {
    const timeval times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(SyncRemoteTreeTest, RealServerTreeWithExactTimesAndTheFolderKept) {
    PyFtpServer server;
    const auto& home = server.Home();
    std::filesystem::create_directories(home / "site" / "sub" / "deeper");
    std::filesystem::create_directories(home / "site" / ".cache");
    vesk::test::WriteFile(home / "site" / "index.html", "<html>");
    vesk::test::WriteFile(home / "site" / "sub" / "deeper" / "x.bin", "12345678");
    vesk::test::WriteFile(home / "site" / ".htaccess", "deny");
    // The times are set after the files are written, because writing would move them to now.
    // Neither falls on a whole minute (they are 27 s and 43 s past one), so a listing that shows
    // only minutes could not yield the values expected below.
    SetModified(home / "site" / "index.html", 1'700'000'007);
    SetModified(home / "site" / "sub" / "deeper" / "x.bin", 1'600'000'003);
    std::filesystem::create_symlink(home / "site" / "index.html", home / "site" / "link.html");

    TNMFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.UserID = PyFtpServer::User;
    ftp.Password = PyFtpServer::Password;
    ftp.Passive = true;
    ftp.Connect();
    // ReadRemoteTree is given no path: it reads the folder the session is in, and the entries'
    // paths are relative to it.
    ftp.ChangeRemoteDir("site");
    const TSyncTree tree = ReadRemoteTree(ftp);
    // The walk goes down into sub/deeper, so this holds only if the read brings the session back
    // to where it started.
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/site");
    ftp.Disconnect();

    const auto entries = EntriesOf(tree);
    // Asserted before the lookups because at() throws on a missing key, which would hide which
    // entry was absent.
    ASSERT_TRUE(entries.count("index.html"));
    EXPECT_EQ(entries.at("index.html")->Size, 6);
    EXPECT_EQ(entries.at("index.html")->ModifiedUtc, 1'700'000'007);
    EXPECT_EQ(entries.at("index.html")->ModifiedPrecision, 1);
    EXPECT_TRUE(entries.count(".htaccess"));
    ASSERT_TRUE(entries.count("sub/deeper"));
    EXPECT_EQ(entries.at("sub/deeper")->Kind, TSyncEntryKind::Folder);
    ASSERT_TRUE(entries.count("sub/deeper/x.bin"));
    EXPECT_EQ(entries.at("sub/deeper/x.bin")->ModifiedUtc, 1'600'000'003);
    // index.html, .htaccess, sub, sub/deeper, sub/deeper/x.bin, and link.html as the file
    // pyftpdlib shows in its place.
    EXPECT_EQ(entries.size(), entries.count("link.html") ? 6u : 5u);
    const auto skipped = SkippedOf(tree);
    // The rule on leading dots concerns folders only: .cache is skipped while the file .htaccess
    // is kept as an entry.
    EXPECT_EQ(skipped.at(".cache"), "carpeta cuyo nombre empieza por punto");
    // pyftpdlib lists a link by what it points to unless told otherwise; either way it is not
    // followed as a folder.
    if (!entries.count("link.html")) {
        EXPECT_EQ(skipped.at("link.html"), "enlace simbólico");
    }
}

// "Mon d hh:mm" of a time, as a Unix listing in that zone writes it.
std::string ListedDate(std::time_t localAsUtc) {
    // The argument already has the zone's offset added, so breaking it down as UTC gives the wall
    // clock of that zone whatever zone the test machine is in. The text has no seconds and no
    // year, which the reader of the listing must work out.
    std::tm time{};
    ::gmtime_r(&localAsUtc, &time);
    char text[32] = {};
    std::strftime(text, sizeof text, "%b %e %H:%M", &time);
    return text;
}

// Writes the fourteen digits of an MDTM reply, which are in UTC: 1'577'836'800 becomes
// 20200101000000.
std::string MdtmText(std::time_t utc) {
    std::tm time{};
    ::gmtime_r(&utc, &time);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &time);
    return text;
}

TEST(SyncRemoteTreeTest, ListedLocalDatesAreCorrectedByTheMeasuredOffset) {
    constexpr std::time_t Zone = 2 * 3600;
    // Ten days ago, on a whole minute, plus 37 s the listing cannot show.
    const std::time_t exact = (std::time(nullptr) - 10 * 86400) / 60 * 60 + 37;
    // Only the listed date is shifted by the zone; the MDTM reply below uses the unshifted time.
    // The gap between the two is what the offset is measured from.
    const std::string date = ListedDate(exact + Zone);
    FakeFtpServer server;
    // The features offer MDTM but no machine listing, so the script expects LIST, whose dates need
    // correcting.
    server.Features("211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n");
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    server.Expect("PWD").Send("257 \"/site\" is current\r\n");
    server.Expect("CWD /site").Send("250 ok\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    // One line per case: a plain file, a folder to enter, a link, two names that cannot be a
    // single path component, a name with control characters, a dot folder that must not be
    // entered, and a date that shows a year in place of a time.
    server.DataConnect()
        .DataWrite("-rw-r--r-- 1 u g 5 " + date + " a.txt\r\n" + "drwxr-xr-x 2 u g 0 " + date +
                   " sub\r\n" + "lrwxrwxrwx 1 u g 5 " + date + " ln -> a.txt\r\n" +
                   "-rw-r--r-- 1 u g 5 " + date + " ..\r\n" + "-rw-r--r-- 1 u g 5 " + date +
                   " a/b\r\n" + "-rw-r--r-- 1 u g 5 " + date + " \x1b]0;pwned\a.txt\r\n" +
                   "drwxr-xr-x 2 u g 0 " + date + " .git\r\n" +
                   "-rw-r--r-- 1 u g 9 Jan  1  2020 old.txt\r\n")
        .DataClose()
        .Send("226 Done\r\n");
    // The offset is measured on one file. The listing read as UTC is exact + 7200 - 37, and the
    // reply is exact, so the raw difference is 7163 s; the 37 s the listing dropped must be
    // rounded away to reach 120 min. The script has no second MDTM, so sub/b.bin has to reuse the
    // same offset.
    server.Expect("MDTM /site/a.txt").Send("213 " + MdtmText(exact) + "\r\n");
    server.Expect("CWD /site/sub").Send("250 ok\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataConnect()
        .DataWrite("-rw-r--r-- 1 u g 7 " + date + " b.bin\r\n")
        .DataClose()
        .Send("226 Done\r\n");
    // After the last subfolder the session returns to the folder the read began in.
    server.Expect("CWD /site").Send("250 ok\r\n");
    server.Expect("QUIT").Send("221 Bye\r\n").Start();

    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::AttachToScriptedServer(ftp, server.Port(), 1, record);
    ftp.Vendor = NMOS_UNIX;
    ftp.Connect();
    std::vector<std::string> log;
    TRemoteTreeOptions options;
    options.OnLog = [&](const std::string& line) { log.push_back(line); };
    const TSyncTree tree = ReadRemoteTree(ftp, options);
    // Disconnecting comes before WaitDone because the script's last step waits for QUIT.
    ftp.Disconnect();
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");

    const auto entries = EntriesOf(tree);
    ASSERT_TRUE(entries.count("a.txt"));
    // The corrected time is the listed minute moved back two hours, not the exact time from MDTM,
    // so its precision stays at 60 s even for the file that was measured.
    EXPECT_EQ(entries.at("a.txt")->ModifiedUtc, exact - 37);
    EXPECT_EQ(entries.at("a.txt")->ModifiedPrecision, 60);
    EXPECT_EQ(entries.at("a.txt")->Size, 5);
    ASSERT_TRUE(entries.count("sub/b.bin"));
    EXPECT_EQ(entries.at("sub/b.bin")->ModifiedUtc, exact - 37);
    ASSERT_TRUE(entries.count("old.txt"));
    // A line with only a day counts as midnight in the server's zone: 2020-01-01 00:00 there is
    // 2019-12-31 22:00 UTC. The precision is a whole day.
    EXPECT_EQ(entries.at("old.txt")->ModifiedUtc, 1'577'836'800 - Zone);
    EXPECT_EQ(entries.at("old.txt")->ModifiedPrecision, 86400);
    // These are a.txt, sub, sub/b.bin and old.txt. With the five skipped below they account for
    // all nine listed lines, so none vanishes without a reason.
    EXPECT_EQ(entries.size(), 4u);
    const auto skipped = SkippedOf(tree);
    EXPECT_EQ(skipped.at("ln"), "enlace simbólico");
    // The line calls this a plain file, so it is the name alone that rules it out. Joined to a
    // folder's path, it or a/b would lead to some other place than an entry of that folder.
    EXPECT_EQ(skipped.at(".."), "nombre que ninguna carpeta puede tener");
    EXPECT_EQ(skipped.at("a/b"), "nombre que ninguna carpeta puede tener");
    EXPECT_EQ(skipped.at("\x1b]0;pwned\a.txt"), "nombre con caracteres de control");
    EXPECT_EQ(skipped.at(".git"), "carpeta cuyo nombre empieza por punto");
    EXPECT_EQ(skipped.size(), 5u);
    // Comparing the whole log also shows that the offset is reported once, not once per folder.
    EXPECT_EQ(log, (std::vector<std::string>{"Diferencia del servidor con UTC: 120 min"}));
}

// An empty tree in place of the exception would look like a folder with no files, and a comparison
// would then act on that. The refusal leaves the session usable, so QUIT still follows.
TEST(SyncRemoteTreeTest, ComparedFolderThatCannotBeListedFailsTheWholeRead) {
    FakeFtpServer server;
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    server.Expect("PWD").Send("257 \"/gone\"\r\n");
    server.Expect("CWD /gone").Send("550 No such folder\r\n");
    server.Expect("QUIT").Send("221 Bye\r\n").Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::AttachToScriptedServer(ftp, server.Port(), 1, record);
    ftp.Connect();
    EXPECT_THROW(ReadRemoteTree(ftp), FTPException);
    ftp.Disconnect();
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

} // namespace

namespace {

// One server's behaviour and the sum it should lead to. Name becomes part of the test's name, so
// it may hold only letters, digits and underscores. An empty Expected means that no sum is stored.
struct TSumRow {
    const char* Name;
    const char* Features;
    TChecksumKind Kind;
    std::vector<std::pair<std::string, std::string>> Dialogue; // command prefix, reply
    std::string Expected;
};

class SyncRemoteChecksumTest : public ::testing::TestWithParam<TSumRow> {};

// Each command the way servers answer it, and a server that answers no sum.
TEST_P(SyncRemoteChecksumTest, SumsEachFileWithTheBestCommandOffered) {
    const TSumRow& row = GetParam();
    FakeFtpServer server;
    server.Features(row.Features);
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    // The row's commands go between login and QUIT in the order the engine must send them.
    for (const auto& [command, reply] : row.Dialogue)
        server.Expect(command).Send(reply);
    server.Expect("QUIT").Send("221 Bye\r\n").Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::AttachToScriptedServer(ftp, server.Port(), 1, record);
    ftp.Connect();
    EXPECT_EQ(RemoteChecksumKind(ftp), row.Kind);
    TSyncTree tree;
    // The path has a folder and a blank in it, so the command must carry the whole relative path,
    // blank included.
    tree.Entries.push_back({"sub/a b.txt", TSyncEntryKind::File, 3, std::nullopt, 1, ""});
    // The second path has no entry in the tree, and no row has a command for it, so it must be
    // passed over without asking the server.
    AddRemoteChecksums(ftp, RemoteChecksumKind(ftp), {"sub/a b.txt", "not-in-tree"}, tree);
    ftp.Disconnect();
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(tree.Entries[0].Checksum, row.Expected);
}

// In lower case, the form in which sums are stored; the row with an upper-case reply expects this
// same text.
const std::string Sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The rows cover the choice and the reading of replies. SHA-256 wins over SHA-1 and MD5, and MD5
// over CRC. A reply may put words before the sum or the name after it. 0x3F4A12 loses its prefix,
// goes to lower case and is filled to eight digits, 003f4a12. Six digits where SHA-1 needs forty
// give no sum, and neither does a 550, which must not throw.
INSTANTIATE_TEST_SUITE_P(
    Rows, SyncRemoteChecksumTest,
    ::testing::Values(
        TSumRow{"hash_draft",
                "211-Features:\r\n HASH SHA-1;SHA-256*;MD5\r\n211 End\r\n",
                TChecksumKind::Sha256,
                {{"OPTS HASH SHA-256", "200 SHA-256\r\n"},
                 {"HASH sub/a b.txt", "213 SHA-256 0-2 " + Sha256 + " sub/a b.txt\r\n"}},
                Sha256},
        TSumRow{"hash_refused_for_the_file",
                "211-Features:\r\n HASH MD5*\r\n211 End\r\n",
                TChecksumKind::Md5,
                {{"OPTS HASH MD5", "200 MD5\r\n"}, {"HASH sub/a b.txt", "550 No\r\n"}},
                ""},
        TSumRow{"xsha256_upper_case",
                "211-Features:\r\n XSHA256\r\n XMD5\r\n211 End\r\n",
                TChecksumKind::Sha256,
                {{"XSHA256 sub/a b.txt",
                  "250 BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\r\n"}},
                Sha256},
        TSumRow{"xmd5_with_the_name",
                "211-Features:\r\n XMD5\r\n XCRC\r\n211 End\r\n",
                TChecksumKind::Md5,
                {{"XMD5 sub/a b.txt", "250 900150983cd24fb0d6963f7d28e17f72 sub/a b.txt\r\n"}},
                "900150983cd24fb0d6963f7d28e17f72"},
        TSumRow{"xcrc_without_leading_zeros",
                "211-Features:\r\n XCRC\r\n211 End\r\n",
                TChecksumKind::Crc32,
                {{"XCRC sub/a b.txt", "250 0x3F4A12\r\n"}},
                "003f4a12"},
        TSumRow{"xsha1_wrong_length_is_no_sum",
                "211-Features:\r\n XSHA1\r\n211 End\r\n",
                TChecksumKind::Sha1,
                {{"XSHA1 sub/a b.txt", "250 abc123\r\n"}},
                ""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
