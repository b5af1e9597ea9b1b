// A transfer broken off on the client's side (cancel, local file error, bounds) still gets its
// reply read before the error is raised, so the next command, sent at once as the window sends
// it, reads its own reply. A server that withholds that reply is cut off.

#include "engine/FTPReply.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vesk::test::FakeFtpServer;
using vesk::test::ReadFile;

namespace {

// Sent by the scripted LIST and compared again in the expected "Item" event. The script adds the
// CRLF itself because the event carries the line without it.
constexpr const char* ListingLine = "-rw-r--r-- 1 owner group 3 Jan 12 1999 a.txt";

// One way of breaking a transfer off. Script must stop right after the transfer's own reply, since
// the test appends the next commands to the same script.
struct TBrokenCase {
    std::string Name;
    // From "PORT" up to the transfer's own reply.
    std::function<void(FakeFtpServer&)> Script;
    // Runs the transfer and breaks it off on the client's side.
    std::function<void(TNMFTP&, const fs::path& folder)> Operation;
    // Only a prefix is compared, so a message that goes on to name a path in the temporary folder
    // still matches.
    std::string Error;         // what the error's message begins with
    std::string Reply;         // the transfer's reply, reported before the error is raised
    bool ListingFirst = false; // the next command is a listing, not "PWD"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const TBrokenCase& c, std::ostream* os) {
    *os << c.Name;
}

// The server sends 4096 bytes and then waits for the data connection to end, so the break has to
// come from the client. The replyDelay holds the 426 back after that end.
void ScriptDownloadBrokenOff(FakeFtpServer& s, std::chrono::milliseconds replyDelay = 0ms) {
    s.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
    s.DataConnect().DataWrite(std::string(4096, 'a')).DataAwaitEnd().Delay(replyDelay);
    s.Send("426 Transfer aborted\r\n");
}

void Download(TNMFTP& ftp, const fs::path& local) {
    ftp.RetrieveFile("big", local.string());
}

// The order here must match the calls in the test body: PWD, listing, download, QUIT, or with
// listingFirst the listing before PWD. A reply left over from the broken transfer would be read by
// whichever command comes first.
void ScriptNextCommands(FakeFtpServer& s, bool listingFirst) {
    auto pwd = [&] { s.Expect("PWD").Send("257 \"/pub\" is the current folder\r\n"); };
    if (!listingFirst)
        pwd();
    s.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    s.DataSend(std::string(ListingLine) + "\r\n").Send("226 Done\r\n");
    if (listingFirst)
        pwd();
    s.Expect("PORT").Send("200 ok\r\n").Expect("RETR a.txt").Send("150 Go\r\n");
    s.DataSend("abc").Send("226 Done\r\n");
    s.Expect("QUIT").Send("221 Bye\r\n");
}

class EngineInStep : public testing::TestWithParam<TBrokenCase> {
protected:
    void SetUp() override {
        // Found without its namespace through the argument record, whose type lives in vesk::test.
        // The port is read before Start, so the server has to know it from construction.
        AttachToScriptedServer(ftp, server.Port(), 2, record);
        ftp.ParseList = true;
        ftp.Vendor = NMOS_UNIX; // no "SYST" in the transcript
        // The 230 answers USER directly, so no PASS step is scripted. Each test queues its own
        // steps after these and only then calls Start.
        server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder folder;
};

// Runs the broken transfer, checks the error and the state it leaves, then sends the next commands
// without any pause or pumping between them. If the engine raised the error before reading the 426
// or 425, the first of those commands would take it as its own reply.
TEST_P(EngineInStep, NextCommandsSentAtOnceGetTheirOwnReplies) {
    const TBrokenCase& c = GetParam();
    c.Script(server);
    ScriptNextCommands(server, c.ListingFirst);
    server.Start();
    ftp.Connect();
    // Drops the events of the login, so the check for "Success" below sees just those of the
    // broken transfer.
    record.Events.clear();

    std::string error;
    std::vector<std::string> statusAtError;
    try {
        c.Operation(ftp, folder.Path);
        ADD_FAILURE() << "the transfer ended without an error";
    } catch (const std::exception& e) {
        error = e.what();
        // Copied inside the catch because Status keeps growing. A late reply read by a following
        // command would also land there and hide that it was missing when the error was raised.
        statusAtError = record.Status;
    }
    EXPECT_TRUE(error.starts_with(c.Error)) << error;
    EXPECT_NE(std::find(statusAtError.begin(), statusAtError.end(), c.Reply), statusAtError.end())
        << "the transfer's reply was not reported before its error";
    EXPECT_TRUE(ftp.IsConnected);
    // Start, Stop and Failure are left open here; what matters is that a transfer broken off is
    // not reported as a success.
    for (const auto& event : record.Events)
        EXPECT_FALSE(event.starts_with("Success")) << event;
    ftp.OnPacketRecvd = nullptr;
    ftp.OnPacketSent = nullptr;
    // The case's operation may have left a handler calling AbortTransfer on a packet, list item or
    // status event. Attach assigns all of these again; otherwise the listing or download below
    // would be cancelled too.
    record.Attach(ftp);
    record.Events.clear();

    if (!c.ListingFirst) {
        EXPECT_EQ(ftp.CurrentRemoteDir(), "/pub");
    }
    ftp.ListRemote();
    if (c.ListingFirst) {
        EXPECT_EQ(ftp.CurrentRemoteDir(), "/pub");
    }
    ASSERT_NE(ftp.DirectoryList, nullptr);
    EXPECT_EQ(ftp.DirectoryList->Names, (std::vector<std::string>{"a.txt"}));
    ftp.RetrieveFile("a.txt", (folder.Path / "a.txt").string());
    EXPECT_EQ(ReadFile(folder.Path / "a.txt"), "abc");
    ftp.Disconnect();

    // The numbers are TCmdType values as the record prints them: 15 ends the PWD, 4 the listing
    // and 8 the download.
    const std::vector<std::string> pwd{"Success 15"};
    const std::vector<std::string> listing{"Start", "Item " + std::string(ListingLine), "Stop",
                                           "Success 4"};
    // With ListingFirst the list becomes Start, Item, Stop, Success 4, Success 15, then the
    // download's events. The comparison is exact, so a stray Failure or a second Start also fails
    // the test.
    std::vector<std::string> expected = c.ListingFirst ? listing : pwd;
    for (const auto& e : c.ListingFirst ? pwd : listing)
        expected.push_back(e);
    for (const auto& e : {"Start", "Stop", "Success 8", "Disconnect"})
        expected.push_back(e);
    EXPECT_EQ(record.Events, expected);
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

// The cases stop the engine at different points: waiting for the data connection, receiving,
// sending, reading list lines and opening the local file. The last argument makes each Name part
// of the test's name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    BrokenTransfers, EngineInStep,
    testing::Values(
        TBrokenCase{"CancelledDownload", [](FakeFtpServer& s) { ScriptDownloadBrokenOff(s); },
                    [](TNMFTP& f, const fs::path& dir) {
                        f.OnPacketRecvd = [&f] { f.AbortTransfer(); };
                        Download(f, dir / "big");
                    },
                    "Socket send aborted", "426 Transfer aborted\r\n"},
        TBrokenCase{"CancelledDownloadWithALateReplyThenAListing",
                    [](FakeFtpServer& s) { ScriptDownloadBrokenOff(s, 300ms); },
                    [](TNMFTP& f, const fs::path& dir) {
                        // Here the 426 comes 300 ms after the data connection ends, so the engine
                        // has to wait for it and cannot rely on it having already arrived.
                        f.OnPacketRecvd = [&f] { f.AbortTransfer(); };
                        Download(f, dir / "big");
                    },
                    "Socket send aborted", "426 Transfer aborted\r\n", true},
        TBrokenCase{"CancelledUpload",
                    [](FakeFtpServer& s) {
                        s.Expect("PORT").Send("200 ok\r\n").Expect("STOR up.bin");
                        s.Send("150 Go\r\n").DataConnect().DataAwaitEnd();
                        s.Send("426 Transfer aborted\r\n");
                    },
                    [](TNMFTP& f, const fs::path& dir) {
                        // 8 << 20 is 8,388,608 bytes, meant to leave data unsent when the first
                        // OnPacketSent cancels. A tiny file could be sent whole before the cancel
                        // had anything to break off.
                        vesk::test::WriteFile(dir / "up.bin", std::string(8 << 20, 'u'));
                        f.OnPacketSent = [&f] { f.AbortTransfer(); };
                        f.StoreFile((dir / "up.bin").string());
                    },
                    "Socket send aborted", "426 Transfer aborted\r\n"},
        TBrokenCase{"CancelledListing",
                    [](FakeFtpServer& s) {
                        s.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
                        // Both lines go out in one write, so "two" can already be waiting when the
                        // item event for "one" cancels.
                        s.DataConnect().DataWrite("one\r\ntwo\r\n").DataAwaitEnd();
                        s.Send("426 Transfer aborted\r\n");
                    },
                    [](TNMFTP& f, const fs::path&) {
                        f.OnListItem = [&f](const std::string&) { f.AbortTransfer(); };
                        f.ListRemote();
                    },
                    "Socket readln aborted", "426 Transfer aborted\r\n"},
        TBrokenCase{"CancelledBeforeTheServerConnected",
                    [](FakeFtpServer& s) {
                        s.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
                        // There is no DataConnect step: the client is cancelled while it still
                        // waits for the server to connect, and the server answers 425 instead of
                        // 426.
                        s.Delay(100ms).Send("425 Cannot open data connection\r\n");
                    },
                    [](TNMFTP& f, const fs::path& dir) {
                        // The capture copies the recorder's handler before the assignment replaces
                        // it. Without calling that copy, the 425 would never reach record.Status
                        // and the reply check would fail.
                        f.OnStatus = [&f, report = f.OnStatus](const std::string& s) {
                            report(s);
                            if (s.starts_with("150"))
                                f.AbortTransfer();
                        };
                        Download(f, dir / "big");
                    },
                    "Accepting Canceled", "425 Cannot open data connection\r\n"},
        TBrokenCase{"LocalFileCannotBeCreated",
                    [](FakeFtpServer& s) {
                        s.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
                        // No data is written, so the error comes from the local path alone: the
                        // "missing" folder is never created.
                        s.DataConnect().DataAwaitEnd().Send("426 Transfer aborted\r\n");
                    },
                    [](TNMFTP& f, const fs::path& dir) { Download(f, dir / "missing" / "big"); },
                    "No se puede crear «", "426 Transfer aborted\r\n"},
        TBrokenCase{"ListingLineTooLong",
                    [](FakeFtpServer& s) {
                        s.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
                        // 70 * 1024 is 71,680 bytes with no line end, and the connection stays
                        // open afterwards, so the length itself has to raise the error.
                        s.DataConnect().DataWrite(std::string(70 * 1024, 'x')).DataAwaitEnd();
                        s.Send("426 Transfer aborted\r\n");
                    },
                    [](TNMFTP& f, const fs::path&) { f.ListRemote(); }, "Listing line too long",
                    "426 Transfer aborted\r\n"}),
    [](const auto& info) { return info.param.Name; });

// Keeping a silent server's session would leave its reply to be read as the next command's.
TEST_F(EngineInStep, ServerWithholdingTheTransfersReplyIsCutOff) {
    // The script ends without a reply after the data connection. As a TEST_F this runs once with
    // no parameter, so GetParam cannot be used here.
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
    server.DataConnect().DataWrite(std::string(4096, 'a')).DataAwaitEnd();
    server.Start();
    ftp.Connect();
    record.Events.clear();
    ftp.OnPacketRecvd = [&] { ftp.AbortTransfer(); };

    const auto start = std::chrono::steady_clock::now();
    // The caller still gets the cancel's own message, not one about the reply that never came.
    EXPECT_EQ(vesk::test::ThrownMessage<EAbortError>([&] { Download(ftp, folder.Path / "big"); }),
              "Socket send aborted");
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(ftp.IsConnected);
    // Neither Stop nor Success nor Failure is raised; the cut session shows up as Disconnect.
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Start", "Disconnect"}));
    // The lower bound shows that the engine really waited for the reply before cutting the
    // session; the 3 s above it is slack for a slow machine.
    EXPECT_GE(waited, TNMFTP::TransferReplyWait);
    EXPECT_LT(waited, TNMFTP::TransferReplyWait + 3s) << "the wait for the reply is not bounded";
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(server.Lines().back(), "RETR big"); // nothing was sent after the transfer
}

} // namespace
