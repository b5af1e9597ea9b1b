// The way out of a session whose server stopped answering: CancelAndClose from a handler that
// runs inside the engine's wait, against a scripted server that never answers.

#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

#include <algorithm>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;

namespace {

// Appends to the server's script and returns the same server, so a test can chain its own steps.
// The FEAT line that the tests find among the received lines is not scripted here.
FakeFtpServer& ScriptLogin(FakeFtpServer& server) {
    return server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
}

// The message hook is process-wide: put the empty one back whatever the test does.
struct TMessageHookGuard {
    // The hook must not outlive what it captures, so the guard has to be declared after those
    // variables: it is then destroyed before them, also when an assertion or exception leaves the
    // test early.
    explicit TMessageHookGuard(std::function<void()> hook) {
        TPowersock::SetMessageHook(std::move(hook));
    }
    ~TMessageHookGuard() { TPowersock::SetMessageHook({}); }
    TMessageHookGuard(const TMessageHookGuard&) = delete;
    TMessageHookGuard& operator=(const TMessageHookGuard&) = delete;
};

struct TWaitCase {
    std::string Name;
    // The rest of the script after the login; the server then answers nothing more.
    std::function<void(FakeFtpServer&)> Script;
    // Runs on the logged-in client and is expected to throw; the folder is where downloads go.
    std::function<void(TNMFTP&, const std::filesystem::path& folder)> Operation;
    // Event or status line after which the engine is known to wait where the row means it to.
    std::string WaitingAfter;
    // Compared with the whole text of the exception, which tells which wait was ended.
    std::string Error;
    // Counted from after the login, because the test clears the record once connected.
    std::vector<std::string> Events;
    std::vector<std::string> Lines; // prefixes of the lines the server received
};

class EngineCancelAndClose : public testing::TestWithParam<TWaitCase> {
protected:
    void SetUp() override { AttachToScriptedServer(ftp, server.Port(), 8, record); }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder folder;
};

// The operation blocks in this thread while the message hook is called from inside the engine's
// wait. The hook cancels once the row's point is reached, and the operation must then end with the
// row's error.
TEST_P(EngineCancelAndClose, EndsTheRunningWaitAndClosesWithoutQuit) {
    const TWaitCase& c = GetParam();
    c.Script(ScriptLogin(server));
    server.Start();
    ftp.Connect();
    record.Events.clear();

    std::size_t statusAtCancel = 0;
    bool canceled = false;
    TMessageHookGuard hook([&] {
        // An empty WaitingAfter asks for no sign, so the finished script alone decides. Otherwise
        // the text may be either a status line or an event.
        const bool waiting = c.WaitingAfter.empty() || record.HasStatus(c.WaitingAfter) ||
                             std::find(record.Events.begin(), record.Events.end(),
                                       c.WaitingAfter) != record.Events.end();
        // The hook can be called many times, but only one call may cancel. WaitDone(0ms) asks
        // without blocking, since a wait here would hold up the engine itself, and a finished
        // script means the server has nothing more to say.
        if (canceled || !waiting || !server.WaitDone(0ms))
            return;
        canceled = true;
        // Noted before the cancel, so the lines that CancelAndClose itself logs fall in the range
        // checked below.
        statusAtCancel = record.Status.size();
        ftp.CancelAndClose();
    });

    try {
        c.Operation(ftp, folder.Path);
        // Records a failure without leaving the test, so the state checks below still run.
        ADD_FAILURE() << "the operation ended without an error";
    } catch (const ESockError& error) {
        EXPECT_EQ(error.what(), c.Error);
    }

    EXPECT_TRUE(canceled);
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_EQ(record.Events, c.Events);
    const std::vector<std::string> after(record.Status.begin() + statusAtCancel,
                                         record.Status.end());
    // Sent commands are logged with the prefix "Write", so a QUIT after the cancel would be
    // counted here.
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& s) { return s.starts_with("Write"); }),
              0)
        << "something was sent after the cancel";
    EXPECT_EQ(server.Failure(), "");
    const std::vector<std::string> lines = server.Lines();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(lines.size(), c.Lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(c.Lines[i])) << lines[i];
}

// Each row stops the script at a different point, so the engine is caught in a different wait: a
// command's reply, the data connection, the data itself, or the reply that closes a listing.
INSTANTIATE_TEST_SUITE_P(
    Waits, EngineCancelAndClose,
    testing::Values(
        TWaitCase{"ReplyToACommand",
                  [](FakeFtpServer& s) { s.Expect("PWD"); },
                  [](TNMFTP& f, const auto&) { f.CurrentRemoteDir(); },
                  "",
                  "Socket readln aborted",
                  {"Disconnect"},
                  {"USER tester", "FEAT", "PWD"}},
        TWaitCase{"DataConnection",
                  [](FakeFtpServer& s) {
                      // The server announces the transfer but never opens the data connection,
                      // which leaves the engine waiting to accept it.
                      s.Expect("PORT").Send("200 ok\r\n").Expect("RETR f").Send("150 Go\r\n");
                  },
                  [](TNMFTP& f, const auto& dir) { f.RetrieveFile("f", (dir / "f").string()); },
                  "150 Go\r\n",
                  "Accepting Canceled",
                  {"Disconnect"},
                  {"USER tester", "FEAT", "PORT", "RETR f"}},
        TWaitCase{"DataOfADownload",
                  [](FakeFtpServer& s) {
                      // The data connection opens and carries four bytes, but neither more data
                      // nor a closing reply is scripted, so the download stays in progress after
                      // "Start".
                      s.Expect("PORT").Send("200 ok\r\n").Expect("RETR f").Send("150 Go\r\n");
                      s.DataConnect().DataWrite("part");
                  },
                  [](TNMFTP& f, const auto& dir) { f.RetrieveFile("f", (dir / "f").string()); },
                  "Start",
                  "Socket send aborted",
                  {"Start", "Disconnect"},
                  {"USER tester", "FEAT", "PORT", "RETR f"}},
        TWaitCase{"ClosingReplyOfAListing",
                  [](FakeFtpServer& s) {
                      // The listing itself comes through, giving "Item line" and "Stop", and only
                      // the final reply is withheld.
                      s.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
                      s.DataSend("line\r\n");
                  },
                  [](TNMFTP& f, const auto&) { f.ListRemote(); },
                  "Stop",
                  "Socket readln aborted",
                  {"Start", "Item line", "Stop", "Disconnect"},
                  {"USER tester", "FEAT", "PORT", "LIST"}}),
    [](const auto& info) { return info.param.Name; });

TEST_F(EngineCancelAndClose, WorksFromAProgressEventOfTheDataConnection) {
    ScriptLogin(server).Expect("PORT").Send("200 ok\r\n").Expect("RETR f").Send("150 Go\r\n");
    server.DataConnect().DataWrite("part");
    server.Start();
    ftp.Connect();
    record.Events.clear();
    // Cancels from the transfer's own event, in the middle of handling received data, and not from
    // the message hook.
    ftp.OnPacketRecvd = [&] { ftp.CancelAndClose(); };

    // The type differs from the rows above, which catch ESockError, though the text equals that of
    // the interrupted download.
    EXPECT_EQ(vesk::test::ThrownMessage<EAbortError>(
                  [&] { ftp.RetrieveFile("f", (folder.Path / "f").string()); }),
              "Socket send aborted");
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Start", "Disconnect"}));
    // What had arrived before the cancel stays in the file.
    EXPECT_EQ(vesk::test::ReadFile(folder.Path / "f"), "part");
}

TEST(EngineCancelAndCloseIdle, IsHarmlessWhenNothingRunsOrNothingIsConnected) {
    FakeFtpServer server;
    ScriptLogin(server).Start();
    TNMFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = server.Port();
    ftp.UserID = "tester";
    ftp.Password = "secret";
    vesk::test::TEventRecord record;
    record.Attach(ftp);

    // With no connection to close, the call raises no event.
    ftp.CancelAndClose(); // never connected
    EXPECT_TRUE(record.Events.empty());

    ftp.Connect();
    ftp.CancelAndClose(); // connected, idle
    ftp.CancelAndClose();
    EXPECT_FALSE(ftp.IsConnected);
    // Two calls give one "Disconnect", since the second finds the connection already closed.
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Connect", "Disconnect"}));
    ftp.Disconnect(); // nothing left to log out of
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Connect", "Disconnect"}));
    ASSERT_TRUE(server.WaitDone());
    // No QUIT appears: neither CancelAndClose nor the later Disconnect sent one.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER tester", "FEAT"}));
}

} // namespace
