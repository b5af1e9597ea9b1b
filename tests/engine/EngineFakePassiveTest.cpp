// Passive mode against a scripted server: "EPSV" first, "PASV" once refused, the data connection
// always to the control connection's peer, and a data connection that cannot be opened.

#include "engine/FTPPassiveReply.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>
#include <thread>

using vesk::test::TRefusingPort;
using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using vesk::test::ThrownMessage;

namespace {

// The fields before the port stay empty, so the port is all the client learns: 6446 becomes
// "(|||6446|)". The address has to come from the control connection.
std::string EpsvReply(int port) {
    return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n";
}

// Host must be a dotted IPv4 address, since its dots become the reply's commas. The port is split
// into a high and a low byte: 5001 gives 5001 / 256 = 19 and 5001 % 256 = 137, so the reply ends
// in "19,137)".
std::string PasvReply(const std::string& host, int port) {
    std::string numbers = host;
    std::replace(numbers.begin(), numbers.end(), '.', ',');
    return "227 Entering Passive Mode (" + numbers + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")\r\n";
}

// SetUp begins the script with the login, a test adds its own steps, and Run adds the logout and
// starts the server, so those steps have to be in place before Run is called. The server is
// declared before the client and so outlives it.
class EnginePassive : public testing::Test {
protected:
    void SetUp() override { Attach(server); }

    // Takes the server as a parameter so that a test can point the same client at a second one.
    // "230" straight after "USER" completes the login, so the server receives no "PASS". It does
    // receive "FEAT", which the client sends after the login and no step names.
    void Attach(FakeFtpServer& fake) {
        AttachToScriptedServer(ftp, fake.Port(), 2, record);
        ftp.Passive = true;
        fake.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    }

    // Plays the script, logs in, runs the operation, logs out.
    void Run(FakeFtpServer& fake, const std::function<void()>& operation) {
        fake.Expect("QUIT").Send("221 Bye\r\n").Start();
        ftp.Connect();
        record.Events.clear();
        record.Status.clear();
        operation();
        // The copy is taken before Disconnect, which adds an event of its own. The status lines
        // are not copied, so record.Status also holds those of the logout.
        events = record.Events;
        ftp.Disconnect();
        // A failed ASSERT leaves only Run, not the test that called it, so the checks after the
        // call still run.
        ASSERT_TRUE(fake.WaitDone());
        EXPECT_EQ(fake.Failure(), "");
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    std::vector<std::string> events; // before the logout
};

TEST_F(EnginePassive, ListingGoesThroughEpsv) {
    const int port = server.OpenPassivePort();
    server.Expect("EPSV").Send(EpsvReply(port)).Expect("LIST").Send("150 Here\r\n");
    server.DataAccept().DataWrite("one\r\ntwo\r\n").DataClose().Send("226 Done\r\n");
    Run(server, [&] { ftp.ListRemote(); });

    EXPECT_EQ(server.Lines(),
              (std::vector<std::string>{"USER tester", "FEAT", "EPSV", "LIST", "QUIT"}));
    // The items come without their line ends, and "Success" follows "Stop". The number names the
    // operation: 4 is the listing, while a download ends in 8 and an upload in 9 in the tests
    // below.
    EXPECT_EQ(events,
              (std::vector<std::string>{"Start", "Item one", "Item two", "Stop", "Success 4"}));
    EXPECT_TRUE(record.HasStatus("EPSV"));
}

// The second operation has no "EPSV" step: after one refusal the client goes straight to "PASV".
// Both replies announce the same port, which takes one data connection after the other.
TEST_F(EnginePassive, RefusedEpsvFallsBackToPasvForTheRestOfTheSession) {
    const int port = server.OpenPassivePort();
    server.Expect("EPSV").Send("500 EPSV not understood\r\n");
    server.Expect("PASV").Send(PasvReply("127.0.0.1", port)).Expect("LIST").Send("150 Here\r\n");
    server.DataAccept().DataWrite("a\r\n").DataClose().Send("226 Done\r\n");
    server.Expect("PASV").Send(PasvReply("127.0.0.1", port)).Expect("RETR b.txt");
    server.Send("150 Here\r\n").DataAccept().DataWrite("bytes").DataClose();
    server.Send("226 Done\r\n");
    vesk::test::TTempFolder folder;
    Run(server, [&] {
        ftp.ListRemote();
        ftp.RetrieveFile("b.txt", (folder.Path / "b.txt").string());
    });

    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER tester", "FEAT", "EPSV", "PASV",
                                                        "LIST", "PASV", "RETR b.txt", "QUIT"}));
    EXPECT_EQ(vesk::test::ReadFile(folder.Path / "b.txt"), "bytes");
    // The refusal is no failure of the listing.
    EXPECT_EQ(events, (std::vector<std::string>{"Start", "Item a", "Stop", "Success 4", "Start",
                                                "Stop", "Success 8"}));

    // A new session asks the next server for "EPSV" again.
    FakeFtpServer next;
    Attach(next);
    const int nextPort = next.OpenPassivePort();
    next.Expect("EPSV").Send(EpsvReply(nextPort)).Expect("LIST").Send("150 Here\r\n");
    next.DataAccept().DataClose().Send("226 Done\r\n");
    Run(next, [&] { ftp.ListRemote(); });
    EXPECT_EQ(next.Lines(),
              (std::vector<std::string>{"USER tester", "FEAT", "EPSV", "LIST", "QUIT"}));
}

// 127.0.0.2 is loopback too, but the server listens on 127.0.0.1 only: a connection that
// followed the reply would be refused, and would never leave the machine.
TEST_F(EnginePassive, DataConnectionGoesToThePeerNotToThe227Address) {
    const int port = server.OpenPassivePort();
    server.Expect("EPSV").Send("502 Not implemented\r\n");
    // The reply pairs another address with the server's real port, so the upload can succeed only
    // if the client uses the port and ignores the address. "502" leads to "PASV" just as "500"
    // does.
    server.Expect("PASV").Send(PasvReply("127.0.0.2", port)).Expect("STOR up.bin");
    server.Send("150 Go\r\n").DataAccept().DataReceiveAll().Send("226 Stored\r\n");
    vesk::test::TTempFolder folder;
    vesk::test::WriteFile(folder.Path / "up.bin", "payload");
    Run(server, [&] { ftp.StoreFile((folder.Path / "up.bin").string()); });

    EXPECT_EQ(server.DataReceived(), "payload");
    EXPECT_TRUE(record.HasStatus("PASV announced 127.0.0.2, connecting to 127.0.0.1"));
    EXPECT_EQ(events, (std::vector<std::string>{"Start", "Stop", "Success 9"}));
}

// "PASV" names IPv4 addresses only: over IPv6 a refused "EPSV" ends the operation.
TEST(EnginePassiveIPv6, RefusedEpsvIsAnErrorNotAFallback) {
    FakeFtpServer server6(AF_INET6);
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, server6.Port(), 2, record);
    ftp.Host = "::1";
    ftp.Passive = true;
    server6.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    server6.Expect("EPSV").Send("500 EPSV not understood\r\n");
    // This step follows the refused "EPSV" directly, so a "PASV" or "LIST" sent in between would
    // break the script. The "PWD" also shows that no unread reply was left behind.
    server6.Expect("PWD").Send("257 \"/\" is current\r\n");
    server6.Expect("QUIT").Send("221 Bye\r\n").Start();
    ftp.Connect();
    record.Events.clear();

    EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.ListRemote(); }),
              "500 EPSV not understood\r\n");
    EXPECT_TRUE(record.HasStatus("EPSV refused; PASV cannot be used over IPv6"));
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Failure 4"}));
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    ftp.Disconnect();

    ASSERT_TRUE(server6.WaitDone());
    EXPECT_EQ(server6.Failure(), "");
    EXPECT_EQ(server6.Lines(),
              (std::vector<std::string>{"USER tester", "FEAT", "EPSV", "PWD", "QUIT"}));
}

// One data port that cannot be connected to, and how the listing then ends. Events covers
// everything between login and logout, so it includes the "Success 15" of the "PWD" sent after the
// failure.
struct TUnopenedCase {
    std::string Name;
    bool QueueFull; // else the port refuses
    bool CancelWhileWaiting;
    std::string Error;
    std::vector<std::string> Events;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const TUnopenedCase& c, std::ostream* os) {
    *os << c.Name;
}

class EnginePassiveUnopened : public EnginePassive,
                              public testing::WithParamInterface<TUnopenedCase> {};

// The session stays usable: the next command, sent at once, gets its own reply.
TEST_P(EnginePassiveUnopened, EndsWithAnErrorWithinTheBound) {
    const TUnopenedCase& c = GetParam();
    TRefusingPort refusing;
    const int port = c.QueueFull ? server.OpenPassivePort(true) : refusing.Port();
    // The script goes from "EPSV" straight to "PWD": the session's first data connection is tried
    // before "LIST" is sent, so a failed one leaves no transfer command waiting for an answer.
    server.Expect("EPSV").Send(EpsvReply(port));
    server.Expect("PWD").Send("257 \"/\" is current\r\n");
    ftp.DataConnectTimeOut = 1500;
    // "Cancelar" pressed while the connection is awaited, as the progress dialog does it.
    if (c.CancelWhileWaiting)
        TPowersock::SetMessageHook([this] { ftp.AbortTransfer(); });
    Run(server, [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ThrownMessage<ESockError>([&] { ftp.ListRemote(); }), c.Error);
        // The hook is process-wide and holds this, so it has to go before the test object does.
        // Removing it here also keeps AbortTransfer away from the "PWD" below.
        TPowersock::SetMessageHook(nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        // Only an uncancelled wait on a full queue runs to the bound. The lower limit proves that
        // the client waited its 1.5 s; the upper one leaves 5 s for a loaded machine.
        if (c.QueueFull && !c.CancelWhileWaiting) {
            EXPECT_GE(took, 1500ms);
            EXPECT_LT(took, 6500ms);
        }
        EXPECT_EQ(ftp.DataSocket, nullptr);
        EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    });
    EXPECT_EQ(server.Lines(),
              (std::vector<std::string>{"USER tester", "FEAT", "EPSV", "PWD", "QUIT"}));
    EXPECT_EQ(events, c.Events);
}

// The numbers in the events are Winsock's codes, 10061 for refused and 10060 for timed out,
// although the sockets are POSIX ones. A cancel raises no "Error" event and shows only in the
// exception's text.
INSTANTIATE_TEST_SUITE_P(
    DataPorts, EnginePassiveUnopened,
    testing::Values(
        TUnopenedCase{"Refused",
                      false,
                      false,
                      "Connection refused",
                      {"Error 10061:Connection refused", "Success 15"}},
        TUnopenedCase{"NeverAccepted",
                      true,
                      false,
                      "Connection Timed out",
                      {"Error 10060:Connection timed out", "Success 15"}},
        TUnopenedCase{"CancelledWhileWaiting", true, true, "Connection Canceled", {"Success 15"}}),
    [](const auto& info) { return info.param.Name; });

// Exchange must hold at least one pair, since the test takes the last reply as the expected error.
// With Handled set, the failure handler settles the matter and no exception may come.
struct TAnnounceFailure {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Exchange; // command, reply
    bool Handled;
};

void PrintTo(const TAnnounceFailure& c, std::ostream* os) {
    *os << c.Name;
}

class EnginePassiveAnnounce : public EnginePassive,
                              public testing::WithParamInterface<TAnnounceFailure> {};

// A reply that announces no port ends the operation like a failed "PORT": OnFailure, then
// FTPException with the reply, unless handled; nothing else is sent.
TEST_P(EnginePassiveAnnounce, FailsWithTheReplyAndSendsNothingElse) {
    const TAnnounceFailure& c = GetParam();
    std::vector<std::string> expected{"USER tester", "FEAT"};
    for (const auto& [command, reply] : c.Exchange) {
        server.Expect(command).Send(reply);
        expected.push_back(command);
    }
    expected.push_back("QUIT");
    record.HandleFailures = c.Handled;
    const std::string& last = c.Exchange.back().second;
    Run(server, [&] {
        // An exception from the bare call would escape and fail the test, which is how a quiet
        // return is checked.
        if (c.Handled)
            ftp.ListRemote();
        else
            EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.ListRemote(); }), last);
        EXPECT_EQ(ftp.DataSocket, nullptr);
    });
    EXPECT_EQ(server.Lines(), expected);
    // There is one "Failure" even when both commands were refused: an "EPSV" refusal that leads to
    // "PASV" raises none of its own.
    EXPECT_EQ(events, (std::vector<std::string>{"Failure 4"}));
}

// "425" does not lead to "PASV", unlike "500", so those rows end after one command. A good code is
// not enough either: "229" with port 0 counts as announcing no port, and "227" without numbers as
// announcing no address.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnginePassiveAnnounce,
    testing::Values(
        TAnnounceFailure{"EpsvAnswered4xx", {{"EPSV", "425 Cannot open\r\n"}}, false},
        TAnnounceFailure{"EpsvWithoutPort", {{"EPSV", "229 Entering (|||0|)\r\n"}}, false},
        TAnnounceFailure{"PasvRefused", {{"EPSV", "500 What\r\n"}, {"PASV", "502 No\r\n"}}, false},
        TAnnounceFailure{
            "PasvWithoutAddress", {{"EPSV", "500 What\r\n"}, {"PASV", "227 Sorry\r\n"}}, false},
        TAnnounceFailure{"HandledFailureEndsQuietly", {{"EPSV", "425 Cannot open\r\n"}}, true}),
    [](const auto& info) { return info.param.Name; });

// Shared by both parsers. The "EPSV" rows leave Address empty because that reply carries none, and
// in rows that are not Valid neither Address nor Port is compared.
struct TReplyCase {
    std::string Name;
    std::string Reply;
    bool Valid;
    std::string Address;
    int Port;
};

void PrintTo(const TReplyCase& c, std::ostream* os) {
    *os << c.Name;
}

class EpsvReplyParse : public testing::TestWithParam<TReplyCase> {};

TEST_P(EpsvReplyParse, ReadsThePort) {
    const TReplyCase& c = GetParam();
    // -1 is no port, so a parser that reports success without storing one fails the comparison
    // below.
    int port = -1;
    EXPECT_EQ(ParseEpsvPort(c.Reply, port), c.Valid);
    if (c.Valid) {
        EXPECT_EQ(port, c.Port);
    }
}

// A delimiter other than the bar is accepted if it is the same throughout: "!!!65535!" passes,
// "|!|6446|" does not. The port has to lie between 1 and 65535, so 65536 is refused. ManyDigits is
// refused although its value would be 6446.
INSTANTIATE_TEST_SUITE_P(
    Replies, EpsvReplyParse,
    testing::Values(TReplyCase{"Plain", "229 Entering Extended Passive Mode (|||6446|)\r\n", true,
                               "", 6446},
                    TReplyCase{"OtherDelimiter", "229 ok (!!!65535!)\r\n", true, "", 65535},
                    TReplyCase{"MixedDelimiters", "229 ok (|!|6446|)\r\n", false, "", 0},
                    TReplyCase{"PortZero", "229 ok (|||0|)\r\n", false, "", 0},
                    TReplyCase{"PortTooLarge", "229 ok (|||65536|)\r\n", false, "", 0},
                    TReplyCase{"ManyDigits", "229 ok (|||0000000000006446|)\r\n", false, "", 0},
                    TReplyCase{"NoClosingDelimiter", "229 ok (|||6446)\r\n", false, "", 0},
                    TReplyCase{"Truncated", "229 ok (||", false, "", 0},
                    TReplyCase{"NoParenthesis", "229 ok |||6446|\r\n", false, "", 0}),
    [](const auto& info) { return info.param.Name; });

class PasvReplyParse : public testing::TestWithParam<TReplyCase> {};

TEST_P(PasvReplyParse, ReadsAddressAndPort) {
    const TReplyCase& c = GetParam();
    std::string address;
    int port = -1;
    EXPECT_EQ(ParsePasvAddress(c.Reply, address, port), c.Valid);
    if (c.Valid) {
        EXPECT_EQ(address, c.Address);
        EXPECT_EQ(port, c.Port);
    }
}

// The last two numbers are the port, high byte first: 19 * 256 + 137 = 5001 and 255 * 256 + 255 =
// 65535. Parentheses are optional, but there have to be six numbers of at most 255 and a port
// other than 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, PasvReplyParse,
    testing::Values(TReplyCase{"Plain", "227 Entering Passive Mode (192,168,1,5,19,137)\r\n", true,
                               "192.168.1.5", 5001},
                    TReplyCase{"NoParentheses", "227 =10,0,0,1,255,255\r\n", true, "10.0.0.1",
                               65535},
                    TReplyCase{"NumberTooLarge", "227 ok (10,0,0,256,1,1)\r\n", false, "", 0},
                    TReplyCase{"FiveNumbers", "227 ok (10,0,0,1,1)\r\n", false, "", 0},
                    TReplyCase{"PortZero", "227 ok (10,0,0,1,0,0)\r\n", false, "", 0},
                    TReplyCase{"NoNumbers", "227 ok\r\n", false, "", 0},
                    TReplyCase{"Empty", "", false, "", 0}),
    [](const auto& info) { return info.param.Name; });

} // namespace

// Once a session's passive port has been reached, a download's data connection is opened while
// its command travels: the command reaches the server before the connection is made.
// A loopback port whose one place in the accept queue is taken: a connection to it never opens.
class TNeverAcceptingPort {
public:
    // Port 0 lets the system pick a free number, which getsockname reads back. A backlog of 0
    // still leaves Linux room for one finished connection; Filler takes that place and is never
    // accepted, so later attempts stay pending instead of being refused.
    TNeverAcceptingPort() {
        vesk::test::TLoopback address = vesk::test::LoopbackOf(AF_INET, 0);
        if (::bind(Listening, address.Raw(), address.Length) != 0 || ::listen(Listening, 0) != 0 ||
            ::getsockname(Listening, address.Raw(), &address.Length) != 0)
            throw std::system_error(errno, std::generic_category(), "never accepting port");
        Number = address.Port();
        // Has to be done before the port is handed out: with the place still free, the client's
        // own connection would open.
        vesk::test::ConnectWithin(Filler, address.Raw(), address.Length,
                                  vesk::test::Clock::now() + 5s);
    }
    ~TNeverAcceptingPort() {
        ::close(Filler);
        ::close(Listening);
    }
    // The object owns two descriptors that its destructor closes; a copy would close the same
    // numbers again, when they may belong to something else.
    TNeverAcceptingPort(const TNeverAcceptingPort&) = delete;
    TNeverAcceptingPort& operator=(const TNeverAcceptingPort&) = delete;
    int Port() const { return Number; }

private:
    int Listening = vesk::test::OpenTcpSocket();
    int Filler = vesk::test::OpenTcpSocket();
    int Number = 0;
};

enum class TSecondPort { Refusing, NeverAccepting, ClosedAtOnce };

// Reply also decides the type of the error: with one, the test expects an FTPException, without
// one an ESockError. StaysOpen chooses whether the script ends in "PWD" and "QUIT" or in the
// client closing the connection.
struct TOverlapCase {
    std::string Name;
    TSecondPort Port;
    bool Cancel;       // "Cancelar" pressed while the connection is awaited
    std::string Reply; // the server's answer to the second "RETR"; empty: none
    std::string Error; // what the second download throws
    bool StaysOpen;
};

void PrintTo(const TOverlapCase& c, std::ostream* os) {
    *os << c.Name;
}

class EnginePassiveOverlap : public EnginePassive,
                             public testing::WithParamInterface<TOverlapCase> {};

// A failed connection after the command: the server's refusal, when it comes, is the error,
// read as the transfer's reply, so the next command gets its own; without one the session is
// closed rather than left out of step.
TEST_P(EnginePassiveOverlap, AFailedConnectionLeavesTheSessionInStep) {
    const TOverlapCase& c = GetParam();
    vesk::test::TTempFolder folder;
    // The first download has to succeed: only after a passive port has been reached does the
    // client send the command before the data connection is open, and the second download depends
    // on that.
    const int first = server.OpenPassivePort();
    server.Expect("EPSV").Send(EpsvReply(first)).Expect("RETR a.txt").Send("150 Here\r\n");
    server.DataAccept().DataWrite("first").DataClose().Send("226 Done\r\n");
    TRefusingPort refusing;
    TNeverAcceptingPort full;
    const int second = c.Port == TSecondPort::Refusing ? refusing.Port() : full.Port();
    server.Expect("EPSV").Send(EpsvReply(second)).Expect("RETR b.txt");
    if (!c.Reply.empty())
        server.Send(c.Reply);
    if (c.StaysOpen)
        server.Expect("PWD").Send("257 \"/\" is current\r\n").Expect("QUIT").Send("221 Bye\r\n");
    else
        server.ExpectControlClose(false);
    ftp.DataConnectTimeOut = 1500;
    server.Start();
    ftp.Connect();
    ftp.RetrieveFile("a.txt", (folder.Path / "a.txt").string());
    if (c.Cancel)
        TPowersock::SetMessageHook([this] {
            // The hook can also run in waits with no data connection, such as the one for the
            // "EPSV" reply, where an abort would end the wrong wait. It is set after the first
            // download, which is therefore left alone.
            if (ftp.DataSocket)
                ftp.AbortTransfer();
        });
    const auto download = [&] { ftp.RetrieveFile("b.txt", (folder.Path / "b.txt").string()); };
    EXPECT_EQ(c.Reply.empty() ? ThrownMessage<ESockError>(download)
                              : ThrownMessage<FTPException>(download),
              c.Error);
    TPowersock::SetMessageHook(nullptr);
    EXPECT_EQ(ftp.IsConnected, c.StaysOpen);
    if (c.StaysOpen) {
        // If the server's refusal were still unread, this call would get it instead of its own
        // "257".
        EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
        ftp.Disconnect();
    }
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(vesk::test::ReadFile(folder.Path / "a.txt"), "first");
}

// In the cancelled row the error is the server's "425", not the text of the cancel, because the
// reply that was owed arrived. Only the row without a reply shows the socket's error, and there
// the session is closed.
INSTANTIATE_TEST_SUITE_P(
    SecondPorts, EnginePassiveOverlap,
    testing::Values(TOverlapCase{"RefusedWithTheReason", TSecondPort::Refusing, false,
                                 "550 No such file\r\n", "550 No such file\r\n", true},
                    TOverlapCase{"NeverAccepted", TSecondPort::NeverAccepting, false,
                                 "425 Can't open data connection\r\n",
                                 "425 Can't open data connection\r\n", true},
                    TOverlapCase{"CancelledWhileWaiting", TSecondPort::NeverAccepting, true,
                                 "425 Can't open data connection\r\n",
                                 "425 Can't open data connection\r\n", true},
                    TOverlapCase{"RefusedAndNoReply", TSecondPort::Refusing, false, "",
                                 "Connection refused", false}),
    [](const auto& info) { return info.param.Name; });

// A server that sends a whole small file and closes the connection before the client has looked
// at it: the connection counts as made, and the file arrives whole, empty or not.
TEST_F(EnginePassive, AFileSentAndClosedBeforeTheClientLooksArrivesWhole) {
    vesk::test::TTempFolder folder;
    const int port = server.OpenPassivePort();
    for (const std::string name : {"a.txt", "vacio", "b.txt"}) {
        server.Expect("EPSV").Send(EpsvReply(port)).Expect("RETR " + name).Send("150 Here\r\n");
        server.DataAccept();
        // "vacio" is accepted and closed without a byte, which the client has to tell apart from a
        // connection that failed.
        if (name != "vacio")
            server.DataWrite("bytes of " + name);
        server.DataClose().Send("226 Done\r\n");
    }
    // As the window's event loop does: the sockets it watches are serviced between the waits'
    // own steps, and a moment passes, in which the server sends and closes.
    TPowersock::SetMessageHook([] {
        // The pause gives the server time to send and close before the descriptors are serviced,
        // so data and close can be noticed in the same step.
        std::this_thread::sleep_for(20ms);
        for (const int fd : TPowersock::WatchedDescriptors())
            TPowersock::ServiceDescriptor(fd);
    });
    Run(server, [&] {
        for (const std::string name : {"a.txt", "vacio", "b.txt"})
            ftp.RetrieveFile(name, (folder.Path / name).string());
    });
    TPowersock::SetMessageHook(nullptr);
    EXPECT_EQ(vesk::test::ReadFile(folder.Path / "a.txt"), "bytes of a.txt");
    EXPECT_EQ(vesk::test::ReadFile(folder.Path / "vacio"), "");
    EXPECT_EQ(vesk::test::ReadFile(folder.Path / "b.txt"), "bytes of b.txt");
}
