#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/tools/RunProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::RunProcess;

namespace {

const std::string Cli = VESK_FTP_CLI;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Every byte value, line ends included, so any conversion would show.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(1234);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vesk-cli-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

class FtpCli : public testing::Test {
protected:
    std::string Url(const std::string& path, const std::string& user = "") const {
        return "ftp://" + (user.empty() ? "" : user + "@") +
               "127.0.0.1:" + std::to_string(server.Port()) + "/" + path;
    }
    const std::map<std::string, std::string> goodPassword{
        {"VESK_FTP_PASSWORD", PyFtpServer::Password}};

    PyFtpServer server;
    TempDir local;
};

TEST_F(FtpCli, RoundTripsABinaryFileWhoseNameHasBlanks) {
    fs::create_directory(server.Home() / "up");
    const std::string content = RandomBytes(3 * 1024 * 1024 + 17);
    const fs::path original = local.path / "my data.bin";
    WriteFile(original, content);

    const auto put =
        RunProcess(Cli, {"put", original.string(), Url("up", PyFtpServer::User)}, goodPassword);
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(ReadFile(server.Home() / "up" / "my data.bin"), content);

    // Anonymous: no user in the address.
    const auto ls = RunProcess(Cli, {"ls", Url("up")});
    ASSERT_EQ(ls.status, 0) << ls.err;
    ASSERT_EQ(LineCount(ls.out), 1u) << ls.out;
    EXPECT_EQ(ls.out.substr(0, 1), "-");
    const std::string sizeColumn = '\t' + std::to_string(content.size()) + '\t';
    EXPECT_NE(ls.out.find(sizeColumn), std::string::npos) << ls.out;
    EXPECT_EQ(ls.out.substr(ls.out.rfind('\t') + 1), "my data.bin\n");

    const fs::path copy = local.path / "copy.bin";
    const auto get =
        RunProcess(Cli, {"--log", "get", Url("up/my%20data.bin", PyFtpServer::User), copy.string()},
                   goodPassword);
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(ReadFile(copy), content);
    EXPECT_NE(get.err.find("   RETR my data.bin\n"), std::string::npos) << get.err;
    EXPECT_EQ(get.err.find(PyFtpServer::Password), std::string::npos) << "password logged";
}

// Every data connection in passive mode: "EPSV" in the log, never "PORT".
TEST_F(FtpCli, PassiveModeListsAndMovesFilesWithoutPort) {
    const std::string content = RandomBytes(1024 * 1024 + 3);
    const fs::path original = local.path / "p.bin";
    WriteFile(original, content);
    const fs::path copy = local.path / "back.bin";

    const std::vector<std::vector<std::string>> runs{
        {"--passive", "--log", "put", original.string(), Url("")},
        {"--log", "--passive", "ls", Url("")},
        {"--passive", "--log", "get", Url("p.bin"), copy.string()}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[2]);
        const auto run = RunProcess(Cli, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("   EPSV\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("PORT"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFile(server.Home() / "p.bin"), content);
    EXPECT_EQ(ReadFile(copy), content);
}

// An IPv6 server by its address in brackets, in both modes: "EPRT" in active mode, as "PORT"
// cannot carry the address, and "EPSV" in passive mode.
TEST(FtpCliIPv6, BracketedAddressReachesTheServerInBothModes) {
    PyFtpServer server("::1");
    TempDir local;
    const std::string content = RandomBytes(256 * 1024 + 1);
    WriteFile(local.path / "seis.bin", content);
    const std::map<std::string, std::string> password{{"VESK_FTP_PASSWORD", PyFtpServer::Password}};
    const std::string url =
        "ftp://" + std::string(PyFtpServer::User) + "@[::1]:" + std::to_string(server.Port()) + "/";

    for (const auto& [mode, command] : {std::pair<std::string, std::string>{"", "EPRT |2|::1|"},
                                        std::pair<std::string, std::string>{"--passive", "EPSV"}}) {
        SCOPED_TRACE(command);
        std::vector<std::string> options{"--log"};
        if (!mode.empty())
            options.push_back(mode);
        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), options.begin(), options.end());
            return args;
        };
        const auto put =
            RunProcess(Cli, with({"put", (local.path / "seis.bin").string(), url}), password);
        ASSERT_EQ(put.status, 0) << put.err;
        EXPECT_NE(put.err.find("   " + command), std::string::npos) << put.err;
        const auto get = RunProcess(
            Cli, with({"get", url + "seis.bin", (local.path / ("back" + mode)).string()}),
            password);
        ASSERT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(ReadFile(local.path / ("back" + mode)), content);
        EXPECT_EQ(get.err.find("PORT"), std::string::npos) << get.err;
    }
    EXPECT_EQ(ReadFile(server.Home() / "seis.bin"), content);
}

TEST_F(FtpCli, BadPasswordFailsWithTheServersReplyOnOneLine) {
    const auto ls =
        RunProcess(Cli, {"ls", Url("", PyFtpServer::User)}, {{"VESK_FTP_PASSWORD", "wrong"}});
    EXPECT_NE(ls.status, 0);
    EXPECT_EQ(LineCount(ls.err), 1u) << ls.err;
    EXPECT_EQ(ls.err.substr(0, 4), "530 ") << ls.err;
    EXPECT_TRUE(ls.out.empty());
}

TEST_F(FtpCli, LineBreaksInTheAddressNeverReachTheServer) {
    WriteFile(server.Home() / "keep.txt", "x");
    const auto ls = RunProcess(Cli, {"ls", Url("a%0D%0ADELE%20keep.txt")});
    EXPECT_NE(ls.status, 0);
    EXPECT_TRUE(fs::exists(server.Home() / "keep.txt"));
}

// A name may hold a tab or a terminal's escape sequence: the listing keeps its four columns
// and the terminal never receives the sequence, on standard output as on standard error.
TEST_F(FtpCli, ControlCharactersFromTheServerAreWrittenEscaped) {
    const std::string name = "tab\there\x1b[31mred\\";
    WriteFile(server.Home() / name, "x");

    const auto ls = RunProcess(Cli, {"ls", Url("")});
    ASSERT_EQ(ls.status, 0) << ls.err;
    ASSERT_EQ(LineCount(ls.out), 1u) << ls.out;
    EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\t'), 3) << ls.out;
    EXPECT_EQ(ls.out.substr(ls.out.rfind('\t') + 1), "tab\\there\\x1b[31mred\\\\\n");

    const auto get = RunProcess(
        Cli, {"--log", "get", Url("tab%09here%1B[31mred%5C"), (local.path / "copy").string()});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.err.find('\x1b'), std::string::npos) << get.err;
    EXPECT_NE(get.err.find("   RETR tab\\there\\x1b[31mred\\\\\n"), std::string::npos) << get.err;
}

std::time_t ModifiedAt(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtim.tv_sec;
}

void SetModified(const fs::path& path, std::time_t utc) {
    const timespec times[2] = {{utc, 0}, {utc, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// "-p" keeps the modification time both ways, as "cp -p" does; without it the copy is dated
// when it was made.
TEST_F(FtpCli, KeepsModificationTimesBothWaysWithP) {
    const std::time_t serverTime = 1009195207; // 24/12/2001 12:00:07 UTC
    const std::time_t localTime = 1262347205;  // 01/01/2010 12:00:05 UTC
    WriteFile(server.Home() / "remote.txt", "from the server");
    SetModified(server.Home() / "remote.txt", serverTime);
    WriteFile(local.path / "local.txt", "from here");
    SetModified(local.path / "local.txt", localTime);

    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-p" : "without -p");
        const std::string copy = (local.path / (keep ? "kept.txt" : "new.txt")).string();
        // The named user: only it may set a file's time on this server.
        std::vector<std::string> get{"get", Url("remote.txt", PyFtpServer::User), copy};
        std::vector<std::string> put{"put", (local.path / "local.txt").string(),
                                     Url(keep ? "kept/" : "new/", PyFtpServer::User)};
        fs::create_directory(server.Home() / (keep ? "kept" : "new"));
        if (keep) {
            get.insert(get.begin(), "-p");
            put.insert(put.begin() + 1, "-p");
        }
        const auto down = RunProcess(Cli, get, goodPassword);
        ASSERT_EQ(down.status, 0) << down.err;
        EXPECT_EQ(ReadFile(copy), "from the server");
        EXPECT_EQ(ModifiedAt(copy) == serverTime, keep);
        const auto up = RunProcess(Cli, put, goodPassword);
        ASSERT_EQ(up.status, 0) << up.err;
        const fs::path sent = server.Home() / (keep ? "kept" : "new") / "local.txt";
        EXPECT_EQ(ReadFile(sent), "from here");
        EXPECT_EQ(ModifiedAt(sent) == localTime, keep);
    }
}

// A server that does not speak UTF-8, with a name in Latin-1: listed, shown in the chosen set,
// and fetched by the name typed in UTF-8 with the server's bytes on the wire.
struct CharsetRow {
    const char* label;
    std::vector<std::string> options;
    bool utf8Announced;
    std::string shown; // the name column of "ls"
    std::string retr;  // the line sent for "café.txt" typed in the address
};

void PrintTo(const CharsetRow& row, std::ostream* os) {
    *os << row.label;
}

class FtpCliCharset : public testing::TestWithParam<CharsetRow> {};

TEST_P(FtpCliCharset, ShowsAndSendsNamesInTheChosenSet) {
    const CharsetRow& row = GetParam();
    vesk::test::FakeFtpServer fake;
    fake.Features(row.utf8Announced ? "211-Features:\r\n MLST type*;size*;\r\n UTF8\r\n211 End\r\n"
                                    : "211-Features:\r\n MLST type*;size*;\r\n211 End\r\n");
    fake.Send("220 ready\r\n").Expect("USER anonymous").Send("230 in\r\n");
    if (row.utf8Announced)
        fake.Expect("OPTS UTF8 ON").Send("200 ok\r\n");
    fake.Expect("PORT").Send("200 ok\r\n").Expect("MLSD").Send("150 here\r\n");
    fake.DataSend("type=file;size=4; caf\xE9.txt\r\n").Send("226 done\r\n");
    fake.Expect("QUIT").Send("221 bye\r\n");
    fake.Start();
    const std::string url = "ftp://127.0.0.1:" + std::to_string(fake.Port()) + "/";
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"ls", url});
    const auto ls = RunProcess(Cli, args, {}, std::chrono::seconds(60));
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, "-\t4\t\t" + row.shown + "\n");
    ASSERT_TRUE(fake.WaitDone());
    EXPECT_EQ(fake.Failure(), "");

    vesk::test::FakeFtpServer second;
    second.Features(row.utf8Announced ? "211-Features:\r\n UTF8\r\n211 End\r\n"
                                      : "502 no features\r\n");
    second.Send("220 ready\r\n").Expect("USER anonymous").Send("230 in\r\n");
    if (row.utf8Announced)
        second.Expect("OPTS UTF8 ON").Send("200 ok\r\n");
    second.Expect("TYPE I").Send("200 binary\r\n").Expect("PORT").Send("200 ok\r\n");
    second.Expect("RETR").Send("150 here\r\n").DataSend("data").Send("226 done\r\n");
    second.Expect("QUIT").Send("221 bye\r\n");
    second.Start();
    TempDir local;
    args = row.options;
    args.insert(args.end(),
                {"get", "ftp://127.0.0.1:" + std::to_string(second.Port()) + "/caf%C3%A9.txt",
                 (local.path / "copy").string()});
    const auto get = RunProcess(Cli, args, {}, std::chrono::seconds(60));
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(ReadFile(local.path / "copy"), "data");
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(second.Failure(), "");
    const auto lines = second.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.retr), lines.end());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FtpCliCharset,
    testing::Values(
        CharsetRow{"without_charset_the_bytes", {}, false, "caf\\xe9.txt", "RETR caf\xC3\xA9.txt"},
        CharsetRow{
            "latin1", {"--charset", "ISO-8859-1"}, false, "caf\xC3\xA9.txt", "RETR caf\xE9.txt"},
        CharsetRow{"auto_shows_windows1252_types_utf8",
                   {"--charset", "auto"},
                   false,
                   "caf\xC3\xA9.txt",
                   "RETR caf\xC3\xA9.txt"},
        CharsetRow{"latin1_on_a_server_that_speaks_utf8",
                   {"--charset", "ISO-8859-1"},
                   true,
                   "caf\xC3\xA9.txt",
                   "RETR caf\xC3\xA9.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

// --help and --version answer on stdout and succeed, whatever else the line holds; a wrong
// option still fails with the short usage. No server is needed, none is contacted.
struct TInfoRow {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* outStart; // empty: nothing on stdout
    const char* errStart; // empty: nothing on stderr
};

class FtpCliInfo : public testing::TestWithParam<TInfoRow> {};

TEST_P(FtpCliInfo, AnswersWithoutAServer) {
    const TInfoRow& row = GetParam();
    const auto run = RunProcess(Cli, row.args);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_EQ(run.out.rfind(row.outStart, 0), 0u) << run.out;
    EXPECT_EQ(run.err.rfind(row.errStart, 0), 0u) << run.err;
    EXPECT_EQ(run.out.empty(), std::string(row.outStart).empty()) << run.out;
    EXPECT_EQ(run.err.empty(), std::string(row.errStart).empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FtpCliInfo,
    testing::Values(
        TInfoRow{"help", {"--help"}, 0, "uso: vesk-ftp-cli", ""},
        TInfoRow{"short_help", {"-h"}, 0, "uso: vesk-ftp-cli", ""},
        TInfoRow{"help_after_a_wrong_option",
                 {"--bogus", "--timeout", "x", "--help"},
                 0,
                 "uso: vesk-ftp-cli",
                 ""},
        TInfoRow{"help_beside_a_command",
                 {"ls", "ftp://127.0.0.1:1/", "--help"},
                 0,
                 "uso: vesk-ftp-cli",
                 ""},
        TInfoRow{"version", {"--version"}, 0, "vesk-ftp-cli " VESK_PROJECT_VERSION "\n", ""},
        TInfoRow{"help_after_the_end_of_options_is_a_name",
                 {"--", "--help"},
                 2,
                 "",
                 "orden desconocida: --help"},
        TInfoRow{"unknown_option", {"--bogus"}, 2, "", "opción desconocida: --bogus\nuso: "},
        TInfoRow{"nothing", {}, 2, "", "falta la orden\nuso: "}),
    [](const auto& info) { return std::string(info.param.label); });

// The help names every command and every option the driver takes, in Spanish.
TEST(FtpCliHelp, NamesEveryCommandAndOption) {
    const auto help = RunProcess(Cli, {"--help"});
    ASSERT_EQ(help.status, 0);
    for (const char* word : {"ls URL",
                             "get URL ARCHIVO_LOCAL",
                             "put ARCHIVO_LOCAL URL",
                             "--log",
                             "--passive",
                             "--timeout S",
                             "--tls",
                             "--ca-file ARCHIVO",
                             "--fingerprint HEX",
                             "--charset JUEGO",
                             "-p ",
                             "--help",
                             "--version",
                             "VESK_FTP_PASSWORD",
                             "ftps://",
                             "Órdenes:",
                             "Opciones:",
                             "sync CARPETA_LOCAL URL",
                             "--down",
                             "--delete",
                             "--dry-run",
                             "--checksum"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help.out;
    EXPECT_EQ(help.out.back(), '\n');
}

TEST(FtpCliOptions, UnknownCharsetIsAUsageError) {
    for (const char* name : {"latin1", "ISO-8859-2", ""}) {
        SCOPED_TRACE(name);
        const auto ls = RunProcess(Cli, {"--charset", name, "ls", "ftp://127.0.0.1:21/"});
        EXPECT_EQ(ls.status, 2);
        EXPECT_NE(ls.err.find("--charset"), std::string::npos) << ls.err;
    }
}

TEST(FtpCliServer, RefusingGreetingIsReportedAsTheServersLine) {
    vesk::test::FakeFtpServer fake;
    fake.Send("421 Too many users, try later\r\n").CloseControl().Start();
    const auto ls = RunProcess(Cli, {"ls", "ftp://127.0.0.1:" + std::to_string(fake.Port()) + "/"},
                               {}, std::chrono::seconds(60));
    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.err, "421 Too many users, try later\n");
    EXPECT_TRUE(fake.WaitDone());
}

TEST(FtpCliAddress, PasswordInTheAddressIsRefused) {
    const auto ls = RunProcess(Cli, {"ls", "ftp://user:hunter2@127.0.0.1:21/"});
    EXPECT_EQ(ls.status, 2);
    EXPECT_NE(ls.err.find("VESK_FTP_PASSWORD"), std::string::npos) << ls.err;
    EXPECT_EQ(ls.err.find("hunter2"), std::string::npos) << ls.err;
}

// A server that stops sending in the middle of a download: the driver gives up after the
// time limit instead of waiting for ever.
TEST(FtpCliTimeout, StalledDownloadEndsWithAnErrorLine) {
    vesk::test::FakeFtpServer fake;
    fake.Send("220 ready\r\n")
        .Expect("USER anonymous")
        .Send("331 password\r\n")
        .Expect("PASS ")
        .Send("230 in\r\n")
        .Expect("TYPE I")
        .Send("200 binary\r\n")
        .Expect("PORT ")
        .Send("200 ok\r\n")
        .Expect("RETR big.bin")
        .Send("150 here it comes (1000000 bytes)\r\n")
        .DataConnect()
        .DataWrite("only the start");
    fake.Start();
    TempDir local;
    const auto get = RunProcess(Cli,
                                {"--timeout", "1", "get",
                                 "ftp://127.0.0.1:" + std::to_string(fake.Port()) + "/big.bin",
                                 (local.path / "big.bin").string()},
                                {}, std::chrono::seconds(60));
    EXPECT_FALSE(get.timedOut);
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err, "tiempo de espera agotado: sin progreso en 1 s\n");
    EXPECT_TRUE(fake.WaitDone());
    EXPECT_EQ(fake.Failure(), "");
}

// "get" writes a partial file beside the target and puts it in place only once it is whole: a
// failed get leaves the old file as it was and no partial file behind; a link in the target's
// place is refused, never written through.
TEST(FtpCliGet, OnlyACompleteFileTakesTheTargetsPlace) {
    struct TRow {
        const char* Name;
        bool Link;          // the target is a link to a file elsewhere
        std::string Sent;   // the data the server sends for "(10 bytes)"
        bool ServerAsked;   // the script goes as far as "RETR"
        std::string Result; // the target's bytes afterwards
    };
    const std::vector<TRow> rows{
        {"cut short", false, "01234", true, "el original"},
        {"whole", false, "0123456789", true, "0123456789"},
        {"target is a link", true, "0123456789", false, "el original"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        vesk::test::FakeFtpServer fake;
        fake.Send("220 ready\r\n").Expect("USER anonymous").Send("331 password\r\n");
        fake.Expect("PASS ").Send("230 in\r\n");
        if (row.ServerAsked) {
            fake.Expect("TYPE I").Send("200 binary\r\n").Expect("PORT ").Send("200 ok\r\n");
            fake.Expect("RETR f.bin").Send("150 here (10 bytes)\r\n").DataConnect();
            fake.DataWrite(row.Sent).DataClose().Send("226 done\r\n");
        }
        fake.Expect("QUIT").Send("221 bye\r\n");
        fake.Start();
        TempDir local;
        TempDir elsewhere;
        const fs::path target = local.path / "f.bin";
        WriteFile(row.Link ? elsewhere.path / "x" : target, "el original");
        if (row.Link)
            fs::create_symlink(elsewhere.path / "x", target);

        const auto get = RunProcess(
            Cli,
            {"get", "ftp://127.0.0.1:" + std::to_string(fake.Port()) + "/f.bin", target.string()},
            {}, std::chrono::seconds(60));

        EXPECT_EQ(get.status, row.Result == row.Sent ? 0 : 1) << get.err;
        EXPECT_EQ(ReadFile(target), row.Result);
        EXPECT_EQ(ReadFile(elsewhere.path / "x"), row.Link ? "el original" : "");
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), row.Link);
        EXPECT_EQ(std::distance(fs::directory_iterator(local.path), fs::directory_iterator()), 1)
            << "a partial file was left";
        EXPECT_TRUE(fake.WaitDone());
        EXPECT_EQ(fake.Failure(), "");
    }
}

} // namespace
