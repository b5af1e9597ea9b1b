// A server that stops answering: the cancel of a command ends whichever wait it is in, every
// reply has a bound even without a TimeOut, a keep-alive has a short one of its own, and a
// session opened again is in no transfer type until it is set.

#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

#include <algorithm>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using Clock = std::chrono::steady_clock;

namespace {

// The message hook is process-wide: put the empty one back whatever the test does.
struct TMessageHookGuard {
    explicit TMessageHookGuard(std::function<void()> hook) {
        TPowersock::SetMessageHook(std::move(hook));
    }
    ~TMessageHookGuard() { TPowersock::SetMessageHook({}); }
    TMessageHookGuard(const TMessageHookGuard&) = delete;
    TMessageHookGuard& operator=(const TMessageHookGuard&) = delete;
};

constexpr auto EndsWithin = 5s; // "never" is what this catches: the reply bound is a minute
constexpr auto Watchdog = 20s;

struct TSilentCase {
    std::string Name;
    std::string Features;                       // the answer to "FEAT"
    std::function<void(FakeFtpServer&)> Script; // after the login; then silence
    std::function<void(TNMFTP&, const std::filesystem::path&)> Operation;
    std::string SentLast; // the start of the status line after which the engine waits
    bool Login = false;   // the operation is the login itself
    bool Closed = true;   // a reply was owed: the session cannot stay
};

class EngineCommandCancel : public testing::TestWithParam<TSilentCase> {
protected:
    void SetUp() override {
        AttachToScriptedServer(ftp, server.Port(), 1, record);
        ftp.DataConnectTimeOut = 60000; // the reply bound: far beyond what the test allows
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder folder;
};

TEST_P(EngineCommandCancel, EndsTheWaitAndTheNextCommandWorks) {
    const TSilentCase& c = GetParam();
    if (!c.Features.empty())
        server.Features(c.Features);
    server.Send("220 ready\r\n").Expect("USER tester");
    if (!c.Login)
        server.Send("230 Logged in\r\n");
    c.Script(server);
    // The next command, on the same session or on one opened again.
    if (c.Closed)
        server.ExpectControlClose(false)
            .AcceptNextControl()
            .Send("220 again\r\n")
            .Expect("USER")
            .Send("230 in\r\n");
    server.Expect("PWD").Send("257 \"/back\"\r\n");
    server.Start();
    if (!c.Login)
        ftp.Connect();

    Clock::time_point canceledAt{};
    bool watchdogFired = false;
    TMessageHookGuard hook([&] {
        const bool sent = std::any_of(record.Status.begin(), record.Status.end(),
                                      [&](const auto& s) { return s.starts_with(c.SentLast); });
        if (canceledAt == Clock::time_point{} && sent) {
            canceledAt = Clock::now();
            ftp.CancelCommand();
        }
        if (canceledAt != Clock::time_point{} && Clock::now() - canceledAt > Watchdog &&
            !watchdogFired) {
            watchdogFired = true;
            ftp.CancelAndClose();
        }
    });
    EXPECT_THROW(c.Operation(ftp, folder.Path), ESockError);
    const auto took = Clock::now() - canceledAt;

    ASSERT_NE(canceledAt, Clock::time_point{}) << "never saw " << c.SentLast;
    ASSERT_FALSE(watchdogFired) << "the wait after " << c.SentLast << " never ended";
    EXPECT_LT(took, EndsWithin);
    EXPECT_EQ(ftp.IsConnected, !c.Closed);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    if (c.Closed) {
        EXPECT_TRUE(std::any_of(record.Status.begin(), record.Status.end(), [](const auto& s) {
            return s.starts_with("Se cierra la conexión");
        }));
    }

    ftp.ClearCommandCancel();
    if (!ftp.IsConnected)
        ftp.Connect();
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/back");
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

const std::string MfmtFeatures = "211-Features:\r\n MFMT\r\n211 End\r\n";

INSTANTIATE_TEST_SUITE_P(
    SilentServer, EngineCommandCancel,
    testing::Values(
        TSilentCase{"Pwd", "", [](FakeFtpServer& s) { s.Expect("PWD"); },
                    [](TNMFTP& f, const auto&) { f.CurrentRemoteDir(); }, "PWD"},
        TSilentCase{"Cwd", "", [](FakeFtpServer& s) { s.Expect("CWD sub"); },
                    [](TNMFTP& f, const auto&) { f.ChangeRemoteDir("sub"); }, "CWD sub"},
        TSilentCase{"Mdtm", "", [](FakeFtpServer& s) { s.Expect("MDTM f"); },
                    [](TNMFTP& f, const auto&) {
                        std::time_t t = 0;
                        f.RemoteModified("f", t);
                    },
                    "MDTM f"},
        TSilentCase{"Mfmt", MfmtFeatures, [](FakeFtpServer& s) { s.Expect("MFMT"); },
                    [](TNMFTP& f, const auto&) { f.SetRemoteModified("f", 86400); },
                    "MFMT 19700102000000 f"},
        TSilentCase{"Noop", "", [](FakeFtpServer& s) { s.Expect("NOOP"); },
                    [](TNMFTP& f, const auto&) { f.SendCommand("NOOP"); }, "NOOP"},
        TSilentCase{"Login", "", [](FakeFtpServer&) {}, [](TNMFTP& f, const auto&) { f.Connect(); },
                    "USER tester", true},
        TSilentCase{"DataConnection", "",
                    [](FakeFtpServer& s) {
                        s.Expect("PORT").Send("200 ok\r\n").Expect("RETR f").Send("150 Go\r\n");
                    },
                    [](TNMFTP& f, const auto& dir) { f.RetrieveFile("f", (dir / "f").string()); },
                    "150 Go\r\n"},
        // The data connection was canceled before the transfer command: nothing is owed.
        TSilentCase{"PassiveConnect", "",
                    [](FakeFtpServer& s) {
                        const int port = s.OpenPassivePort(true);
                        s.Expect("EPSV").Send("229 Entering Extended Passive Mode (|||" +
                                              std::to_string(port) + "|)\r\n");
                    },
                    [](TNMFTP& f, const auto&) {
                        f.Passive = true;
                        f.ListRemote();
                    },
                    "229 ", false, false}),
    [](const auto& info) { return info.param.Name; });

// Without a TimeOut a reply is awaited DataConnectTimeOut, said once in the log; past it the
// session is closed, with the reason in the log.
TEST(EngineReplyBound, ASilentServerIsLeftAtTheBoundAndTheBoundIsLoggedOnce) {
    FakeFtpServer server;
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n").Expect("PWD");
    server.ExpectControlClose(false)
        .AcceptNextControl()
        .Send("220 again\r\n")
        .Expect("USER")
        .Send("230 in\r\n");
    server.Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, server.Port(), 2, record);
    ftp.TimeOut = 0;
    ftp.DataConnectTimeOut = 2000;
    ftp.Connect();

    const auto start = Clock::now();
    EXPECT_EQ(vesk::test::ThrownMessage<ESockError>([&] { ftp.CurrentRemoteDir(); }),
              "Socket readln timed out");
    const auto took = Clock::now() - start;

    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 3500ms);
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_TRUE(record.HasStatus("Se cierra la conexión (sin respuesta en 2 s)"));
    ftp.Connect();
    const std::string said = "Se espera cada respuesta del servidor 2 s como mucho; sin ella, la "
                             "sesión se cierra";
    EXPECT_EQ(std::count(record.Status.begin(), record.Status.end(), said), 1);
    ASSERT_TRUE(server.WaitDone());
}

// A keep-alive that is not answered is noticed in seconds, not at the reply bound.
TEST(EngineReplyBound, AnUnansweredKeepAliveClosesTheSessionWithinItsOwnBound) {
    FakeFtpServer server;
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n").Expect("NOOP");
    server.Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, server.Port(), 1, record);
    ftp.DataConnectTimeOut = 60000;
    ftp.Connect();
    record.Events.clear();

    const auto start = Clock::now();
    EXPECT_THROW(ftp.KeepAlive(), ESockError);
    const auto took = Clock::now() - start;

    EXPECT_GE(took, TNMFTP::KeepAliveReplyWait);
    EXPECT_LT(took, TNMFTP::KeepAliveReplyWait + 1500ms);
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_EQ(record.Events, std::vector<std::string>{"Disconnect"});
    EXPECT_TRUE(record.HasStatus("Se cierra la conexión (sin respuesta en 5 s)"));
}

TEST(EngineReplyBound, AnAnsweredKeepAliveKeepsTheSessionAndTheReplyBound) {
    FakeFtpServer server;
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n");
    server.Expect("NOOP").Send("200 ok\r\n").Expect("PWD").Delay(1500ms).Send("257 \"/\"\r\n");
    server.Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, server.Port(), 1, record);
    ftp.DataConnectTimeOut = 60000;
    ftp.Connect();

    ftp.KeepAlive();
    EXPECT_TRUE(ftp.IsConnected);
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/"); // the short bound was the keep-alive's only
}

// A fresh session transfers in ASCII until told otherwise, whatever the session before it had.
TEST(EngineSessionType, ASessionOpenedAgainHasNoTypeUntilOneIsSent) {
    FakeFtpServer server;
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n");
    server.Expect("TYPE I").Send("200 binary\r\n").CloseControl();
    server.AcceptNextControl().Send("220 again\r\n").Expect("USER").Send("230 in\r\n");
    server.Expect("TYPE A").Send("200 ascii\r\n");
    server.Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, server.Port(), 1, record);
    ftp.Connect();
    EXPECT_EQ(ftp.SessionTransferType(), 0);
    ftp.SetTransferType(2);
    EXPECT_EQ(ftp.SessionTransferType(), 2);
    ASSERT_TRUE(vesk::test::PumpUntil([&] { return !ftp.IsConnected; }));

    ftp.Connect();
    EXPECT_EQ(ftp.SessionTransferType(), 0);
    ftp.SetTransferType(1);
    EXPECT_EQ(ftp.SessionTransferType(), 1);
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

} // namespace
