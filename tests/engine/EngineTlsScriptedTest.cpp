// FTP over TLS against the scripted server's TLS mode: what a hostile server, or anyone on the
// path, can send around the handshakes, data cut short, a data connection showing another
// certificate, and what an upload leaves at the server.

#include "platform/PsockLimits.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineTlsSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TestCertificates.h"

#include <poll.h>

#include <filesystem>
#include <functional>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using vesk::test::ReadFile;
using vesk::test::TestCertificates;
using vesk::test::ThrownMessage;

namespace {

// Plays FTP over TLS dialogues in which the server speaks too early, falls silent, hangs up, shows
// another certificate or ends its data without a TLS close, and checks what the client reports and
// keeps. The steps of the server are queued in the order they must happen. Tests that get past the
// login queue ScriptLogin, then the commands and data steps of the operation, and call RunInStep,
// which adds the logout, starts the server and runs the client. A proper "QUIT" exchange at the
// end shows that the control connection is still in step.
std::string EpsvReply(int port) {
    return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n";
}

class EngineTlsScripted : public testing::Test {
protected:
    EngineTlsScripted() {
        // Two certificates: the server's own, and another one for the test in which a data
        // connection shows a different one.
        server.UseTls(TestCertificates::Get().ServerPem.string(),
                      TestCertificates::Get().OtherPem.string());
        AttachToScriptedServer(ftp, server.Port(), 2, record);
        ftp.Security = TFtpSecurity::Explicit;
        ftp.CaFile = TestCertificates::Get().CaFile.string();
    }

    // The protected login, up to the protected data channel.
    void ScriptLogin() {
        // ControlTls comes right after the "234", so the user name and everything after it are
        // expected inside TLS.
        server.Send("220 ready\r\n").Expect("AUTH TLS").Send("234 go ahead\r\n").ControlTls();
        server.Expect("USER tester").Send("331 Password\r\n").Expect("PASS secret");
        server.Send("230 Logged in\r\n").Expect("PBSZ 0").Send("200 OK\r\n");
        server.Expect("PROT P").Send("200 OK\r\n");
    }

    void ScriptLogout() { server.Expect("QUIT").Send("221 Bye\r\n"); }

    // Logs in, runs the operation and logs out: the session must still be in step.
    void RunInStep(const std::function<void()>& operation) {
        // Added last, so the caller must have queued all the steps of its operation before calling
        // this.
        ScriptLogout();
        server.Start();
        ftp.Connect();
        // Only the operation's events are wanted, so those of the login are dropped here and the
        // copy is made before Disconnect can add any.
        record.Events.clear();
        operation();
        events = record.Events;
        ftp.Disconnect();
        // A failed ASSERT leaves only this function; the calling test goes on with its own checks.
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }

    bool Logged(const std::string& part) const {
        return std::any_of(record.Status.begin(), record.Status.end(),
                           [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder local;
    std::vector<std::string> events; // of the operation
    // Declared last, so it is destroyed first, while the client it refers to still exists.
    vesk::test::TWatchdog watchdog{ftp, 60s};
};

// --- Before the login: nothing received in clear is trusted, no silence holds the connect ---

struct TBeforeLoginCase {
    const char* Name;
    TFtpSecurity Security;
    std::function<void(FakeFtpServer&)> Script;
    const char* Message; // what the failure says
};

void PrintTo(const TBeforeLoginCase& c, std::ostream* os) {
    *os << c.Name;
}

// Inherits the TLS fixture and adds the parameter; TestWithParam would bring in a second
// testing::Test base.
class EngineTlsBeforeLogin : public EngineTlsScripted,
                             public testing::WithParamInterface<TBeforeLoginCase> {};

TEST_P(EngineTlsBeforeLogin, NoUserIsSentAndTheConnectionFailureIsReported) {
    const TBeforeLoginCase& c = GetParam();
    ftp.Security = c.Security;
    // With no general time limit, only the one set on the next line can end a silent handshake.
    ftp.TimeOut = 0; // as the window leaves it
    // In milliseconds; it also bounds the handshake on the control connection, which is where the
    // "within 2 s" of the expected messages comes from.
    ftp.DataConnectTimeOut = 2000;
    c.Script(server);
    server.Start();

    const auto start = std::chrono::steady_clock::now();
    // ThrownMessage returns the text of the expected exception, so the same words can be looked
    // for in the log as well.
    const std::string message = ThrownMessage<ESockError>([&] { ftp.Connect(); });
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    EXPECT_TRUE(Logged(c.Message));
    EXPECT_FALSE(ftp.IsConnected);
    // Exactly once: the failure must be reported, but not again by each layer it passes through.
    EXPECT_EQ(std::count(record.Events.begin(), record.Events.end(), "ConnectionFailed"), 1);
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    const std::vector<std::string> lines = server.Lines();
    // The user name must not leave the client before the handshake has succeeded, so the server
    // may not have seen it at all.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "USER tester"), 0);
    // The case's name selects this check, so a new case with a silent server needs a name starting
    // with "Silent". The wait must last the full 2 s, and the 12 s leave room for a slow machine.
    if (std::string(c.Name).starts_with("Silent")) {
        EXPECT_GE(took, 2s);
        EXPECT_LT(took, 12s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, EngineTlsBeforeLogin,
    testing::Values(
        TBeforeLoginCase{"ClearReplyAfter234InTheSameSegment", TFtpSecurity::Explicit,
                         [](FakeFtpServer& s) {
                             s.Send("220 ready\r\n").Expect("AUTH TLS");
                             // Both lines go out in one write, so the second can already be in the
                             // client's buffer when "234" is read. It must not be kept as a reply
                             // for the protected session.
                             s.Send("234 go ahead\r\n230 injected-in-clear\r\n");
                             s.ExpectControlClose();
                         },
                         "unexpected data before the TLS handshake"},
        // Written once the client's hello has arrived, so the client has read "234" before.
        TBeforeLoginCase{"ClearReplyAfter234InASegmentOfItsOwn", TFtpSecurity::Explicit,
                         [](FakeFtpServer& s) {
                             s.Send("220 ready\r\n").Expect("AUTH TLS").Send("234 go ahead\r\n");
                             // Waiting for the client's bytes fixes the order: the clear line then
                             // arrives during the handshake, not along with the "234".
                             s.ExpectClientBytes().Send("230 injected-in-clear\r\n");
                             s.ExpectControlClose(false);
                         },
                         "unexpected data before the TLS handshake"},
        TBeforeLoginCase{
            "HangsUpInsteadOfAnsweringAuthTls", TFtpSecurity::Explicit,
            [](FakeFtpServer& s) { s.Send("220 ready\r\n").Expect("AUTH TLS").CloseControl(); },
            "El servidor ha cerrado la conexión"},
        TBeforeLoginCase{"HangsUpAfter234", TFtpSecurity::Explicit,
                         [](FakeFtpServer& s) {
                             // The "234" is accepted, so here the close hits the handshake and the
                             // message names it, unlike in the case before.
                             s.Send("220 ready\r\n").Expect("AUTH TLS").Send("234 go\r\n");
                             s.CloseControl();
                         },
                         "Negociación TLS: el servidor ha cerrado la conexión"},
        TBeforeLoginCase{"SilentAfter234", TFtpSecurity::Explicit,
                         [](FakeFtpServer& s) {
                             s.Send("220 ready\r\n").Expect("AUTH TLS").Send("234 go\r\n");
                             s.ExpectControlClose(false);
                         },
                         "the server did not answer the TLS handshake within 2 s"},
        TBeforeLoginCase{"SilentImplicit", TFtpSecurity::Implicit,
                         [](FakeFtpServer& s) { s.ExpectControlClose(false); },
                         "the server did not answer the TLS handshake within 2 s"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Clear bytes on a passive data connection before its handshake ---

struct TClearDataCase {
    const char* Name;
    const char* Command;
    const char* Injected;
};

void PrintTo(const TClearDataCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineTlsClearData : public EngineTlsScripted,
                           public testing::WithParamInterface<TClearDataCase> {};

TEST_P(EngineTlsClearData, RefusedNothingDeliveredAndTheSessionInStep) {
    const TClearDataCase& c = GetParam();
    ftp.Passive = true;
    ftp.ParseList = true;
    // The script has no answer for "SYST", so the listing format is given in advance.
    ftp.Vendor = NMOS_UNIX;
    // Opened before the script is written, because the "229" reply has to carry the port number.
    const int port = server.OpenPassivePort();
    ScriptLogin();
    // The clear bytes are written before the transfer command is even expected, so they are there
    // ahead of the handshake on the data connection.
    server.Expect("EPSV").Send(EpsvReply(port)).DataAccept().DataWrite(c.Injected);
    server.Expect(c.Command).Send("150 Opening data connection\r\n").DataAwaitEnd();
    // The server's closing word on the transfer. The client has to read it despite its own error,
    // or it would be taken for the reply to "QUIT".
    server.Send("426 Data connection closed\r\n");
    const std::filesystem::path target = local.Path / "file.bin";

    std::string message;
    RunInStep([&] {
        message = ThrownMessage<ESockError>([&] {
            if (std::string(c.Command) == "LIST")
                ftp.ListRemote();
            else
                ftp.RetrieveFile("file.bin", target.string());
        });
    });

    EXPECT_EQ(message, "unexpected data before the TLS handshake");
    // No entry may be reported from the clear bytes, although the injected line is a well-formed
    // listing line.
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const std::string& e) { return e.starts_with("Item"); }));
    EXPECT_TRUE(ftp.DirectoryList == nullptr || ftp.DirectoryList->Names.empty());
    // The refusal comes before the local file is created, so not even an empty one is left behind.
    EXPECT_FALSE(std::filesystem::exists(target));
    // Shows that the "426" was read as part of the failed transfer.
    EXPECT_TRUE(record.HasStatus("426 Data connection closed\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, EngineTlsClearData,
    testing::Values(TClearDataCase{"Listing", "LIST",
                                   "-rw-r--r-- 1 u g 9 Jan 01 00:00 INJECTED.exe\r\n"},
                    TClearDataCase{"Download", "RETR file.bin", "PLAINTEXT-INJECTED-"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- A data connection that does not resume and shows another certificate ---

TEST_F(EngineTlsScripted, DataConnectionWithAnotherCertificateFailsTheListing) {
    ftp.ParseList = true;
    ftp.Vendor = NMOS_UNIX;
    ScriptLogin();
    server.Expect("PORT").Send("200 PORT OK\r\n").Expect("LIST").Send("150 Here\r\n");
    // DataTls(true) makes the server present the other certificate; the client is expected to hang
    // up, which DataAwaitEnd waits for.
    server.DataConnect().DataTls(true).DataAwaitEnd().Send("426 Data connection closed\r\n");

    std::string message;
    RunInStep([&] { message = ThrownMessage<ESockError>([&] { ftp.ListRemote(); }); });

    // The certificate is compared with that of the control connection, so a completed handshake
    // alone is not enough.
    EXPECT_EQ(message, "TLS: the data connection's certificate is not the server's");
    // A resumed session would tie the data connection to the control connection; the log must show
    // that this was not so here.
    EXPECT_TRUE(Logged("session not resumed"));
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const std::string& e) { return e.starts_with("Item"); }));
}

// --- A download that ends without the server's TLS close ---

struct TUnclosedCase {
    const char* Name;
    int Type; // for SetTransferType
    // The reply to "RETR"; when it names a size in brackets, the client can check the count of
    // bytes against it.
    const char* Announce;
    std::size_t Sent;
    bool TlsClose;
    const char* Failure; // empty: the download counts
};

void PrintTo(const TUnclosedCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineTlsCutDownload : public EngineTlsScripted,
                             public testing::WithParamInterface<TUnclosedCase> {};

TEST_P(EngineTlsCutDownload, CountsOnlyWhenWholeOrClosed) {
    const TUnclosedCase& c = GetParam();
    // The content is made from the row's byte count, which may be less than the size announced.
    const std::string content = vesk::test::RandomBytes(c.Sent, 21);
    ScriptLogin();
    server.Expect(c.Type == 2 ? "TYPE I" : "TYPE A").Send("200 Type set\r\n");
    server.Expect("PORT").Send("200 PORT OK\r\n").Expect("RETR cut.bin").Send(c.Announce);
    server.DataConnect().DataTls().DataWrite(content);
    // Queued only for rows with a proper end; in the others TCP closes straight after the data.
    if (c.TlsClose)
        server.DataTlsClose();
    // The server claims success in every row, so the client's verdict has to come from the data
    // connection, not from the "226".
    server.DataClose().Send("226 Transfer complete\r\n");
    const std::filesystem::path target = local.Path / "cut.bin";

    std::string message;
    RunInStep([&] {
        ftp.SetTransferType(c.Type);
        record.Events.clear();
        // Catches the one exception type a cut download should give; any other escapes and fails
        // the test.
        try {
            ftp.RetrieveFile("cut.bin", target.string());
        } catch (const ETransferIncomplete& e) {
            message = e.what();
        }
    });

    EXPECT_EQ(message, c.Failure);
    EXPECT_EQ(events.back(), *c.Failure == '\0' ? "Success 8" : "Failure 8");
    // The missing close is logged in every row without one, even where the download still counts.
    EXPECT_EQ(Logged("the data ended without a TLS close"), !c.TlsClose);
    // The bytes that did arrive stay in the file, also when the download is reported as
    // incomplete.
    EXPECT_EQ(ReadFile(target), content);
}

// An announced size decides by itself: 99999 of 100000 bytes fail, while 100000 count even without
// the TLS close. Without a size, a binary download needs the close, since nothing else tells a
// whole file from a cut one. A text download without either is accepted.
INSTANTIATE_TEST_SUITE_P(
    Downloads, EngineTlsCutDownload,
    testing::Values(
        TUnclosedCase{"CutShortOfTheAnnouncedSize", 2, "150 Opening (100000 bytes)\r\n", 50000,
                      false, "Transferencia incompleta: recibidos 50000 de 100000 bytes"},
        TUnclosedCase{"OneByteShortOfTheAnnouncedSize", 2, "150 Opening (100000 bytes)\r\n", 99999,
                      false, "Transferencia incompleta: recibidos 99999 de 100000 bytes"},
        TUnclosedCase{"AnnouncedSizeWholeWithoutClose", 2, "150 Opening (100000 bytes)\r\n", 100000,
                      false, ""},
        TUnclosedCase{"BinaryWithoutSizeOrClose", 2, "150 Opening\r\n", 50000, false,
                      "Transferencia incompleta: recibidos 50000 bytes sin el cierre TLS del "
                      "servidor"},
        TUnclosedCase{"TextWithoutSizeOrClose", 1, "150 Opening\r\n", 50000, false, ""},
        TUnclosedCase{"BinaryWithoutSizeClosed", 2, "150 Opening\r\n", 50000, true, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- The end of a download met by the last read of a busy pass ---

// The last record and the TLS close arrive in one segment and are met by the last read one pass
// over the sockets allows a download; the server then waits for our close before it closes TCP,
// as servers that want both closes do, so poll has nothing more to report. The end must still
// be noticed. Each piece read asks for the next and waits until it is there, so every read of a
// pass finds data and the passes line up with the pieces.
TEST_F(EngineTlsScripted, EndMetByTheLastReadOfAPassIsNoticed) {
    // Twice the reads one pass allows, so the last piece falls on the last read of the second
    // pass.
    constexpr int pieces = 2 * psock::MaxSpansPerPass;
    constexpr std::size_t pieceSize = 1000;
    const std::string content = vesk::test::RandomBytes(pieces * pieceSize, 25);
    ScriptLogin();
    server.Expect("TYPE I").Send("200 Type set\r\n").Expect("PORT").Send("200 PORT OK\r\n");
    server.Expect("RETR last.bin")
        .Send("150 Opening (" + std::to_string(content.size()) + " bytes)\r\n");
    server.DataConnect().DataTls();
    // Every piece but the last is followed by a wait for "NOOP", so the next one is not sent until
    // the client has read this one and asked.
    for (int i = 0; i + 1 < pieces; ++i)
        server.DataWrite(content.substr(i * pieceSize, pieceSize)).Expect("NOOP");
    // The last piece and the TLS close go out together; sent apart, the close could wake poll
    // again and the case would not arise.
    server.DataWriteTlsClosed(content.substr((pieces - 1) * pieceSize));
    server.DataAwaitEnd().Send("226 Transfer complete\r\n");
    const std::filesystem::path target = local.Path / "last.bin";
    // A tighter limit than the fixture's 60 s, as an end that goes unnoticed would leave the
    // download waiting.
    vesk::test::TWatchdog bound(ftp, 20s);

    RunInStep([&] {
        ftp.SetTransferType(2);
        ftp.OnPacketRecvd = [&] {
            TPowersock& data = *ftp.DataSocket;
            // After the last piece there is nothing more to ask for, and the script expects no
            // further "NOOP".
            if (data.BytesRecvd >= static_cast<int64_t>(content.size()))
                return;
            // Only writes the line. The script sends no reply to it, so waiting for one would
            // stall both sides.
            ftp.Writeln("NOOP");
            // Holds the handler until the next piece is there, at most 10 s, so that the pass
            // finds data at its next read.
            pollfd next{data.Handle(), POLLIN, 0};
            ASSERT_EQ(::poll(&next, 1, 10000), 1) << "piece after " << data.BytesRecvd;
        };
        ftp.RetrieveFile("last.bin", target.string());
    });

    EXPECT_EQ(events.back(), "Success 8");
    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_FALSE(Logged("the data ended without a TLS close"));
}

// --- An upload as the server checks it: every byte, then our TLS close ---

TEST_F(EngineTlsScripted, UploadArrivesWholeAndEndsWithTheTlsClose) {
    // 3000007 bytes: many pieces, and no round number, so that a lost short end would show.
    const std::string content = vesk::test::RandomBytes(3 * 1000 * 1000 + 7, 23);
    vesk::test::WriteFile(local.Path / "up.bin", content);
    ScriptLogin();
    server.Expect("TYPE I").Send("200 Type set\r\n");
    server.Expect("PORT").Send("200 PORT OK\r\n").Expect("STOR up.bin").Send("150 Send it\r\n");
    // DataReceiveAll takes the data to its end before the "226" is sent, so the reply cannot hide
    // a cut upload.
    server.DataConnect().DataTls().DataReceiveAll().Send("226 Transfer complete\r\n");

    RunInStep([&] {
        ftp.SetTransferType(2);
        ftp.StoreFile((local.Path / "up.bin").string());
    });

    // The sizes are compared first for a readable failure; the contents go through EXPECT_TRUE,
    // which does not print megabytes of random bytes.
    EXPECT_EQ(server.DataReceived().size(), content.size());
    EXPECT_TRUE(server.DataReceived() == content);
    // By the close the receiver can tell a finished upload from a cut one, so the right bytes
    // alone are not enough.
    EXPECT_TRUE(server.DataTlsClosed()) << "the upload ended without our TLS close";
    EXPECT_FALSE(Logged("no TLS close from the server"));
}

} // namespace
