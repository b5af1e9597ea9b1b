// Against a real server (pyftpdlib): after a transfer broken off on the client's side, the next
// commands, sent at once as the window sends them, all get their own replies.

#include "tests/engine/EngineHarness.h"
#include "tests/support/PyFtpServer.h"

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::ReadFile;
using vesk::test::WriteFile;

namespace {

// Breaks a transfer off in the middle, then runs a directory query, a listing, a download and an
// upload without a pause, to show that no late reply to the broken transfer is taken for the
// answer to a later command. Each case carries the operation that must fail and the start of its
// error text. The fixture logs in to a server of its own first, and the case then works on that
// same session. The event record, emptied once the transfer has failed, shows the order in which
// the later commands completed.
struct TBrokenCase {
    std::string Name;
    std::function<void(TNMFTP&, const fs::path& local)> Operation;
    std::string Error; // what the error's message begins with
};

void PrintTo(const TBrokenCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineRealInStep : public testing::TestWithParam<TBrokenCase> {
protected:
    void SetUp() override {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = PyFtpServer::User;
        ftp.Password = PyFtpServer::Password;
        ftp.ReportLevel = 2;
        ftp.ParseList = true;
        record.Attach(ftp);
        ftp.Connect();
        ftp.SetTransferType(2);
    }

    // Declared before the client, so the server is up and its port known when SetUp runs, and it
    // is destroyed after the client.
    PyFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder local;
};

TEST_P(EngineRealInStep, NextCommandsSentAtOnceGetTheirOwnReplies) {
    const TBrokenCase& c = GetParam();
    // 32 MiB, so that an abort at the first packet event still finds plenty of data outstanding.
    WriteFile(server.Home() / "large.bin", vesk::test::RandomBytes(32 * 1024 * 1024, 3));
    WriteFile(server.Home() / "small.txt", "small");
    WriteFile(local.Path / "up.txt", "up");
    record.Events.clear();

    std::string error;
    try {
        c.Operation(ftp, local.Path);
        ADD_FAILURE() << "the transfer ended without an error";
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_TRUE(error.starts_with(c.Error)) << error;
    // A broken transfer must cost only itself: the control connection has to survive for the rest
    // of the test to mean anything.
    ASSERT_TRUE(ftp.IsConnected);
    // The operation may have left a handler that aborts on packet events; kept, it could break off
    // the small transfers below as well.
    ftp.OnPacketRecvd = nullptr;
    ftp.OnPacketSent = nullptr;
    record.Attach(ftp);
    record.Events.clear();

    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    ftp.ListRemote();
    ASSERT_NE(ftp.DirectoryList, nullptr);
    const auto& names = ftp.DirectoryList->Names;
    EXPECT_NE(std::find(names.begin(), names.end(), "small.txt"), names.end());
    ftp.RetrieveFile("small.txt", (local.Path / "small.txt").string());
    EXPECT_EQ(ReadFile(local.Path / "small.txt"), "small");
    ftp.StoreFile((local.Path / "up.txt").string());
    EXPECT_EQ(ReadFile(server.Home() / "up.txt"), "up");
    // The listing also reports its entries, and their number can differ by case, since a cancelled
    // upload may leave its part in the server's folder.
    std::erase_if(record.Events, [](const std::string& e) { return e.starts_with("Item "); });
    // No "SYST" before the first listing: the server offers "MLSD", which needs no guess at its
    // system.
    EXPECT_EQ(record.Events,
              (std::vector<std::string>{"Success 15", "Start", "Stop", "Success 4", "Start", "Stop",
                                        "Success 8", "Start", "Stop", "Success 9"}));
    ftp.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    BrokenTransfers, EngineRealInStep,
    testing::Values(TBrokenCase{"CancelledDownload",
                                [](TNMFTP& f, const fs::path& dir) {
                                    f.OnPacketRecvd = [&f] { f.AbortTransfer(); };
                                    f.RetrieveFile("large.bin", (dir / "large.bin").string());
                                },
                                "Socket send aborted"},
                    TBrokenCase{"CancelledUpload",
                                [](TNMFTP& f, const fs::path& dir) {
                                    WriteFile(dir / "large-up.bin",
                                              vesk::test::RandomBytes(32 << 20, 4));
                                    int events = 0;
                                    // The counter is captured by value and lives on in the mutable
                                    // handler, which stays attached after this operation's locals
                                    // are gone.
                                    f.OnPacketSent = [&f, events]() mutable {
                                        if (++events == 3)
                                            f.AbortTransfer();
                                    };
                                    f.StoreFile((dir / "large-up.bin").string());
                                },
                                "Socket send aborted"},
                    TBrokenCase{"LocalFileCannotBeCreated",
                                [](TNMFTP& f, const fs::path& dir) {
                                    // Nothing creates the folder "missing", so the local target
                                    // cannot be opened for writing.
                                    f.RetrieveFile("large.bin",
                                                   (dir / "missing" / "large.bin").string());
                                },
                                "No se puede crear «"}),
    [](const auto& info) { return info.param.Name; });

} // namespace
