// The control channel against a scripted server: login, replies, commands, bounds.

#include "engine/FTPReply.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/LoopbackSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using vesk::test::ThrownMessage;

namespace {

// "FEAT" has no step here although the client sends it after the login: the server answers it by
// itself with "502". The server is returned so that a test can go on with its own steps.
FakeFtpServer& ScriptLogin(FakeFtpServer& server) {
    return server.Send("220 ready\r\n")
        .Expect("USER tester")
        .Send("331 Password required\r\n")
        .Expect("PASS secret")
        .Send("230 Logged in\r\n");
}

FakeFtpServer& ScriptQuit(FakeFtpServer& server) {
    return server.Expect("QUIT").Send("221 Bye\r\n");
}

// A test writes its whole script, calls Start, only then uses the client, and ends with
// ExpectScriptPlayed. Settings changed after SetUp have to be in place before Connect. The server
// is declared before the client, so it still exists while the client is destroyed.
class EngineSession : public testing::Test {
protected:
    void SetUp() override { AttachToScriptedServer(ftp, server.Port(), 2, record); }

    // Every test ends with its script played as written.
    void ExpectScriptPlayed() {
        // Waits first, because a failure can still occur while the script is being played. A
        // failed ASSERT leaves only this helper, not the test.
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
};

TEST_F(EngineSession, MultiLineGreetingIsReportedLineByLineBeforeUser) {
    // The greeting ends only at "220" followed by a space. Neither the "220-" lines nor the
    // indented one end it, and "USER" has to wait for that end.
    server.Send("220-Welcome\r\n220-second line\r\n an indented line\r\n220 ready\r\n")
        .Expect("USER tester")
        .Send("230 Logged in\r\n");
    ScriptQuit(server).Start();

    ftp.Connect();
    ftp.Disconnect();

    // The log is compared whole and in order: commands appear without their line end, replies with
    // it.
    const std::vector<std::string> expected{"Se espera cada respuesta del servidor 30 s como "
                                            "mucho; sin ella, la sesión se cierra",
                                            "220-Welcome\r\n",
                                            "220-second line\r\n",
                                            " an indented line\r\n",
                                            "220 ready\r\n",
                                            "USER tester",
                                            "230 Logged in\r\n",
                                            "FEAT",
                                            "502 Command not implemented\r\n",
                                            "QUIT",
                                            "221 Bye\r\n"};
    EXPECT_EQ(record.Status, expected);
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Connect", "Disconnect"}));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER tester", "FEAT", "QUIT"}));
    ExpectScriptPlayed();
}

// A server that turns the session away says why in its greeting; that line is the error.
TEST_F(EngineSession, RefusingGreetingEndsTheLoginWithTheServersLine) {
    server.Send("421 Too many users, try later\r\n").CloseControl().Start();

    EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.Connect(); }),
              "421 Too many users, try later\r\n");

    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_TRUE(record.HasStatus("421 Too many users, try later\r\n"));
    EXPECT_TRUE(record.HasStatus("Disconnected"));
    EXPECT_EQ(std::count(record.Events.begin(), record.Events.end(), "Connect"), 0);
    // Reported as a connection that failed, with the server's words for the user.
    EXPECT_EQ(std::count(record.Events.begin(), record.Events.end(), "ConnectionFailed"), 1);
    // The reason is Connection and not Login because the server refused before "USER" was sent.
    // The "421" rows of EngineLogin, where it answers "USER" or "PASS", give Login.
    EXPECT_EQ(ftp.ConnectFailure(), TConnectFailure::Connection);
    EXPECT_EQ(ftp.ConnectFailureText, "421 Too many users, try later\r\n");
    ExpectScriptPlayed();
}

// A port nobody listens on refuses the connection; the handler of the failure can tell that
// from a login the server turned away.
TEST(EngineConnectFailure, RefusedConnectionIsNamedAsOne) {
    vesk::test::TRefusingPort nothing;
    TNMFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = nothing.Port();
    ftp.UserID = "tester";
    ftp.Password = "secret";
    std::vector<TConnectFailure> seen;
    // The reason is read inside the handler, so it has to be set before OnConnectionFailed is
    // raised.
    ftp.OnConnectionFailed = [&] { seen.push_back(ftp.ConnectFailure()); };

    EXPECT_THROW(ftp.Connect(), ESockError);

    EXPECT_EQ(seen, std::vector<TConnectFailure>{TConnectFailure::Refused});
    EXPECT_EQ(ftp.ConnectFailureText, "");
}

// With an empty PassReply the answer to "USER" alone decides the login, whether it lets the user
// in or turns him away.
struct TLoginCase {
    std::string Name;
    std::string UserReply;
    std::string PassReply; // empty: "PASS" must not be sent
    bool LoggedIn;
};

class EngineLogin : public EngineSession, public testing::WithParamInterface<TLoginCase> {};

TEST_P(EngineLogin, RepliesToUserAndPass) {
    const TLoginCase& c = GetParam();
    const std::string refusal = c.PassReply.empty() ? c.UserReply : c.PassReply;
    // "421": the server is closing the session, so there is nothing to say "QUIT" to.
    const bool serverCloses = refusal.starts_with("421");
    server.Send("220 ready\r\n").Expect("USER tester").Send(c.UserReply);
    if (!c.PassReply.empty())
        server.Expect("PASS secret").Send(c.PassReply);
    if (serverCloses)
        server.ExpectControlClose().Start();
    else
        ScriptQuit(server).Start();

    if (c.LoggedIn) {
        ftp.Connect();
        EXPECT_TRUE(ftp.IsConnected);
        ftp.Disconnect();
        EXPECT_EQ(record.Events, (std::vector<std::string>{"Connect", "Disconnect"}));
    } else {
        EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.Connect(); }), refusal);
        EXPECT_FALSE(ftp.IsConnected);
        // After "421" the session is closed first, so "Disconnect" precedes the failure. After
        // other refusals the failure is raised first and the client then logs out with "QUIT",
        // which reverses the order.
        EXPECT_EQ(record.Events,
                  serverCloses ? (std::vector<std::string>{"Disconnect", "ConnectionFailed"})
                               : (std::vector<std::string>{"ConnectionFailed", "Disconnect"}));
        // Named as a refused login, whatever the code.
        EXPECT_EQ(ftp.ConnectFailure(), TConnectFailure::Login);
        EXPECT_EQ(ftp.ConnectFailureText, refusal);
        // At least two lines are needed for the end() - 2 below, so a shorter log has to stop the
        // test here.
        ASSERT_GE(record.Status.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(record.Status.end() - 2, record.Status.end()),
                  (std::vector<std::string>{serverCloses ? refusal : "221 Bye\r\n",
                                            "Disconnected"}));
    }
    std::vector<std::string> lines{"USER tester"};
    if (!c.PassReply.empty())
        lines.push_back("PASS secret");
    // "FEAT" is sent only once the login is complete, so a refused one shows none.
    if (c.LoggedIn)
        lines.push_back("FEAT");
    if (!serverCloses)
        lines.push_back("QUIT");
    EXPECT_EQ(server.Lines(), lines);
    ExpectScriptPlayed();
}

// Refusals run from 401 to 599: both of these refuse, while 400 and 600 let the login go on. "400"
// after "USER" even counts as logged in without a "PASS". Ordinary commands draw the line one
// lower: ReplyCodesDecideSuccessAndFailure has 400 fail.
INSTANTIATE_TEST_SUITE_P(
    Replies, EngineLogin,
    testing::Values(
        TLoginCase{"User230SkipsPass", "230 Logged in\r\n", "", true},
        TLoginCase{"User331ThenPass230", "331 Password\r\n", "230 In\r\n", true},
        TLoginCase{"User400IsNoRefusal", "400 Odd\r\n", "", true},
        TLoginCase{"User401Refuses", "401 No\r\n", "", false},
        TLoginCase{"User530Refuses", "530 Not allowed\r\n", "", false},
        // "421" otherwise breaks a wait off; at the login it is the answer.
        TLoginCase{"User421Refuses", "421 Too many users\r\n", "", false},
        TLoginCase{"Pass421Refuses", "331 Password\r\n", "421 Too many users\r\n", false},
        TLoginCase{"Pass530Refuses", "331 Password\r\n", "530 Login incorrect.\r\n", false},
        TLoginCase{"Pass599Refuses", "331 Password\r\n", "599 No\r\n", false},
        TLoginCase{"Pass600IsNoRefusal", "331 Password\r\n", "600 Odd\r\n", true}),
    [](const auto& info) { return info.param.Name; });

TEST_F(EngineSession, ProxyLoginSendsUserAtHostButLogsThePlainUser) {
    ftp.Proxy = "127.0.0.1";
    // With a proxy set, the client connects to Proxy and ProxyPort, and Host travels only inside
    // the argument of "USER".
    ftp.ProxyPort = server.Port();
    ftp.Port = 1; // must not be used
    ftp.Host = "ftp.example.org";
    server.Send("220 proxy\r\n").Expect("USER tester@ftp.example.org").Send("230 In\r\n");
    ScriptQuit(server).Start();

    ftp.Connect();
    ftp.Disconnect();

    EXPECT_TRUE(record.HasStatus("USER tester"));
    for (const auto& line : record.Status)
        EXPECT_EQ(line.find("@ftp.example.org"), std::string::npos) << line;
    ExpectScriptPlayed();
}

TEST_F(EngineSession, PasswordAppearsInNoStatusLineAtAnyLevel) {
    ftp.ReportLevel = 1000;
    ftp.Password = "s3cr3t-pw";
    server.Send("220 ready\r\n")
        .Expect("USER tester")
        .Send("331 Password\r\n")
        .Expect("PASS s3cr3t-pw")
        .Send("530 Login incorrect.\r\n");
    ScriptQuit(server).Start();

    EXPECT_THROW(ftp.Connect(), FTPException);

    EXPECT_TRUE(record.HasStatus("PASS "));
    EXPECT_TRUE(record.HasStatus("Writeln")); // the inner levels were reported too
    // Looks for the first part of the password only, so a shortened copy of it in the log would be
    // found too.
    for (const auto& line : record.Status)
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    EXPECT_EQ(ftp.StatusText.find("s3cr3t"), std::string::npos);
    ExpectScriptPlayed();
}

TEST_F(EngineSession, EmptyPasswordAsksForAuthenticationAndGoesOn) {
    ftp.Password = "";
    // Expect compares only the start of a line: "PASS" matches the "PASS " with an empty argument
    // that Lines shows below. AuthenticationNeeded is raised before "Connect", and as no handler
    // fills in a password, the empty one is sent.
    server.Send("220 ready\r\n")
        .Expect("USER tester")
        .Send("331 Password\r\n")
        .Expect("PASS")
        .Send("230 In\r\n");
    ScriptQuit(server).Start();

    ftp.Connect();
    ftp.Connect(); // already open: nothing happens
    ftp.Disconnect();
    ftp.Disconnect(); // already closed: nothing happens

    EXPECT_EQ(record.Events,
              (std::vector<std::string>{"AuthenticationNeeded", "Connect", "Disconnect"}));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER tester", "PASS ", "FEAT", "QUIT"}));
    ExpectScriptPlayed();
}

TEST_F(EngineSession, HostNameIsLookedUp) {
    ftp.Host = "localhost";
    int resolved = 0;
    ftp.OnHostResolved = [&] { ++resolved; };
    ScriptLogin(server);
    ScriptQuit(server).Start();

    ftp.Connect();
    ftp.Disconnect();

    EXPECT_EQ(resolved, 1);
    ExpectScriptPlayed();
}

TEST_F(EngineSession, SendCommandReportsTheOperationOfItsFirstWord) {
    // The type comes from the first word, compared exactly and with its case: "CWD pub" is tcCwd,
    // but "cwd pub" and "CWDX a" are tcOther. "PWD" is known only when it stands alone; a single
    // space after it already gives tcOther.
    const std::vector<std::pair<std::string, TCmdType>> rows{
        {"PWD", tcPwd},      {"PWD ", tcOther},    {"XPWD", tcOther},   {"CWD", tcCwd},
        {"CWD pub", tcCwd},  {"cwd pub", tcOther}, {"MKD new", tcMkd},  {"DELE old", tcDele},
        {"RMD gone", tcRmd}, {"SYST", tcOther},    {"TYPE I", tcOther}, {"CWDX a", tcOther},
    };
    ScriptLogin(server);
    for (const auto& [command, type] : rows)
        server.Expect(command).Send("200 OK\r\n");
    ScriptQuit(server).Start();
    ftp.Connect();

    for (const auto& [command, type] : rows) {
        SCOPED_TRACE(command);
        record.Events.clear();
        ftp.SendCommand(command);
        EXPECT_EQ(record.Events, (std::vector<std::string>{"Success " + std::to_string(type)}));
    }
    ftp.Disconnect();
    ExpectScriptPlayed();
}

TEST_F(EngineSession, ReplyCodesDecideSuccessAndFailure) {
    struct TRow {
        std::string Reply;
        int16_t Code;
        std::vector<std::string> Events;
    };
    // Codes 400 to 599 fail, both ends included. 500 and 502 raise "Unsupported" before the
    // failure, 503 does not. A reply without a number has code 0 and succeeds. 99999 is held at
    // 32767, the largest int16_t, where plain narrowing would give -31073.
    const std::vector<TRow> rows{
        {"399 Odd\r\n", 399, {"Success 2"}},
        {"400 No\r\n", 400, {"Failure 2"}},
        {"401 No\r\n", 401, {"Failure 2"}},
        {"500 Unknown\r\n", 500, {"Unsupported 2", "Failure 2"}},
        {"502 Not implemented\r\n", 502, {"Unsupported 2", "Failure 2"}},
        {"503 Bad sequence\r\n", 503, {"Failure 2"}},
        {"550 No such file\r\n", 550, {"Failure 2"}},
        {"599 No\r\n", 599, {"Failure 2"}},
        {"600 Odd\r\n", 600, {"Success 2"}},
        {"Hello\r\n", 0, {"Success 2"}},
        {"99999 Beyond 16 bits\r\n", 32767, {"Success 2"}},
    };
    ScriptLogin(server);
    for (const auto& row : rows)
        server.Expect("DELE f").Send(row.Reply);
    ScriptQuit(server).Start();
    ftp.Connect();

    for (const auto& row : rows) {
        SCOPED_TRACE(row.Reply);
        record.Events.clear();
        const bool fails = row.Events.back().starts_with("Failure");
        if (fails)
            EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.DeleteRemote("f"); }), row.Reply);
        else
            ftp.DeleteRemote("f");
        EXPECT_EQ(record.Events, row.Events);
        // Code and text are kept whether the call threw or returned, the text with its line end.
        EXPECT_EQ(ftp.ReplyNumber, row.Code);
        EXPECT_EQ(ftp.LastReply, row.Reply);
    }
    ftp.Disconnect();
    ExpectScriptPlayed();
}

TEST_F(EngineSession, HandledFailureReturnsWithoutSuccessAndWithoutException) {
    record.HandleFailures = true;
    ScriptLogin(server).Expect("MKD x").Send("550 Exists\r\n");
    ScriptQuit(server).Start();
    ftp.Connect();
    record.Events.clear();

    // The call returns normally although the folder was not made; only the "Failure" event tells.
    ftp.MakeRemoteDir("x");

    EXPECT_EQ(record.Events, (std::vector<std::string>{"Failure 1"}));
    ftp.Disconnect();
    ExpectScriptPlayed();
}

TEST_F(EngineSession, MultiLineReplyIsReadToItsEndAndOnlyItsFirstLineReturned) {
    // A reply that opens with "214-" ends at "214" and a space. The "213-" line and the indented
    // one are text inside it, whatever number they carry.
    ScriptLogin(server)
        .Expect("HELP")
        .Send("214-Commands:\r\n USER PASS\r\n213-other code goes on\r\n214 End\r\n")
        .Expect("NOOP")
        .Send("200 OK\r\n");
    ScriptQuit(server).Start();
    ftp.Connect();

    EXPECT_EQ(ftp.Transaction("HELP"), "214-Commands:\r\n");
    EXPECT_EQ(ftp.ReplyNumber, 214);
    // The last line is in the log, so the reply was read to its end. Otherwise the "NOOP" below
    // would take a leftover line for its answer.
    EXPECT_TRUE(record.HasStatus("214 End\r\n"));
    ftp.SendCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 OK\r\n");
    ftp.Disconnect();
    ExpectScriptPlayed();
}

TEST_F(EngineSession, RenameGoesOnAfter350And351AndStopsAt450) {
    struct TRow {
        std::string FromReply;
        bool SendsRnto;
    };
    // "351" is accepted like "350", while "450" ends the rename before "RNTO": the last "RNFR" in
    // the server's lines is followed directly by "QUIT".
    const std::vector<TRow> rows{
        {"350 Ready\r\n", true}, {"351 Odd\r\n", true}, {"450 Busy\r\n", false}};
    ScriptLogin(server);
    for (const auto& row : rows) {
        server.Expect("RNFR a").Send(row.FromReply);
        if (row.SendsRnto)
            server.Expect("RNTO b").Send("250 Renamed\r\n");
    }
    ScriptQuit(server).Start();
    ftp.Connect();

    for (const auto& row : rows) {
        SCOPED_TRACE(row.FromReply);
        record.Events.clear();
        if (row.SendsRnto) {
            ftp.RenameRemote("a", "b");
            // Two commands, one event: the accepted "RNFR" raises none of its own.
            EXPECT_EQ(record.Events, (std::vector<std::string>{"Success 5"}));
        } else {
            EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.RenameRemote("a", "b"); }),
                      row.FromReply);
            EXPECT_EQ(record.Events, (std::vector<std::string>{"Failure 5"}));
        }
    }
    ftp.Disconnect();
    EXPECT_EQ(server.Lines(),
              (std::vector<std::string>{"USER tester", "PASS secret", "FEAT", "RNFR a", "RNTO b",
                                        "RNFR a", "RNTO b", "RNFR a", "QUIT"}));
    ExpectScriptPlayed();
}

TEST_F(EngineSession, CurrentFolderAndTransferTypes) {
    ScriptLogin(server)
        .Expect("PWD")
        .Send("257 \"/pub\" is the current folder\r\n")
        .Expect("TYPE A")
        .Send("200 A\r\n")
        .Expect("TYPE I")
        .Send("200 I\r\n")
        .Expect("TYPE L 8")
        .Send("200 L\r\n");
    ScriptQuit(server).Start();
    ftp.Connect();

    EXPECT_EQ(ftp.CurrentRemoteDir(), "/pub");
    // Five calls, but the script has only three "TYPE" steps: 1 sends "TYPE A", 2 "TYPE I" and 3
    // "TYPE L 8", while 0 and 4 send nothing. A command for either of those would break the
    // script.
    ftp.SetTransferType(0);
    ftp.SetTransferType(1);
    ftp.SetTransferType(2);
    ftp.SetTransferType(3);
    ftp.SetTransferType(4);
    ftp.Disconnect();
    ExpectScriptPlayed();
}

TEST_F(EngineSession, ServerAbortWhileAReplyIsAwaitedEndsTheWait) {
    // "426" ends only what runs; the session goes on.
    ScriptLogin(server).Expect("CWD x").Send("426 Abortado.\r\n");
    ScriptQuit(server).Start();
    ftp.Connect();
    record.Events.clear();

    // The call ends in an abort, not in FTPException, and raises neither "Success" nor "Failure",
    // although 426 lies in the range that otherwise fails.
    EXPECT_EQ(ThrownMessage<EAbortError>([&] { ftp.ChangeRemoteDir("x"); }),
              "Socket readln aborted");
    EXPECT_TRUE(record.Events.empty());
    ftp.Disconnect(); // the next command drops the abort line and goes on
    ExpectScriptPlayed();
}

TEST_F(EngineSession, ServerClosingLineEndsTheSession) {
    // "421": the server is closing the session. It ends with the line, even where the server
    // waits for the client to close.
    ScriptLogin(server).Expect("CWD x").Send("421 Timeout.\r\n").ExpectControlClose().Start();
    ftp.Connect();
    record.Events.clear();

    // The error is the same as after "426"; the closed session and the "Disconnect" event tell the
    // two apart.
    EXPECT_EQ(ThrownMessage<EAbortError>([&] { ftp.ChangeRemoteDir("x"); }),
              "Socket readln aborted");
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Disconnect"}));
    // The server's line stays readable after the session has gone, so a caller can still tell why
    // it ended.
    EXPECT_EQ(ftp.ReplyNumber, 421);
    EXPECT_EQ(ftp.LastReply, "421 Timeout.\r\n");
    ExpectScriptPlayed();
}

TEST_F(EngineSession, ServerClosingWhileAReplyIsAwaitedEndsTheWait) {
    ScriptLogin(server).Expect("CWD x").CloseControl().Start();
    ftp.Connect();
    record.Events.clear();

    // The connection ends without any reply line, so this is a socket error and not the
    // EAbortError that "421" brings.
    EXPECT_THROW(ftp.ChangeRemoteDir("x"), ESockError);
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Disconnect"}));
    ExpectScriptPlayed();
}

TEST_F(EngineSession, WhatTheServerSendsIsBounded) {
    struct TRow {
        std::string Name;
        std::function<void(FakeFtpServer&)> Reply;
    };
    // 70 * 1024 is 71680 bytes, more than the 65536 a line may have, with or without a line end.
    // The last row sends 10001 continuation lines before the closing one, over the limit of 10000
    // lines.
    const std::vector<TRow> rows{
        {"LineOver64KiB",
         [](FakeFtpServer& s) { s.Send("200 " + std::string(70 * 1024, 'x') + "\r\n"); }},
        {"LineOver64KiBWithoutEnd",
         [](FakeFtpServer& s) { s.Send("200 " + std::string(70 * 1024, 'x')); }},
        {"ReplyOver10000Lines",
         [](FakeFtpServer& s) {
             std::string reply;
             for (int i = 0; i < 10001; ++i)
                 reply += "200-line\r\n";
             s.Send(reply + "200 end\r\n");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row needs a server and a client of its own, because going over a bound closes the
        // session. The server is declared first, so it outlives the client.
        FakeFtpServer bounded;
        ScriptLogin(bounded).Expect("NOOP");
        row.Reply(bounded);
        bounded.Start();
        TNMFTP engine;
        engine.Host = "127.0.0.1";
        engine.Port = bounded.Port();
        engine.UserID = "tester";
        engine.Password = "secret";
        engine.Connect();

        EXPECT_ANY_THROW(engine.SendCommand("NOOP"));
        EXPECT_FALSE(engine.IsConnected); // what follows could no longer be told apart
        ASSERT_TRUE(bounded.WaitDone());
        EXPECT_EQ(bounded.Failure(), "");
    }
}

TEST_F(EngineSession, DrainRepliesGivesUpAfterAboutASecond) {
    ScriptLogin(server);
    ScriptQuit(server).Start();
    ftp.Connect();
    record.Status.clear();

    const auto start = std::chrono::steady_clock::now();
    // No reply is pending, so the call can return only by giving up. It then yields an empty
    // string and logs one empty line. The 900 ms below leave room for a wait that ends slightly
    // short of a second.
    EXPECT_EQ(ftp.DrainReplies(), "");
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 30s); // bounded, generously for a loaded machine
    EXPECT_EQ(record.Status, (std::vector<std::string>{""}));
    ftp.Disconnect();
    ExpectScriptPlayed();
}

TEST_F(EngineSession, LineBreaksInArgumentsAreRefusedBeforeAnythingIsSent) {
    ScriptLogin(server);
    ScriptQuit(server).Start();
    ftp.Connect();
    record.Events.clear();
    // A line end inside an argument would start a second command, here "DELE b"; a lone "\r" or
    // "\n" is refused too. StoreFile without a remote name takes it from the local path, so that
    // is checked as well. RetrieveFile without a local name has only the remote one to go by, so
    // separators, "." and ".." are refused there.
    const std::vector<std::pair<std::string, std::function<void()>>> rows{
        {"SendCommand", [&] { ftp.SendCommand("CWD a\r\nDELE b"); }},
        {"ChangeRemoteDir", [&] { ftp.ChangeRemoteDir("a\nDELE b"); }},
        {"DeleteRemote", [&] { ftp.DeleteRemote("a\r"); }},
        {"RenameFrom", [&] { ftp.RenameRemote("a\r\nDELE b", "c"); }},
        {"RenameTo", [&] { ftp.RenameRemote("a", "c\nDELE b"); }},
        {"RetrieveFile", [&] { ftp.RetrieveFile("a\r\nDELE b", "/tmp/never"); }},
        {"StoreFileRemoteName", [&] { ftp.StoreFile("/etc/hostname", "x\r\nDELE b"); }},
        {"StoreFileLocalName", [&] { ftp.StoreFile("/tmp/x\r\nDELE b"); }},
        {"RetrieveIntoFolderPart", [&] { ftp.RetrieveFile("../outside"); }},
        {"RetrieveSubfolder", [&] { ftp.RetrieveFile("a/b"); }},
        {"RetrieveBackslash", [&] { ftp.RetrieveFile("a\\b"); }},
        {"RetrieveDot", [&] { ftp.RetrieveFile("."); }},
        {"RetrieveDotDot", [&] { ftp.RetrieveFile(".."); }},
    };
    for (const auto& [name, call] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), std::invalid_argument);
    }
    ftp.Disconnect();
    EXPECT_TRUE(record.Events == std::vector<std::string>{"Disconnect"});
    // No "RNFR" appears either: the new name is checked before the old one is sent, so a bad one
    // leaves no rename half done.
    EXPECT_EQ(server.Lines(),
              (std::vector<std::string>{"USER tester", "PASS secret", "FEAT", "QUIT"}));
    ExpectScriptPlayed();
}

TEST_F(EngineSession, LineBreakInTheLoginIsRefusedBeforeConnecting) {
    server.Start();
    // The user name becomes part of the "USER" line, so a line end in it could add a command just
    // as in an argument. The script is empty, and no line may reach the server.
    ftp.UserID = "tester\r\nDELE x";
    EXPECT_THROW(ftp.Connect(), std::invalid_argument);
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_TRUE(server.Lines().empty());
}

TEST_F(EngineSession, DestroyingTheEngineLogsOutEvenFromASilentServer) {
    // No "QUIT" step follows the login, so the logout gets no answer and the destructor has to
    // stop waiting by itself.
    ScriptLogin(server).Start();
    const auto start = std::chrono::steady_clock::now();
    {
        TNMFTP engine;
        engine.Host = "127.0.0.1";
        engine.Port = server.Port();
        engine.UserID = "tester";
        engine.Password = "secret";
        engine.Connect();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    ASSERT_TRUE(server.WaitDone());
    // WaitDone covers only the script, which ends before the logout, so the "QUIT" line may still
    // be on its way. The four lines are "USER", "PASS", "FEAT" and "QUIT".
    ASSERT_TRUE(vesk::test::PumpUntil([&] { return server.Lines().size() == 4; }));
    EXPECT_EQ(server.Lines().back(), "QUIT");
}

TEST(EngineSocket, RefusedConnectionCarriesTheSocketErrorText) {
    // Binding to port 0 makes the system choose a free number. It has to be read with getsockname
    // before the socket is closed, which then leaves the port without a listener.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe); // nobody listens there now

    TNMFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = ntohs(address.sin_port);
    std::vector<std::string> events;
    ftp.OnConnectionFailed = [&] { events.push_back("ConnectionFailed"); };
    ftp.OnConnect = [&] { events.push_back("Connect"); };
    try {
        ftp.Connect();
        FAIL() << "connected to a closed port";
    } catch (const ESockError& error) {
        EXPECT_STREQ(error.what(), "Connection refused");
        // The number is Winsock's code for a refused connection, not the platform's errno. what()
        // holds the text alone, while SocketErrorMessage puts the number before it.
        EXPECT_EQ(error.ErrorNumber(), 10061);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"ConnectionFailed"}));
    EXPECT_EQ(SocketErrorMessage(10061), "10061:Connection refused");
    EXPECT_EQ(SocketErrorMessage(12345), "Unknown Error No. 12345");
}

TEST(EngineSocket, OperationOnAClosedConnectionNeedsAConnection) {
    TNMFTP ftp;
    int asked = 0;
    // The handler neither connects nor changes its argument, so the operation ends in "Not
    // Connected". The byte counts can be read without a connection and are then 0.
    ftp.OnConnectionRequired = [&](bool&) { ++asked; };
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { ftp.SendCommand("NOOP"); }), "Not Connected");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ftp.BytesReceivedCount(), 0);
    EXPECT_EQ(ftp.BytesSentCount(), 0);
}

TEST(EngineSocket, WinsockInfoHasItsSixLines) {
    TNMFTP ftp;
    const std::vector<std::string> prefixes{"Version= ", "High Version= ", "Description= ",
                                            "System= ",  "Max Sockets= ",  "Max Udp pack size= "};
    // Has to stop the test on a mismatch, since the loop indexes WinsockInfo by the number of
    // prefixes.
    ASSERT_EQ(ftp.WinsockInfo.size(), prefixes.size());
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        EXPECT_TRUE(ftp.WinsockInfo[i].starts_with(prefixes[i])) << ftp.WinsockInfo[i];
        EXPECT_GT(ftp.WinsockInfo[i].size(), prefixes[i].size());
    }
}

} // namespace
