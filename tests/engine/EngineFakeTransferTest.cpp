// Listings and transfers against a scripted server: order of events, sizes, server aborts,
// closing replies, bounds and the data connection's origin.

#include "engine/FTPReply.h"
#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using vesk::test::ReadFile;
using vesk::test::ThrownMessage;

namespace {

// The six numbers of a "PORT h1,h2,h3,h4,p1,p2" line; empty when it is not one.
std::vector<int> PortNumbers(const std::string& line) {
    // A line of another kind gives an empty vector, so a caller's check for six numbers fails
    // instead of reading numbers that are not there.
    if (!line.starts_with("PORT "))
        return {};
    std::vector<int> numbers;
    std::istringstream fields(line.substr(5));
    std::string field;
    // A malformed field becomes -1 instead of being dropped, so the count stays right and the
    // value checks fail. The limit of three digits keeps std::stoi from overflowing but lets 256
    // to 999 through, so callers check the byte range themselves. "PORT 127,0,0,1,19,137" gives
    // 127, 0, 0, 1, 19, 137.
    while (std::getline(fields, field, ','))
        numbers.push_back(field.empty() || field.size() > 3 ||
                                  field.find_first_not_of("0123456789") != std::string::npos
                              ? -1
                              : std::stoi(field));
    return numbers;
}

// Joins one client, one scripted server and one event record. A test queues the server's steps
// first and then hands its client calls to Run, which completes the script, plays it and checks
// that it ran to its end.
class EngineTransfer : public testing::Test {
protected:
    void SetUp() override {
        AttachToScriptedServer(ftp, server.Port(), 2, record);
        // Queues the login that opens the script of each test here; the tests append their own
        // steps after it. Nothing is played until Start.
        server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    }

    // Plays the script, logs in, runs the operation, logs out.
    void Run(const std::function<void()>& operation) {
        // The logout has to be the last step, so the test must have queued its own steps before
        // calling Run.
        server.Expect("QUIT").Send("221 Bye\r\n").Start();
        ftp.Connect();
        // Drops what the login recorded, so the expected event lists begin with the operation
        // itself.
        record.Events.clear();
        record.Status.clear();
        operation();
        ftp.Disconnect();
        // A fatal assertion returns from Run alone, and the test body goes on after the call.
        // Waiting here also means that Failure and the received lines are read after the script
        // has finished.
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }

    std::vector<std::string> EventsBeforeLogout() const {
        std::vector<std::string> events = record.Events;
        // Run's own Disconnect leaves this event at the end. Taking it off lets the tests list
        // just what the operation caused.
        if (!events.empty() && events.back() == "Disconnect")
            events.pop_back();
        return events;
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder folder;
};

// The listing is empty because the test is about the PORT line alone. The scripted server listens
// on loopback, so the address announced for the data connection must be 127.0.0.1.
TEST_F(EngineTransfer, PortCarriesTheControlConnectionsLocalAddress) {
    server.Expect("PORT").Send("200 PORT ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataSend("").Send("226 Done\r\n");
    Run([&] { ftp.ListRemote(); });

    const std::string portLine = server.Lines().at(2);
    const std::vector<int> numbers = PortNumbers(portLine);
    ASSERT_EQ(numbers.size(), 6u) << portLine;
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + 4),
              (std::vector<int>{127, 0, 0, 1}));
    // The port is the high byte times 256 plus the low byte. The system picks it, so the test can
    // check its range but not its value.
    EXPECT_GT(numbers[4] * 256 + numbers[5], 0);
    EXPECT_LT(numbers[4], 256);
    EXPECT_LT(numbers[5], 256);
    EXPECT_TRUE(record.HasStatus(portLine));
}

TEST(EnginePortText, SplitsThePortIntoItsTwoBytes) {
    TPowersock listener;
    // A fixed port gives a fixed text: 5001 = 19 * 256 + 137, hence ",19,137".
    listener.Port = 5001;
    try {
        listener.Listen();
    } catch (const ESockError&) {
        // Another process may hold the port, which says nothing about the splitting, so the test
        // is skipped and not failed.
        GTEST_SKIP() << "port 5001 is taken on this machine";
    }
    EXPECT_EQ(listener.PortText(), ",19,137");
}

namespace {

// Whether a connection on this local port waits out TIME_WAIT (IPv4).
bool HeldInTimeWait(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, local, remote, state;
        fields >> number >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port &&
            state == "06")
            return true;
    }
    return false;
}

} // namespace

// An upload in active mode closes its data connection first, so that connection's port waits
// out TIME_WAIT; after thousands of small files most ports do. A listener still takes such a
// port.
TEST(EngineDataListener, TakesAPortAClosedConnectionHoldsInTimeWait) {
    // No port is set, so the system picks a free one and LocalPort tells which after Listen.
    TPowersock first;
    first.BindAddress = "127.0.0.1";
    first.Listen();
    const int port = first.LocalPort();
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake for a listening socket, so connect returns before Accept
    // is called and one thread can play both ends.
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    first.Accept();
    // TIME_WAIT needs an orderly close; a connection closed by a reset skips that state.
    first.SetAbortiveClose(false);
    // The side that closes first is the one that ends in TIME_WAIT, so this must come before the
    // peer's close. In the other order the peer's port would be held instead.
    first.Close();
    ::close(peer);
    // The state is reached once the peer's close has been processed, which takes a moment. The
    // loop polls for up to 500 * 10 ms = 5 s.
    for (int i = 0; i < 500 && !HeldInTimeWait(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Without this check the test could pass on a port that nothing holds.
    ASSERT_TRUE(HeldInTimeWait(port));

    TPowersock second;
    second.BindAddress = "127.0.0.1";
    second.Port = port;
    second.Listen();
    EXPECT_EQ(second.LocalPort(), port);
}

// The script has no step for LIST, so the client must give up on the PORT reply alone. A 3xx code
// counts as a refusal here, and the listening socket is gone when the exception arrives.
TEST_F(EngineTransfer, PortAnswered3xxFailsBeforeAnythingElseIsSent) {
    server.Expect("PORT").Send("350 Odd\r\n");
    Run([&] {
        EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.ListRemote(); }), "350 Odd\r\n");
        EXPECT_EQ(ftp.DataSocket, nullptr);
    });
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Failure 4"}));
    EXPECT_EQ(server.Lines().size(), 4u); // USER, FEAT, PORT, QUIT
}

// The first line of the 150 reply carries no size, so the whole multi-line reply has to be
// searched. The announced 10 bytes must be known by the time the Start event is raised.
TEST_F(EngineTransfer, DownloadTakesItsSizeFromAContinuationLineOfThe150Reply) {
    const auto local = folder.Path / "got.bin";
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR data.bin");
    server.Send("150-Opening BINARY connection\r\n150 data.bin (10 bytes)\r\n");
    server.DataSend("0123456789").Send("226 Transfer complete\r\n");
    Run([&] {
        ftp.RetrieveFile("data.bin", local.string());
        EXPECT_EQ(ftp.ReplyNumber, 150); // the closing reply leaves the command's code
    });

    EXPECT_EQ(record.TotalAtStart, 10);
    // After the transfer this holds the bytes received, which here equal the announced size. The 2
    // GiB test shows the two apart.
    EXPECT_EQ(ftp.TransferTotal, 10);
    EXPECT_EQ(ReadFile(local), "0123456789");
    EXPECT_GE(record.PacketsRecvd, 1);
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Stop", "Success 8"}));
    EXPECT_TRUE(record.HasStatus("Received 10 Bytes"));
    EXPECT_TRUE(record.HasStatus("226 Transfer complete\r\n"));
}

// Files of 2 GiB and more show their progress against the size the server announces; data
// that ends short of it is no success, whatever the closing reply says.
TEST_F(EngineTransfer, DownloadTakesASizePast2GiBFromThe150Reply) {
    const auto local = folder.Path / "huge.iso";
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR huge.iso");
    server.Send("150 Opening BINARY mode data connection for huge.iso (3221225472 bytes)\r\n");
    server.DataSend("abc").Send("226 Transfer complete\r\n");
    Run([&] {
        EXPECT_EQ(ThrownMessage<ETransferIncomplete>(
                      [&] { ftp.RetrieveFile("huge.iso", local.string()); }),
                  "Transferencia incompleta: recibidos 3 de 3221225472 bytes");
    });
    // The data phase ended in order, hence Stop, but a short file raises neither a Success nor a
    // Failure event; the exception is the sole report.
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Stop"}));

    EXPECT_EQ(record.TotalAtStart, int64_t{3} << 30);
    // The announced total has been replaced by the three bytes of "abc" that came.
    EXPECT_EQ(ftp.TransferTotal, 3);
}

// Only "(N bytes)" is a size; a reply's other text is no number we trust.
TEST(EngineSizeFromReply, ReadsOnlyTheFormNBytesInParentheses) {
    struct TRow {
        std::string Reply;
        int64_t Size;
    };
    // The rows fix the edges. The largest size taken is 2^62 = 4611686018427387904; one more gives
    // 0, as do numbers past 64 bits, which must not wrap around. Case does not matter, and of "(5
    // bytes) (10 bytes)" the later one counts. A sign, a second space, a missing parenthesis or
    // another unit gives 0, the value for an unknown size.
    const std::vector<TRow> rows{
        {"150 Opening data connection for a (12345 bytes)\r\n", 12345},
        {"150 Opening data connection for a (2147483647 bytes)\r\n", 2147483647},
        {"150 Opening data connection for a (2147483648 bytes)\r\n", int64_t{1} << 31},
        {"150 Opening data connection for a (3221225472 BYTES)\r\n", int64_t{3} << 30},
        {"150 Opening data connection for a(5 bytes) (10 bytes)\r\n", 10},
        {"150 (4611686018427387904 bytes)\r\n", int64_t{1} << 62},
        {"150 (4611686018427387905 bytes)\r\n", 0},
        {"150 (9223372036854775808 bytes)\r\n", 0},
        {"150 (123456789012345678901234567890 bytes)\r\n", 0},
        {"150 (-5 bytes)\r\n", 0},
        {"150 97.7 kbytes to download\r\n", 0},
        {"150 3072.0 kbytes to download\r\n", 0},
        {"150 Opening BINARY mode data connection (1.2 MB)\r\n", 0},
        {"150 Opening (12345  bytes)\r\n", 0},
        {"150 Opening (12345 bytes\r\n", 0},
        {"150 Opening 12345 bytes)\r\n", 0},
        {"150 Opening data connection\r\n", 0},
        {"bytes only\r\n", 0},
        {"150 no number Bytes\r\n", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Reply);
        EXPECT_EQ(TNMFTP::SizeFromReply(row.Reply), row.Size);
    }
}

TEST_F(EngineTransfer, DownloadWithoutLocalNameWritesIntoTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after Run. A failed
    // assertion inside Run returns just from Run, so the line that restores it is still reached.
    std::filesystem::current_path(folder.Path);
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR plain.txt").Send("150 Go\r\n");
    server.DataSend("abc").Send("226 Done\r\n");
    Run([&] { ftp.RetrieveFile("plain.txt"); });
    std::filesystem::current_path(previous);

    EXPECT_EQ(ReadFile(folder.Path / "plain.txt"), "abc");
    // A 150 reply without a size leaves the total at 0. That means unknown, so three received
    // bytes are no mismatch and the download succeeds.
    EXPECT_EQ(record.TotalAtStart, 0);
}

TEST_F(EngineTransfer, EmptyListingStillReadsTheClosingReply) {
    ftp.ParseList = true;
    // With the vendor set beforehand the client sends no SYST, and the script has no step for it.
    ftp.Vendor = NMOS_UNIX;
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataSend("").Send("226 Done\r\n");
    Run([&] {
        // The model is looked at inside the operation because logging out frees it. An empty
        // listing still gives a model, one without names.
        ftp.ListRemote();
        ASSERT_NE(ftp.DirectoryList, nullptr);
        EXPECT_TRUE(ftp.DirectoryList->Names.empty());
    });

    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Stop", "Success 4"}));
    EXPECT_TRUE(record.HasStatus("Received 0 Bytes"));
    EXPECT_TRUE(record.HasStatus("226 Done\r\n"));
}

TEST_F(EngineTransfer, ListingLinesLoseTheirLineEndsAndTheLastNeedsNone) {
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    // Covers CR LF, a bare LF, a line of nothing but CR LF, which is passed on with its line end,
    // and a last line ended by the close of the connection.
    server.DataSend("first\r\nsecond\nab\n\r\nlast without end").Send("226 Done\r\n");
    Run([&] { ftp.ListRemote(); });

    EXPECT_EQ(
        EventsBeforeLogout(),
        (std::vector<std::string>{"Start", "Item first", "Item second", "Item ab", "Item \r\n",
                                  "Item last without end", "Stop", "Success 4"}));
    // Counts raw bytes with their line ends: 7 + 7 + 3 + 2 + 16 = 35.
    EXPECT_EQ(ftp.TransferTotal, 35);
}

TEST_F(EngineTransfer, FirstParsedListingDetectsTheSystemOnce) {
    ftp.ParseList = true;
    const std::string listing = "total 8\r\n"
                                "drwxr-xr-x 2 owner group 4096 Jan 12 10:30 docs\r\n"
                                "-rw-r--r-- 1 owner group 5 Jan 12 1999 a.txt\r\n";
    // SYST is queued once but the listing twice, so a second detection would break the script.
    server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
    for (int i = 0; i < 2; ++i) {
        server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
        server.DataSend(listing).Send("226 Done\r\n");
    }
    Run([&] {
        ftp.ListRemote();
        EXPECT_EQ(ftp.Vendor, NMOS_UNIX);
        ftp.ListRemote();
    });

    EXPECT_EQ(ftp.DirectoryList, nullptr); // logging out frees it ...
    EXPECT_EQ(ftp.Vendor, NMOS_AUTO);      // ... and detection starts again
}

// Drives the session by hand instead of through Run, to look at the model between commands. The
// "total 8" line gives no entry, so each column holds one value, and all are read before
// Disconnect frees the model.
TEST_F(EngineTransfer, ListingModelHoldsTheEntriesOfTheLastListing) {
    ftp.ParseList = true;
    server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataSend("total 8\r\ndrwxr-xr-x 2 owner group 4096 Jan 12 10:30 docs\r\n")
        .Send("226 Done\r\n");
    server.Expect("NOOP").Send("200 ok\r\n");
    server.Expect("QUIT").Send("221 Bye\r\n").Start();

    ftp.Connect();
    ftp.ListRemote();
    ASSERT_NE(ftp.DirectoryList, nullptr);
    EXPECT_EQ(ftp.DirectoryList->Names, (std::vector<std::string>{"docs"}));
    EXPECT_EQ(ftp.DirectoryList->Attributes, (std::vector<std::string>{"drwxr-xr-x"}));
    EXPECT_EQ(ftp.DirectoryList->Sizes, (std::vector<std::string>{"4096"}));
    EXPECT_EQ(ftp.DirectoryList->Dates, (std::vector<std::string>{"Jan 12 10:30"}));
    ftp.SendCommand("NOOP");
    ftp.Disconnect();
    EXPECT_EQ(ftp.DirectoryList, nullptr);
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

TEST_F(EngineTransfer, VendorSetByTheCallerWithoutAModelLeavesLinesUnparsed) {
    ftp.ParseList = true;
    // A vendor other than NMOS_AUTO is taken as given, so no SYST is sent even though parsing is
    // on.
    ftp.Vendor = 2403;
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataSend("-rw-r--r-- 1 owner group 5 Jan 12 1999 a.txt\r\n").Send("226 Done\r\n");
    Run([&] { ftp.ListRemote(); });
    EXPECT_EQ(ftp.DirectoryList, nullptr);
}

TEST_F(EngineTransfer, ServerAbortDuringADownloadFailsItAfterTheDataPhase) {
    const auto local = folder.Path / "partial.bin";
    // The client tells the script when its data phase has begun, so the abort cannot overtake
    // the accepting of the data connection (a server abort before it skips the data phase).
    bool told = false;
    // The signal travels over the control connection, where the script waits for it before sending
    // the 426. std::exchange lets the first packet through and holds back later ones, since the
    // script expects the line once.
    ftp.OnPacketRecvd = [&] {
        if (!std::exchange(told, true))
            ftp.Write("RECEIVING\r\n");
    };
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
    // The 426 arrives while the data connection is still open, and "part two" follows 100 ms
    // later. The client must note the reply, keep reading to the end of the data and then fail.
    server.DataConnect()
        .DataWrite("part one;")
        .Expect("RECEIVING")
        .Send("426 Connection closed; transfer aborted.\r\n")
        .Delay(100ms)
        .DataWrite("part two")
        .DataClose();
    Run([&] {
        EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.RetrieveFile("big", local.string()); }),
                  "426 Connection closed; transfer aborted.\r\n");
    });

    // Both parts are in the file, which shows that the reply did not cut the data phase short.
    EXPECT_EQ(ReadFile(local), "part one;part two");
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Stop", "Failure 8"}));
    EXPECT_TRUE(record.HasStatus("426 Connection closed; transfer aborted.\r\n"));
}

TEST_F(EngineTransfer, ServerAbortWhileTheClosingReplyIsAwaitedFailsTheListing) {
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    // The data connection is closed first and the 421 comes 100 ms later, so it meets a client
    // that has finished reading data and is waiting for the closing reply. The line already
    // delivered stays delivered.
    server.DataSend("line\r\n").Delay(100ms).Send("421 Shutting down\r\n");
    Run([&] {
        EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.ListRemote(); }), "421 Shutting down\r\n");
    });
    EXPECT_EQ(EventsBeforeLogout(),
              (std::vector<std::string>{"Start", "Item line", "Stop", "Failure 4"}));
}

// Events serves twice: it is the expected record, and its last entry tells whether the download
// must throw.
struct TClosingCase {
    std::string Name;
    std::string Closing;
    std::vector<std::string> Events;
};

// GoogleTest finds this by its name and signature and uses it to print the parameter; otherwise a
// failure would show the struct's raw bytes.
void PrintTo(const TClosingCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineClosingReply : public EngineTransfer,
                           public testing::WithParamInterface<TClosingCase> {};

TEST_P(EngineClosingReply, JudgesTheDownloadByItsClosingReply) {
    const TClosingCase& c = GetParam();
    const auto local = folder.Path / "file";
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR file").Send("150 Go\r\n");
    server.DataSend("abc").Send(c.Closing);
    Run([&] {
        // A failing reply must come back as the exception's text, unchanged and with its line end.
        // In the other cases an exception would escape and fail the test.
        if (c.Events.back().starts_with("Failure"))
            EXPECT_EQ(
                ThrownMessage<FTPException>([&] { ftp.RetrieveFile("file", local.string()); }),
                c.Closing);
        else
            ftp.RetrieveFile("file", local.string());
    });
    EXPECT_EQ(EventsBeforeLogout(), c.Events);
    EXPECT_EQ(ReadFile(local), "abc"); // what came stays in any case
}

// Codes from 400 to 599 fail the transfer. 399 and 600 lie just outside that range and count as
// success, odd as they are.
INSTANTIATE_TEST_SUITE_P(
    Codes, EngineClosingReply,
    testing::Values(TClosingCase{"Closing226", "226 Done\r\n", {"Start", "Stop", "Success 8"}},
                    TClosingCase{"Closing399", "399 Odd\r\n", {"Start", "Stop", "Success 8"}},
                    TClosingCase{"Closing400", "400 Odd\r\n", {"Start", "Stop", "Failure 8"}},
                    TClosingCase{
                        "Closing451", "451 Local error\r\n", {"Start", "Stop", "Failure 8"}},
                    TClosingCase{"Closing599", "599 No\r\n", {"Start", "Stop", "Failure 8"}},
                    TClosingCase{"Closing600", "600 Odd\r\n", {"Start", "Stop", "Success 8"}}),
    [](const auto& info) { return info.param.Name; });

// The server takes all six bytes and then refuses them, so a fully sent file is still a failed
// upload. Stop comes before Failure because the data phase itself ended in order.
TEST_F(EngineTransfer, UploadBrokenByTheServerFails) {
    const auto local = folder.Path / "up.txt";
    vesk::test::WriteFile(local, "upload");
    server.Expect("PORT").Send("200 ok\r\n").Expect("STOR up.txt").Send("150 Go\r\n");
    server.DataReceive().Send("451 Disk full\r\n");
    Run([&] {
        EXPECT_EQ(ThrownMessage<FTPException>([&] { ftp.StoreFile(local.string()); }),
                  "451 Disk full\r\n");
    });
    EXPECT_EQ(server.DataReceived(), "upload");
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Stop", "Failure 9"}));
}

TEST_F(EngineTransfer, UploadShowsTheLocalNameButSendsTheFileName) {
    const auto local = folder.Path / "report.txt";
    // An empty file also covers the zero case: the data connection is opened and closed without a
    // packet, and the upload still succeeds.
    vesk::test::WriteFile(local, "");
    server.Expect("PORT").Send("200 ok\r\n").Expect("STOR report.txt").Send("150 Go\r\n");
    server.DataReceive().Send("226 Done\r\n");
    Run([&] { ftp.StoreFile(local.string()); });

    // The status line shows the full local path, while the script accepts just "STOR report.txt"
    // on the wire.
    EXPECT_TRUE(record.HasStatus("STOR " + local.string()));
    EXPECT_EQ(server.DataReceived(), "");
    EXPECT_EQ(record.PacketsSent, 0);
    EXPECT_EQ(record.TotalAtStart, 0);
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Stop", "Success 9"}));
}

TEST_F(EngineTransfer, UploadWhoseDataConnectionIsResetEndsWithAnError) {
    const auto local = folder.Path / "large.bin";
    // 64 MiB is meant to exceed what the socket buffers take in, so the client is still sending
    // when the reset comes after 50 ms. A small file could be handed over completely before that.
    vesk::test::WriteFile(local, std::string(64 * 1024 * 1024, 'x'));
    server.Expect("PORT").Send("200 ok\r\n").Expect("STOR large.bin").Send("150 Go\r\n");
    server.DataConnect().Delay(50ms).DataReset().Send("426 Broken\r\n");
    Run([&] {
        EXPECT_THROW(ftp.StoreFile(local.string()), ESockError);
        EXPECT_TRUE(record.HasStatus("426 Broken\r\n")); // read before the error, not left behind
    });
    // A broken data connection raises neither Stop nor Failure. The caller learns of it from the
    // ESockError, even though the server also sent a 426.
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start"}));
}

TEST_F(EngineTransfer, AbortDuringADownloadKeepsThePartAndSendsNothing) {
    const auto local = folder.Path / "aborted.bin";
    ftp.OnPacketRecvd = [&] { ftp.AbortTransfer(); };
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
    // The data connection stays open for another 200 ms, so the download ends through the abort
    // and not through the end of the data.
    server.DataConnect().DataWrite(std::string(4096, 'a')).Delay(200ms).DataClose();
    server.Send("426 Transfer aborted\r\n").Expect("NOOP").Send("200 ok\r\n");
    Run([&] {
        EXPECT_EQ(ThrownMessage<EAbortError>([&] { ftp.RetrieveFile("big", local.string()); }),
                  "Socket send aborted");
        EXPECT_EQ(ftp.DataSocket, nullptr);
        // The server's word on the broken transfer is read before the error, not left behind.
        EXPECT_TRUE(record.HasStatus("426 Transfer aborted\r\n"));
        // Shows that replies and commands are still in step: had the 426 been left unread, it
        // would be taken as the answer to this command.
        ftp.SendCommand("NOOP");
    });

    EXPECT_EQ(ReadFile(local), std::string(4096, 'a'));
    EXPECT_EQ(EventsBeforeLogout(), (std::vector<std::string>{"Start", "Success 14"}));
    // No command stands between RETR and NOOP, so the abort told the server nothing. The PORT line
    // varies from run to run and is therefore compared with itself.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER tester", "FEAT", server.Lines().at(2),
                                                        "RETR big", "NOOP", "QUIT"}));
}

TEST_F(EngineTransfer, DataConnectionFromAnotherAddressIsTurnedAway) {
    const auto local = folder.Path / "genuine.bin";
    std::string portLine;
    int intruder = -1;
    // The status callback gives the moment to act. The PORT text is kept when it is shown, and
    // when "RETR file" appears the listener already exists, while the server waits 200 ms before
    // it connects.
    ftp.OnStatus = [&](const std::string& s) {
        if (s.starts_with("PORT "))
            portLine = s;
        if (s != "RETR file")
            return;
        // Connect from 127.0.0.2 before the server does.
        const std::vector<int> numbers = PortNumbers(portLine);
        ASSERT_EQ(numbers.size(), 6u);
        intruder = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        ASSERT_EQ(::bind(intruder, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(numbers[4] * 256 + numbers[5]));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would end the test program.
        ASSERT_EQ(::send(intruder, "EVIL", 4, MSG_NOSIGNAL), 4);
    };
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR file").Send("150 Go\r\n");
    server.Delay(200ms).DataSend("genuine").Send("226 Done\r\n");
    Run([&] { ftp.RetrieveFile("file", local.string()); });

    ASSERT_GE(intruder, 0);
    char byte = 0;
    // 0 is an orderly close and -1 a reset; closing a socket with unread data, here "EVIL", causes
    // a reset. Both count as turned away.
    EXPECT_LE(::recv(intruder, &byte, 1, 0), 0); // closed by the engine
    ::close(intruder);
    EXPECT_EQ(ReadFile(local), "genuine");
}

TEST_F(EngineTransfer, ListingLineOver64KiBEndsTheListing) {
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    // 70 * 1024 = 71680 bytes without a line end, more than the 65536 a single line may have.
    server.DataConnect().DataWrite(std::string(70 * 1024, 'x')).Delay(100ms).DataClose();
    server.Send("226 Done\r\n").Expect("NOOP").Send("200 ok\r\n");
    Run([&] {
        EXPECT_EQ(ThrownMessage<EReplyError>([&] { ftp.ListRemote(); }), "Listing line too long");
        EXPECT_TRUE(ftp.IsConnected); // only the listing ends
        // The closing reply is read before the error is thrown, so the NOOP that follows gets its
        // own answer.
        EXPECT_TRUE(record.HasStatus("226 Done\r\n"));
        ftp.SendCommand("NOOP");
    });
}

// The two bounds are tested apart: each case sets one of them tight and the other far out of
// reach.
struct TListingBoundCase {
    std::string Name;
    int64_t MaxLines;
    int64_t MaxBytes;
    std::string Data;
    bool Passes;
};

void PrintTo(const TListingBoundCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineListingBound : public EngineTransfer,
                           public testing::WithParamInterface<TListingBoundCase> {};

// A listing without end must not grow memory without end; one at the bounds still goes through.
TEST_P(EngineListingBound, EndsAListingPastItsBounds) {
    const TListingBoundCase& c = GetParam();
    // The bounds are plain fields of the client and must be set before the listing starts.
    ftp.MaxListingLines = c.MaxLines;
    ftp.MaxListingBytes = c.MaxBytes;
    server.Expect("PORT").Send("200 ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server.DataSend(c.Data).Send("226 Done\r\n").Expect("NOOP").Send("200 ok\r\n");
    int items = 0;
    Run([&] {
        ftp.OnListItem = [&](const std::string&) { ++items; };
        if (c.Passes) {
            ftp.ListRemote();
        } else {
            EXPECT_EQ(ThrownMessage<EReplyError>([&] { ftp.ListRemote(); }), "Listing too long");
        }
        ftp.SendCommand("NOOP"); // at once: the listing's reply has been read
    });
    if (c.Passes) {
        // The data of the passing cases ends with a line end, so the number of '\n' is the number
        // of lines.
        EXPECT_EQ(items, std::count(c.Data.begin(), c.Data.end(), '\n'));
    } else {
        // Lines before the bound may already have been passed on when the listing is ended, so a
        // few items are fine but no more than the bound.
        EXPECT_LE(items, c.MaxLines);
    }
    EXPECT_TRUE(record.HasStatus("226 Done\r\n"));
}

// Four lines pass at a bound of 4, and a fifth fails even without a line end. Bytes include the
// line ends: "abcd\r\nefgh\r\n" is 6 + 6 = 12 and passes, one more letter makes 13 and fails.
INSTANTIATE_TEST_SUITE_P(
    Bounds, EngineListingBound,
    testing::Values(TListingBoundCase{"LinesAtTheBound", 4, 1000, "a\r\nb\r\nc\r\nd\r\n", true},
                    TListingBoundCase{"OneLinePastTheBound", 4, 1000, "a\r\nb\r\nc\r\nd\r\ne\r\n",
                                      false},
                    TListingBoundCase{"LastLineWithoutEndPastTheBound", 4, 1000,
                                      "a\r\nb\r\nc\r\nd\r\ne", false},
                    TListingBoundCase{"BytesAtTheBound", 1000, 12, "abcd\r\nefgh\r\n", true},
                    TListingBoundCase{"OneBytePastTheBound", 1000, 12, "abcd\r\nefghi\r\n", false}),
    [](const auto& info) { return info.param.Name; });

TEST(EngineListingBoundDefaults, LeaveRoomForAMillionFiles) {
    TNMFTP ftp;
    EXPECT_GE(ftp.MaxListingLines, 1'000'000);
    // A million lines of 200 bytes are 200,000,000 bytes, which must fit; the next check caps the
    // default at 2^30 = 1,073,741,824, so it stays a real limit.
    EXPECT_GE(ftp.MaxListingBytes, int64_t{1'000'000} * 200);
    EXPECT_LE(ftp.MaxListingBytes, int64_t{1} << 30);
}

struct TNoDataCase {
    std::string Name;
    std::string Command;
    std::string Instead; // what the server sends after its 150 reply instead of connecting
    bool Closes;         // the server then closes the control connection
    std::string Error;   // FTPException when the server replied, ESockError otherwise
    std::vector<std::string> Events;
};

void PrintTo(const TNoDataCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineNoDataConnection : public EngineTransfer,
                               public testing::WithParamInterface<TNoDataCase> {};

// The server answers 150 but does not open the data connection. Run is not used because its QUIT
// step would not fit the cases where the server closes the control connection.
TEST_P(EngineNoDataConnection, EndsTheWaitForTheDataConnection) {
    const TNoDataCase& c = GetParam();
    const auto upload = folder.Path / "up.txt";
    const auto download = folder.Path / "f";
    vesk::test::WriteFile(upload, "upload");
    server.Expect("PORT").Send("200 ok\r\n").Expect(c.Command).Send("150 Go\r\n");
    if (!c.Instead.empty())
        server.Send(c.Instead);
    if (c.Closes)
        server.CloseControl();
    else
        server.Expect("QUIT").Send("221 Bye\r\n");
    server.Start();
    ftp.Connect();
    record.Events.clear();
    // Should the wait not end by itself, the test fails instead of hanging.
    const auto bound = std::chrono::steady_clock::now() + 60s;
    // The hook is static, shared by all sockets, and runs while the engine waits, which is what
    // lets it break a wait that does not end.
    TPowersock::SetMessageHook([&] {
        if (std::chrono::steady_clock::now() > bound)
            ftp.CancelAndClose();
    });

    std::string error;
    bool replied = false;
    try {
        if (c.Command == "LIST")
            ftp.ListRemote();
        else if (c.Command.starts_with("RETR"))
            ftp.RetrieveFile("f", download.string());
        else
            ftp.StoreFile(upload.string());
        ADD_FAILURE() << "the operation ended without an error";
    } catch (const FTPException& e) {
        // Remembers which type was thrown, as the message alone does not tell a server's reply
        // from a socket error.
        error = e.what();
        replied = true;
    } catch (const ESockError& e) {
        error = e.what();
    }
    // The hook refers to a local variable of this test, so it must be removed before the test ends
    // or a later wait would call it with a dangling reference.
    TPowersock::SetMessageHook({});

    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(replied, !c.Instead.empty());
    EXPECT_EQ(record.Events, c.Events);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    // The local file is not created before the data connection stands, so a failed start leaves no
    // empty file behind.
    EXPECT_FALSE(std::filesystem::exists(download));
    // A reply, even a 421, ends the operation but keeps the control connection; just the server's
    // close ends that.
    EXPECT_EQ(ftp.IsConnected, !c.Closes);
    if (!c.Instead.empty()) {
        EXPECT_TRUE(record.HasStatus(c.Instead));
    }
    ftp.Disconnect();
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

// LIST raises Start before it waits for the data connection, RETR and STOR do not, so Start
// appears for LIST alone. A reply adds the command's Failure event, while a closed control
// connection gives Disconnect and no Failure.
INSTANTIATE_TEST_SUITE_P(Replies, EngineNoDataConnection,
                         testing::Values(TNoDataCase{"ListThen425",
                                                     "LIST",
                                                     "425 Can't open data connection.\r\n",
                                                     false,
                                                     "425 Can't open data connection.\r\n",
                                                     {"Start", "Failure 4"}},
                                         TNoDataCase{"StorThen425",
                                                     "STOR up.txt",
                                                     "425 Can't open data connection.\r\n",
                                                     false,
                                                     "425 Can't open data connection.\r\n",
                                                     {"Failure 9"}},
                                         TNoDataCase{"RetrThen421",
                                                     "RETR f",
                                                     "421 Timeout.\r\n",
                                                     false,
                                                     "421 Timeout.\r\n",
                                                     {"Failure 8"}},
                                         TNoDataCase{"RetrThenClose",
                                                     "RETR f",
                                                     "",
                                                     true,
                                                     "El servidor ha cerrado la conexión",
                                                     {"Disconnect"}},
                                         TNoDataCase{"ListThenClose",
                                                     "LIST",
                                                     "",
                                                     true,
                                                     "El servidor ha cerrado la conexión",
                                                     {"Start", "Disconnect"}}),
                         [](const auto& info) { return info.param.Name; });

} // namespace
