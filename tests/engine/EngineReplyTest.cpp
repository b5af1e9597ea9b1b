// Reading replies: codes, the multi-line rule, replies cut anywhere and the bounds.

#include "engine/FTPReply.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

using vesk::test::FakeFtpServer;

namespace {

// Checks the reading of server replies at three levels: the code and continuation of single lines,
// whole replies rebuilt from arbitrary network pieces, and replies exactly as long as the limits
// allow. The first calls the parsing functions directly; the others log in to a scripted server
// and look at the status lines or the last reply. A script is complete before the server starts,
// and its failure text is read only after it is done.
TEST(EngineReply, CodesAndContinuation) {
    struct TRow {
        std::string Line;
        int16_t Code;
        bool Continues;
    };
    const std::vector<TRow> rows{
        {"220 ready\r\n", 220, false},   {"220-more\r\n", 220, true},
        {" indented\r\n", 0, true},      {"230-\r\n", 230, true},
        {"Hello\r\n", 0, false},         {"12\r\n", 12, false},
        {"abc-def\r\n", 0, true},        {"0000000421 x\r\n", 421, false},
        {"99999 big\r\n", 32767, false}, {"", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Line);
        EXPECT_EQ(ReplyCode(row.Line), row.Code);
        EXPECT_EQ(ReplyContinues(row.Line), row.Continues);
    }
}

// The engine reads replies as the network delivers them: a line may arrive in pieces, and
// several lines in one.
TEST(EngineReply, RepliesCutAnywhereAreReadWhole) {
    FakeFtpServer server;
    // The cuts fall inside the text, between CR and LF, and inside the code. The line " 220 inner"
    // starts with a blank, so it does not end the greeting although it contains 220; "220 ready"
    // does.
    server.SendPieces({"220-Wel", "come\r", "\n 220 inner\r\n2", "20 ready\r\n"})
        .Expect("USER tester")
        .SendPieces({"3", "31 Password\r\n"})
        .Expect("PASS secret")
        .Send("230-a\r\n230 b\r\n")
        .Expect("QUIT")
        .Send("221 Bye\r\n")
        .Start();
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::AttachToScriptedServer(ftp, server.Port(), 1, record);

    ftp.Connect();
    ftp.Disconnect();

    // Each line is logged whole, wherever it was cut, and the password is left out after "PASS ".
    // "FEAT" is not in the script and is answered with 502, which must not break the login.
    EXPECT_EQ(record.Status,
              (std::vector<std::string>{"220-Welcome\r\n", " 220 inner\r\n", "220 ready\r\n",
                                        "USER tester", "331 Password\r\n", "PASS ", "230-a\r\n",
                                        "230 b\r\n", "FEAT", "502 Command not implemented\r\n",
                                        "QUIT", "221 Bye\r\n"}));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

// Just within the bounds a reply is still read (past them, see the session tests).
TEST(EngineReply, RepliesAtTheBoundsAreRead) {
    // MaxReplyLines - 1 continued lines and the closing one make exactly MaxReplyLines.
    std::string manyLines;
    for (std::size_t i = 0; i < MaxReplyLines - 1; ++i)
        manyLines += "200-line\r\n";
    manyLines += "200 end\r\n";
    // 4 bytes of code and blank, MaxReplyLineBytes - 5 of text and 2 for CR LF make
    // MaxReplyLineBytes + 1, so the line reaches the limit when its last byte is not counted.
    const std::string longLine = "200 " + std::string(MaxReplyLineBytes - 5, 'x') + "\r\n";
    ASSERT_EQ(longLine.size() - 1, MaxReplyLineBytes);
    for (const std::string& reply : {manyLines, longLine}) {
        SCOPED_TRACE(reply.size());
        FakeFtpServer server;
        server.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n");
        server.Expect("NOOP").Send(reply).Expect("NOOP").Send("200 next\r\n").Start();
        TNMFTP ftp;
        vesk::test::TEventRecord record;
        vesk::test::AttachToScriptedServer(ftp, server.Port(), 1, record);
        ftp.Connect();

        ftp.SendCommand("NOOP");
        // LastReply holds only the first line of a reply: "200-line" for the long run of lines.
        EXPECT_EQ(ftp.LastReply, reply.substr(0, reply.find('\n') + 1));
        ftp.SendCommand("NOOP");
        // The second "NOOP" shows that the first reply was read to its end; a leftover line would
        // turn up here instead.
        EXPECT_EQ(ftp.LastReply, "200 next\r\n");
        EXPECT_TRUE(ftp.IsConnected);
        ftp.CancelAndClose();
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }
}

} // namespace
