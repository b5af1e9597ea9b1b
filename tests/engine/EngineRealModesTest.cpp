// The engine against a real FTP server (pyftpdlib) in each way of opening data connections,
// over both address families: a listing, files both ways byte for byte, and a cancelled
// download followed at once by the next commands.

#include "tests/engine/EngineHarness.h"
#include "tests/support/PyFtpServer.h"

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::ReadFile;
using vesk::test::WriteFile;

namespace {

// Runs the same listing, round trip and cancelled download over active and passive data
// connections, on IPv4 and IPv6. Each TModeCase sets the address the server listens on, the host
// text the client is given and the command that must appear in the log for each data connection.
// The fixture logs in with these values and empties the events, so the tests compare only what
// their own commands caused. The status lines are kept, because ExpectDataCommand counts the
// opening commands in them.
struct TModeCase {
    std::string Name;
    std::string ServerAddress;
    std::string Host; // as a profile or the driver gives it
    bool Passive;
    // Only the start of the line: "PORT 127,0,0,1," leaves out the two port numbers that follow,
    // which change with each connection.
    std::string DataCommand; // the command that opens each data connection, as logged
};

void PrintTo(const TModeCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineRealModes : public testing::TestWithParam<TModeCase> {
protected:
    void SetUp() override {
        ftp.Host = GetParam().Host;
        ftp.Port = server.Port();
        ftp.UserID = PyFtpServer::User;
        ftp.Password = PyFtpServer::Password;
        ftp.ReportLevel = 2;
        ftp.ParseList = true;
        ftp.Passive = GetParam().Passive;
        record.Attach(ftp);
        ftp.Connect();
        ftp.SetTransferType(2);
        // Drops the events of the login and of the type change, so that the lists expected below
        // start with the test's own commands.
        record.Events.clear();
    }

    void TearDown() override { ftp.Disconnect(); }

    // Every data connection was opened with the mode's command.
    void ExpectDataCommand(std::size_t times) const {
        const std::string& command = GetParam().DataCommand;
        // Counting the lines, not just finding one, also catches a connection opened twice or by
        // another command.
        const auto opened =
            std::count_if(record.Status.begin(), record.Status.end(),
                          [&](const std::string& line) { return line.starts_with(command); });
        EXPECT_EQ(opened, static_cast<long>(times)) << command;
    }

    // The parameter is already set when the fixture is constructed, so the server can listen on
    // the case's address from the start.
    PyFtpServer server{GetParam().ServerAddress};
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder local;
};

TEST_P(EngineRealModes, ListsAFolder) {
    WriteFile(server.Home() / "alpha.txt", "12345");
    fs::create_directory(server.Home() / "docs");

    ftp.ListRemote();

    ASSERT_NE(ftp.DirectoryList, nullptr);
    // Sorted in a copy, as the test does not depend on the order in which the server lists the
    // folder.
    auto names = ftp.DirectoryList->Names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha.txt", "docs"}));
    ExpectDataCommand(1);
}

TEST_P(EngineRealModes, FilesRoundTripByteForByte) {
    const std::string bytes = vesk::test::RandomBytes(5 * 1024 * 1024, 11);
    WriteFile(local.Path / "up.bin", bytes);

    ftp.StoreFile((local.Path / "up.bin").string());
    EXPECT_EQ(ReadFile(server.Home() / "up.bin"), bytes);
    ftp.RetrieveFile("up.bin", (local.Path / "down.bin").string());
    EXPECT_EQ(ReadFile(local.Path / "down.bin"), bytes);

    // The upload, "Success 9", must be complete before the download's "Start".
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Start", "Stop", "Success 9", "Start",
                                                       "Stop", "Success 8"}));
    ExpectDataCommand(2);
}

TEST_P(EngineRealModes, CancelledDownloadThenNextCommandsAtOnce) {
    const std::string bytes = vesk::test::RandomBytes(32 * 1024 * 1024, 3);
    WriteFile(server.Home() / "large.bin", bytes);
    WriteFile(server.Home() / "small.txt", "small");
    // Aborts at the first packet event, long before the 32 MiB are through.
    ftp.OnPacketRecvd = [&] { ftp.AbortTransfer(); };

    EXPECT_THROW(ftp.RetrieveFile("large.bin", (local.Path / "large.bin").string()), EAbortError);
    const std::string part = ReadFile(local.Path / "large.bin");
    EXPECT_LT(part.size(), bytes.size());
    // What was written before the abort must be an unbroken beginning of the file, without gaps or
    // foreign bytes.
    EXPECT_EQ(part, bytes.substr(0, part.size()));

    // Without this the handler would abort the small download too.
    ftp.OnPacketRecvd = nullptr;
    record.Events.clear();
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    ftp.RetrieveFile("small.txt", (local.Path / "small.txt").string());
    EXPECT_EQ(ReadFile(local.Path / "small.txt"), "small");
    EXPECT_EQ(record.Events,
              (std::vector<std::string>{"Success 15", "Start", "Stop", "Success 8"}));
}

// The host is given once with brackets and once without for IPv6, so both spellings must reach
// "::1". Passive mode is expected to use "EPSV" over IPv4 as well, not "PASV". In "EPRT |2|::1|"
// the 2 stands for IPv6, and the port follows.
INSTANTIATE_TEST_SUITE_P(
    Modes, EngineRealModes,
    testing::Values(TModeCase{"ActiveIPv4", "127.0.0.1", "127.0.0.1", false, "PORT 127,0,0,1,"},
                    TModeCase{"PassiveIPv4", "127.0.0.1", "127.0.0.1", true, "EPSV"},
                    TModeCase{"ActiveIPv6", "::1", "[::1]", false, "EPRT |2|::1|"},
                    TModeCase{"PassiveIPv6", "::1", "::1", true, "EPSV"}),
    [](const auto& info) { return info.param.Name; });

} // namespace
