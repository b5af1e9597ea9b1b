/*
 * Holds the table of server, security and data-connection combinations that the interop tests run
 * over, and the fixture that gives each test a live session in a folder of its own. SetUp finds
 * the cell's server, makes an empty folder under its root, hands it to the server's user and only
 * then connects, because Connect ends by entering that folder. The file helpers work on the
 * server's disk directly instead of through FTP, so a test can prepare or inspect what the session
 * sees. TearDown closes the session and keeps the folder only if the test failed.
 */
#include "tests/interop/InteropCell.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vesk::test {

namespace {

// IPv6 for the plain cells; implicit TLS where the server offers it (not pure-ftpd).
// clang-format off
constexpr TCell CellTable[] = {
    // Name                          Variant                    Passive
    {"vsftpd_plain_active",           "vsftpd-plain-ipv4",       false},
    {"vsftpd_plain_passive",          "vsftpd-plain-ipv4",       true},
    {"vsftpd_explicit_active",        "vsftpd-explicit-ipv4",    false},
    {"vsftpd_explicit_passive",       "vsftpd-explicit-ipv4",    true},
    {"vsftpd_plain_ipv6_active",      "vsftpd-plain-ipv6",       false},
    {"vsftpd_plain_ipv6_passive",     "vsftpd-plain-ipv6",       true},
    {"vsftpd_implicit_passive",       "vsftpd-implicit-ipv4",    true},
    {"proftpd_plain_active",          "proftpd-plain-ipv4",      false},
    {"proftpd_plain_passive",         "proftpd-plain-ipv4",      true},
    {"proftpd_explicit_active",       "proftpd-explicit-ipv4",   false},
    {"proftpd_explicit_passive",      "proftpd-explicit-ipv4",   true},
    {"proftpd_plain_ipv6_active",     "proftpd-plain-ipv6",      false},
    {"proftpd_plain_ipv6_passive",    "proftpd-plain-ipv6",      true},
    {"proftpd_implicit_passive",      "proftpd-implicit-ipv4",   true},
    {"pureftpd_plain_active",         "pure-ftpd-plain-ipv4",    false},
    {"pureftpd_plain_passive",        "pure-ftpd-plain-ipv4",    true},
    {"pureftpd_explicit_active",      "pure-ftpd-explicit-ipv4", false},
    {"pureftpd_explicit_passive",     "pure-ftpd-explicit-ipv4", true},
    {"pureftpd_plain_ipv6_active",    "pure-ftpd-plain-ipv6",    false},
    {"pureftpd_plain_ipv6_passive",   "pure-ftpd-plain-ipv6",    true},
    {"pyftpdlib_plain_active",        "pyftpdlib-plain-ipv4",    false},
    {"pyftpdlib_plain_passive",       "pyftpdlib-plain-ipv4",    true},
    {"pyftpdlib_explicit_active",     "pyftpdlib-explicit-ipv4", false},
    {"pyftpdlib_explicit_passive",    "pyftpdlib-explicit-ipv4", true},
    {"pyftpdlib_plain_ipv6_active",   "pyftpdlib-plain-ipv6",    false},
    {"pyftpdlib_plain_ipv6_passive",  "pyftpdlib-plain-ipv6",    true},
    {"pyftpdlib_implicit_passive",    "pyftpdlib-implicit-ipv4", true},
};
// clang-format on

} // namespace

// GoogleTest finds this by argument lookup and shows the cell's name in messages; without it a
// cell would print as raw bytes.
void PrintTo(const TCell& cell, std::ostream* os) {
    *os << cell.Name;
}

std::vector<TCell> Cells() {
    return {std::begin(CellTable), std::end(CellTable)};
}

// Takes the server's name as written in the variants, so "pure-ftpd" with its hyphen, not the
// "pureftpd" of the test names. Where AnswersTlsCancelLate is left out, it is false.
TServerTraits TraitsOf(const std::string& server) {
    if (server == "vsftpd")
        return {.ConvertsTextType = false,
                .DropsTextCr = false,
                .KeepsLatin1Names = true,
                .KeepsLeadingBlank = true};
    if (server == "pure-ftpd")
        return {.ConvertsTextType = true,
                .DropsTextCr = true,
                .KeepsLatin1Names = true,
                .KeepsLeadingBlank = false,
                .AnswersTlsCancelLate = true};
    if (server == "pyftpdlib")
        return {.ConvertsTextType = true,
                .DropsTextCr = false,
                .KeepsLatin1Names = false,
                .KeepsLeadingBlank = true};
    // proftpd ends up here, and so does any name not matched above.
    return {.ConvertsTextType = true,
            .DropsTextCr = false,
            .KeepsLatin1Names = true,
            .KeepsLeadingBlank = true};
}

void TInteropCellTest::SetUp() {
    FServer = &InteropServer(GetParam().Variant);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized names contain slashes, which would turn the name into nested folders that
    // create_directory cannot make in one step. Cells/InteropCancel with a test
    // X/vsftpd_plain_active becomes Cells-InteropCancel.X-vsftpd_plain_active.
    FFolderName = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : FFolderName)
        if (c == '/')
            c = '-';
    FFolder = Server().Root / FFolderName;
    // A failed earlier run may have left its folder, and its files must not mix with this run's.
    fs::remove_all(FFolder);
    fs::create_directory(FFolder);
    OwnAsServer(FFolder);
    Connect(ftp, record);
}

void TInteropCellTest::TearDown() {
    if (HasFailure()) {
        // The dialogue with the server is what tells a server quirk from an engine fault.
        const std::size_t shown = std::min<std::size_t>(record.Status.size(), 40);
        std::string tail;
        // shown is never more than the number of lines, so the start cannot wrap below zero: of
        // 100 lines it prints 60 to 99. Lines that already end in LF get no second one.
        for (std::size_t i = record.Status.size() - shown; i < record.Status.size(); ++i)
            tail += "  " + record.Status[i] + (record.Status[i].ends_with('\n') ? "" : "\n");
        ADD_FAILURE() << "the session's last " << shown << " lines:\n" << tail;
    }
    // Closed before the folder is removed, as the session is inside it. A throw here counts as a
    // failure, so it also keeps the folder.
    if (ftp.IsConnected) {
        EXPECT_NO_THROW(ftp.Disconnect());
    }
    // A failed test leaves its folder for a look; the next run replaces it.
    if (!HasFailure()) {
        // With the error code, a removal that fails does not throw out of a test that passed.
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
}

// Also serves to reopen a session in the middle of a test, so everything a session needs is set
// here and not in SetUp. The test's folder must already exist.
void TInteropCellTest::Connect(TNMFTP& engine, TEventRecord& events) const {
    engine.Host = Server().Host;
    engine.Port = Server().Port;
    engine.UserID = Server().User;
    engine.Password = Server().Password;
    engine.Security = Server().Security == "explicit"   ? TFtpSecurity::Explicit
                      : Server().Security == "implicit" ? TFtpSecurity::Implicit
                                                        : TFtpSecurity::None;
    engine.CaFile = Server().CaFile.string();
    engine.Passive = GetParam().Passive;
    engine.ReportLevel = 1;
    engine.ParseList = true;
    // Attached before connecting so that the login is recorded too.
    events.Attach(engine);
    engine.Connect();
    engine.SetTransferType(2);
    // The name is relative, so the login must land in the server's root folder, where SetUp made
    // it.
    engine.ChangeRemoteDir(FFolderName);
}

// Copies owner and group from the server's root folder, so no user has to be named. lchown changes
// a symbolic link itself and leaves its target alone.
void TInteropCellTest::OwnAsServer(const fs::path& path) const {
    struct stat owner {};
    if (::stat(Server().Root.c_str(), &owner) != 0 ||
        ::lchown(path.c_str(), owner.st_uid, owner.st_gid) != 0)
        throw std::runtime_error("cannot give " + path.string() +
                                 " to the server's user (the interop tests run as root)");
}

void TInteropCellTest::WriteServerFile(const fs::path& path, const std::string& bytes) const {
    WriteFile(path, bytes);
    OwnAsServer(path);
}

// On a symbolic link this sets the link's own times, whereas ServerModified follows the link and
// reads its target's.
void TInteropCellTest::SetServerModified(const fs::path& path, std::time_t utc) const {
    const timespec times[2] = {{utc, 0}, {utc, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat " + path.string());
}

std::time_t TInteropCellTest::ServerModified(const fs::path& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("stat " + path.string());
    // Whole seconds only; any fraction the file system keeps is dropped.
    return info.st_mtime;
}

} // namespace vesk::test
