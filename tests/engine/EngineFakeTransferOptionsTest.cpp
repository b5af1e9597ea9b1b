// Against a scripted server: the features named after the login, resuming where "REST" is
// refused, the size check of binary downloads and line ends of text transfers on the wire.

#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using vesk::test::ReadFile;
using vesk::test::ThrownMessage;
using vesk::test::WriteFile;

namespace {

class EngineTransferOptions : public testing::Test {
protected:
    void SetUp() override { AttachToScriptedServer(ftp, server.Port(), 1, record); }

    void Login(const std::string& features = "") {
        if (!features.empty())
            server.Features(features);
        server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    }

    // Plays the script, runs the operation, then a "NOOP" that proves the session in step.
    void Run(const std::function<void()>& operation) {
        server.Expect("NOOP").Send("200 still here\r\n").Expect("QUIT").Send("221 Bye\r\n");
        server.Start();
        ftp.Connect();
        operation();
        ftp.SendCommand("NOOP");
        EXPECT_EQ(ftp.LastReply, "200 still here\r\n");
        ftp.Disconnect();
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
    }

    // The commands sent after the login and before "NOOP".
    std::vector<std::string> Commands() const {
        std::vector<std::string> lines = server.Lines();
        const auto first = std::find(lines.begin(), lines.end(), "FEAT") + 1;
        const auto last = std::find(lines.begin(), lines.end(), "NOOP");
        std::vector<std::string> commands(first, last);
        for (std::string& line : commands)
            if (line.starts_with("PORT "))
                line = "PORT";
        return commands;
    }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder folder;
};

TEST_F(EngineTransferOptions, FeaturesComeFromTheAnswerToFeat) {
    struct TRow {
        const char* Name;
        std::string Reply;
        std::vector<std::string> Present;
    };
    const TRow rows[] = {
        {"Offered",
         "211-Features:\r\n MDTM\r\n size\r\n REST STREAM\r\n211 End\r\n",
         {"MDTM", "SIZE", "REST"}},
        {"Refused", "502 Command not implemented\r\n", {}},
        {"RefusedAs500", "500 FEAT not understood\r\n", {}},
        {"NoneInOneLine", "211 No features\r\n", {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        FakeFtpServer fake;
        TNMFTP engine;
        vesk::test::TEventRecord events;
        AttachToScriptedServer(engine, fake.Port(), 1, events);
        fake.Features(row.Reply);
        fake.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n");
        fake.Expect("QUIT").Send("221 Bye\r\n").Start();
        engine.Connect();
        for (const char* name : {"MDTM", "SIZE", "REST", "MLST", "211"})
            EXPECT_EQ(engine.HasFeature(name),
                      std::count(row.Present.begin(), row.Present.end(), std::string(name)) == 1)
                << name;
        EXPECT_EQ(engine.FeatureLine("rest"), row.Present.empty() ? "" : "REST STREAM");
        engine.Disconnect();
        EXPECT_FALSE(engine.HasFeature("MDTM"));
        ASSERT_TRUE(fake.WaitDone());
        EXPECT_EQ(fake.Failure(), "");
    }
}

// A server cannot grow the list without end: the first 256 features count, the rest not.
TEST_F(EngineTransferOptions, FeaturesPastTheBoundAreDropped) {
    std::string reply = "211-Features:\r\n";
    for (int i = 1; i <= 300; ++i)
        reply += " X" + std::to_string(i) + "\r\n";
    Login(reply + "211 End\r\n");
    Run([&] {
        EXPECT_TRUE(ftp.HasFeature("X256"));
        EXPECT_FALSE(ftp.HasFeature("X257"));
    });
}

TEST_F(EngineTransferOptions, RefusedRestartOfADownloadWritesNothing) {
    const auto target = folder.Path / "part.bin";
    WriteFile(target, "0123456789");
    Login();
    server.Expect("PORT").Send("200 ok\r\n").Expect("REST 4").Send("502 No REST here\r\n");
    Run([&] {
        TTransferOptions options;
        options.RestartAt = 4;
        options.KnownSize = 20;
        EXPECT_EQ(ThrownMessage<ERestartRefused>(
                      [&] { ftp.RetrieveFile("part.bin", target.string(), options); }),
                  "502 No REST here\r\n");
    });
    EXPECT_EQ(ReadFile(target), "0123456789");
    EXPECT_EQ(Commands(), (std::vector<std::string>{"PORT", "REST 4"}));
}

TEST_F(EngineTransferOptions, RefusedRestartOfAnUploadAppendsTheRest) {
    const auto source = folder.Path / "up.bin";
    WriteFile(source, "0123456789");
    Login();
    server.Expect("PORT").Send("200 ok\r\n").Expect("REST 6").Send("500 Unknown\r\n");
    server.Expect("APPE up.bin").Send("150 Go\r\n").DataReceive().Send("226 Done\r\n");
    Run([&] {
        TTransferOptions options;
        options.RestartAt = 6;
        ftp.StoreFile(source.string(), "up.bin", options);
    });
    EXPECT_EQ(server.DataReceived(), "6789");
    EXPECT_EQ(Commands(), (std::vector<std::string>{"PORT", "REST 6", "APPE up.bin"}));
}

// Where the total comes from, and that data short of it fails only once the closing reply
// was read. After "REST" a "150" may count the whole file or what remains: either is right.
struct TSizeCase {
    std::string Name;
    std::string Features;
    TTransferOptions Options;
    std::string SizeReply; // answer to "SIZE", "" when none is expected
    std::string Announce;  // the "150" reply
    std::string Data;
    std::string Error; // "" when the download succeeds
};

void PrintTo(const TSizeCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineDownloadSize : public EngineTransferOptions,
                           public testing::WithParamInterface<TSizeCase> {};

TEST_P(EngineDownloadSize, FailsOnlyWhenShortOfTheTotal) {
    const TSizeCase& c = GetParam();
    const auto target = folder.Path / "f.bin";
    WriteFile(target, "0123456789");
    Login(c.Features);
    std::vector<std::string> commands;
    if (!c.SizeReply.empty()) {
        server.Expect("SIZE f.bin").Send(c.SizeReply);
        commands.push_back("SIZE f.bin");
    }
    server.Expect("PORT").Send("200 ok\r\n");
    commands.push_back("PORT");
    if (c.Options.RestartAt > 0) {
        server.Expect("REST").Send("350 Restarting\r\n");
        commands.push_back("REST " + std::to_string(c.Options.RestartAt));
    }
    server.Expect("RETR f.bin").Send(c.Announce).DataSend(c.Data).Send("226 Done\r\n");
    commands.push_back("RETR f.bin");
    Run([&] {
        if (c.Error.empty())
            ftp.RetrieveFile("f.bin", target.string(), c.Options);
        else
            EXPECT_EQ(ThrownMessage<ETransferIncomplete>(
                          [&] { ftp.RetrieveFile("f.bin", target.string(), c.Options); }),
                      c.Error);
    });
    EXPECT_EQ(Commands(), commands);
    EXPECT_EQ(ReadFile(target), std::string("0123456789").substr(0, c.Options.RestartAt) + c.Data);
}

TTransferOptions Known(int64_t size, int64_t restartAt = 0) {
    TTransferOptions options;
    options.KnownSize = size;
    options.RestartAt = restartAt;
    return options;
}

TTransferOptions Listed(int64_t size) {
    TTransferOptions options;
    options.ListedSize = size;
    return options;
}

const char* const SizeOffered = "211-Features:\r\n SIZE\r\n211 End\r\n";

INSTANTIATE_TEST_SUITE_P(
    Totals, EngineDownloadSize,
    testing::Values(
        TSizeCase{"AnnouncedAndWhole", "", {}, "", "150 f.bin (5 bytes)\r\n", "abcde", ""},
        TSizeCase{"AnnouncedAndShort",
                  "",
                  {},
                  "",
                  "150 f.bin (6 bytes)\r\n",
                  "abcde",
                  "Transferencia incompleta: recibidos 5 de 6 bytes"},
        TSizeCase{"KnownAndShort", "", Known(6), "", "150 Go\r\n", "abcde",
                  "Transferencia incompleta: recibidos 5 de 6 bytes"},
        TSizeCase{"KnownAndWhole", SizeOffered, Known(5), "", "150 Go\r\n", "abcde", ""},
        TSizeCase{"SizeAskedAndShort",
                  SizeOffered,
                  {},
                  "213 6\r\n",
                  "150 Go\r\n",
                  "abcde",
                  "Transferencia incompleta: recibidos 5 de 6 bytes"},
        TSizeCase{"SizeUnknownIsNotChecked",
                  SizeOffered,
                  {},
                  "550 No such file\r\n",
                  "150 Go\r\n",
                  "abcde",
                  ""},
        TSizeCase{"NothingToCheckAgainst", "", {}, "", "150 Go\r\n", "abcde", ""},
        // After "REST 4" exactly the size less 4 bytes are to come, whatever "150" announces.
        TSizeCase{"RestartAnnouncingTheWhole", "", Known(9, 4), "", "150 f (9 bytes)\r\n", "abcde",
                  ""},
        TSizeCase{"RestartAnnouncingTheRest", "", Known(9, 4), "", "150 f (5 bytes)\r\n", "abcde",
                  ""},
        TSizeCase{"RestartShortOfBoth", "", Known(10, 4), "", "150 f (10 bytes)\r\n", "abcde",
                  "Transferencia incompleta: recibidos 9 de 10 bytes"},
        TSizeCase{"RestartKnownAndShort", "", Known(10, 4), "", "150 Go\r\n", "abcde",
                  "Transferencia incompleta: recibidos 9 de 10 bytes"},
        TSizeCase{"RestartSizeAsked", SizeOffered, Known(-1, 4), "213 9\r\n", "150 Go\r\n", "abcde",
                  ""},
        // The server ignored "REST" and sent the whole file again, announcing the whole size.
        TSizeCase{"RestartIgnoredWholeAnnounced", "", Known(9, 4), "", "150 f (9 bytes)\r\n",
                  "abcdefghi", "Transferencia incorrecta: recibidos 13 de 9 bytes"},
        // A reply's free text is no size: "97.7 kbytes" is not 7 bytes.
        TSizeCase{"KbytesBesideSize100000",
                  SizeOffered,
                  {},
                  "213 100000\r\n",
                  "150 97.7 kbytes to download\r\n",
                  std::string(100000, 'x'),
                  ""},
        TSizeCase{"KbytesBesideSize123457",
                  SizeOffered,
                  {},
                  "213 123457\r\n",
                  "150 120.6 kbytes to download\r\n",
                  std::string(123457, 'y'),
                  ""},
        TSizeCase{"KbytesAlone", "", {}, "", "150 97.7 kbytes to download\r\n", "abcde", ""},
        TSizeCase{"ExactSizeOutranksTheReply",
                  SizeOffered,
                  {},
                  "213 5\r\n",
                  "150 f (7 bytes)\r\n",
                  "abcde",
                  ""},
        TSizeCase{"ExactSizeOutranksTheReplyWhenShort",
                  SizeOffered,
                  {},
                  "213 6\r\n",
                  "150 f (5 bytes)\r\n",
                  "abcde",
                  "Transferencia incompleta: recibidos 5 de 6 bytes"},
        TSizeCase{"HugeAnnouncedIsNoSize",
                  "",
                  {},
                  "",
                  "150 f (4611686018427387905 bytes)\r\n",
                  "abcde",
                  ""},
        TSizeCase{"HugeKnownIsNoSize", "", Known(INT64_MAX), "", "150 Go\r\n", "abcde", ""},
        TSizeCase{"HugeListedIsNoSize", "", Listed(INT64_MAX), "", "150 Go\r\n", "abcde", ""},
        TSizeCase{"ListedSizeChecked", "", Listed(6), "", "150 Go\r\n", "abcde",
                  "Transferencia incompleta: recibidos 5 de 6 bytes"},
        TSizeCase{"ListedSizeSparesSize", SizeOffered, Listed(5), "", "150 Go\r\n", "abcde", ""}),
    [](const testing::TestParamInfo<TSizeCase>& info) { return info.param.Name; });

TEST_F(EngineTransferOptions, RefusedSizeIsNotAskedAgainThisSession) {
    const auto target = folder.Path / "b.bin";
    Login(SizeOffered);
    server.Expect("SIZE a").Send("502 Not here\r\n");
    server.Expect("PORT").Send("200 ok\r\n").Expect("RETR b").Send("150 Go\r\n");
    server.DataSend("bytes").Send("226 Done\r\n");
    Run([&] {
        EXPECT_EQ(ftp.RemoteSize("a"), -1);
        EXPECT_EQ(ftp.RemoteSize("b"), -1);
        ftp.RetrieveFile("b", target.string());
    });
    EXPECT_EQ(Commands(), (std::vector<std::string>{"SIZE a", "PORT", "RETR b"}));
}

// A resume is checked against an exact size; without one, or from past it, nothing is asked of
// the server but "SIZE", and the local file stays as it was.
TEST_F(EngineTransferOptions, ResumeWithoutAnExactSizeIsRefusedBeforeRest) {
    struct TRow {
        std::string Name;
        std::string Features;
        TTransferOptions Options;
        std::string SizeReply;
    };
    const std::vector<TRow> rows{
        {"NoSizeCommand", "", Known(-1, 4), ""},
        {"SizeUnknown", SizeOffered, Known(-1, 4), "550 No\r\n"},
        {"OnlyAListedSize", "",
         [] {
             TTransferOptions options = Listed(9);
             options.RestartAt = 4;
             return options;
         }(),
         ""},
        {"PartNotShorter", "", Known(4, 4), ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        FakeFtpServer fake;
        TNMFTP engine;
        vesk::test::TEventRecord events;
        AttachToScriptedServer(engine, fake.Port(), 1, events);
        const auto target = folder.Path / "r.bin";
        WriteFile(target, "0123");
        if (!row.Features.empty())
            fake.Features(row.Features);
        fake.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
        if (!row.SizeReply.empty())
            fake.Expect("SIZE r.bin").Send(row.SizeReply);
        fake.Expect("NOOP").Send("200 still here\r\n").Expect("QUIT").Send("221 Bye\r\n");
        fake.Start();
        engine.Connect();
        EXPECT_TRUE(ThrownMessage<ERestartRefused>([&] {
                        engine.RetrieveFile("r.bin", target.string(), row.Options);
                    }).starts_with("No se puede reanudar con seguridad"));
        engine.SendCommand("NOOP");
        engine.Disconnect();
        ASSERT_TRUE(fake.WaitDone());
        EXPECT_EQ(fake.Failure(), "");
        EXPECT_EQ(ReadFile(target), "0123");
    }
}

TEST_F(EngineTransferOptions, DisagreeingSizesMakeOneLogLine) {
    const auto target = folder.Path / "d.bin";
    Login(SizeOffered);
    server.Expect("SIZE d.bin").Send("213 5\r\n").Expect("PORT").Send("200 ok\r\n");
    server.Expect("RETR d.bin").Send("150 d.bin (7 bytes)\r\n").DataSend("abcde");
    server.Send("226 Done\r\n");
    Run([&] { ftp.RetrieveFile("d.bin", target.string()); });
    EXPECT_EQ(std::count_if(record.Status.begin(), record.Status.end(),
                            [](const std::string& line) { return line.starts_with("Tamaños"); }),
              1);
    EXPECT_TRUE(record.HasStatus("Tamaños distintos para d.bin: 7 y 5 bytes; se usa 5"));
}

// On the wire CR LF; here LF. A CR without LF stays, also one that ends a piece of the stream
// while its LF comes in the next, and one that ends the file.
TEST_F(EngineTransferOptions, TextDownloadTurnsCrLfIntoLf) {
    const auto target = folder.Path / "t.txt";
    Login();
    server.Expect("TYPE A").Send("200 ok\r\n").Expect("PORT").Send("200 ok\r\n");
    server.Expect("RETR t.txt").Send("150 Go (99 bytes)\r\n").DataConnect();
    server.DataWrite("one\r\ntwo\rthree\r").Delay(50ms).DataWrite("\nfour\r\r\n\r").DataClose();
    server.Send("226 Done\r\n");
    Run([&] {
        ftp.SetTransferType(1);
        ftp.RetrieveFile("t.txt", target.string());
        EXPECT_EQ(ftp.TransferTotal, 24); // bytes on the wire
    });
    EXPECT_EQ(ReadFile(target), "one\ntwo\rthree\nfour\r\n\r");
}

// A binary download moves its bytes into the file inside the kernel where the file allows it; a
// file opened for appending does not, and its bytes go through a buffer instead. Either way the
// file gets every byte, in order, across several spans.
class EngineDownloadTarget : public EngineTransferOptions,
                             public testing::WithParamInterface<int> {};

TEST_P(EngineDownloadTarget, GetsEveryByteInOrder) {
    const auto target = folder.Path / "f.bin";
    std::string bytes(1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    Login();
    server.Expect("PORT").Send("200 ok\r\n");
    server.Expect("RETR f.bin")
        .Send("150 Go (" + std::to_string(bytes.size()) + " bytes)\r\n")
        .DataConnect();
    server.DataWrite(bytes.substr(0, 300001))
        .Delay(20ms)
        .DataWrite(bytes.substr(300001))
        .DataClose();
    server.Send("226 Done\r\n");
    const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | GetParam(), 0600);
    ASSERT_GE(file, 0);
    Run([&] {
        TTransferOptions options;
        options.LocalFile = file;
        ftp.RetrieveFile("f.bin", target.string(), options);
        EXPECT_EQ(ftp.TransferTotal, static_cast<int64_t>(bytes.size()));
    });
    ::close(file);
    EXPECT_EQ(ReadFile(target), bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, EngineDownloadTarget, testing::Values(O_TRUNC, O_APPEND),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == O_APPEND ? "Appending" : "Plain");
                         });

TEST_F(EngineTransferOptions, TextUploadTurnsLfIntoCrLf) {
    const auto source = folder.Path / "t.txt";
    WriteFile(source, "one\ntwo\r\nthree\rfour\n");
    Login();
    server.Expect("TYPE A").Send("200 ok\r\n").Expect("PORT").Send("200 ok\r\n");
    server.Expect("STOR t.txt").Send("150 Go\r\n").DataReceive().Send("226 Done\r\n");
    Run([&] {
        ftp.SetTransferType(1);
        ftp.StoreFile(source.string(), "t.txt");
    });
    EXPECT_EQ(server.DataReceived(), "one\r\ntwo\r\nthree\rfour\r\n");
}

} // namespace

namespace {

// A file that shrinks while it is sent: the server has taken what was sent and says 226, but
// fewer bytes than the file held at the start went out.
TEST_F(EngineTransferOptions, UploadOfAFileThatShrankFails) {
    const auto source = folder.Path / "big.bin";
    WriteFile(source, vesk::test::RandomBytes(4 << 20));
    Login();
    server.Expect("PORT").Send("200 ok\r\n");
    server.Expect("STOR big.bin").Send("150 Go\r\n").DataReceive().Send("226 Done\r\n");
    ftp.OnPacketSent = [&] { std::filesystem::resize_file(source, 1000); };
    std::string message;
    Run([&] {
        message =
            ThrownMessage<ETransferIncomplete>([&] { ftp.StoreFile(source.string(), "big.bin"); });
    });
    const std::string sent = std::to_string(server.DataReceived().size());
    EXPECT_EQ(message, "Transferencia incompleta: enviados " + sent + " de 4194304 bytes");
    EXPECT_LT(server.DataReceived().size(), std::size_t{4} << 20);
}

} // namespace

// A download's modification time is asked in the same packet as the data port's command: the
// server reads both before it answers either, which a client that waited for the first answer
// would never see (its reply bound ends the wait). A refused, a garbled and a missing answer
// leave the time unknown; the file still comes, and the session stays in step.
TEST_F(EngineTransferOptions, ModifiedTimeAskedWithTheDataPortsCommand) {
    struct TRow {
        const char* Name;
        const char* Features;
        const char* Reply; // to "MDTM"; nullptr: no "MDTM" is to be sent
        bool Known;
    };
    const char* const mdtmOffered = "211-Features:\r\n MDTM\r\n211 End\r\n";
    const TRow rows[] = {
        {"Known", mdtmOffered, "213 20011225103000\r\n", true},
        {"KnownWithFraction", mdtmOffered, "213 20011225103000.250\r\n", true},
        {"Refused", mdtmOffered, "550 No such file\r\n", false},
        {"Garbled", mdtmOffered, "213 yesterday\r\n", false},
        {"OutOfRange", mdtmOffered, "213 20011325103000\r\n", false},
        {"TwoLines", mdtmOffered, "213-Time:\r\n213 20011225103000\r\n", false},
        {"NotOffered", "211 No features\r\n", nullptr, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        FakeFtpServer fake;
        TNMFTP engine;
        vesk::test::TEventRecord events;
        AttachToScriptedServer(engine, fake.Port(), 1, events);
        engine.LineTimeOut = 5000;
        fake.Features(row.Features);
        fake.Send("220 ready\r\n").Expect("USER tester").Send("230 in\r\n");
        if (row.Reply != nullptr)
            fake.Expect("MDTM f.bin").Expect("PORT").Send(row.Reply).Send("200 ok\r\n");
        else
            fake.Expect("PORT").Send("200 ok\r\n");
        fake.Expect("RETR f.bin").Send("150 Go\r\n").DataSend("datos").Send("226 Done\r\n");
        fake.Expect("NOOP").Send("200 still here\r\n");
        fake.Expect("QUIT").Send("221 Bye\r\n").Start();
        const auto target = folder.Path / (std::string(row.Name) + ".bin");
        engine.Connect();
        TTransferOptions options;
        options.AskModified = true;
        engine.RetrieveFile("f.bin", target.string(), options);
        EXPECT_EQ(ReadFile(target), "datos");
        EXPECT_EQ(engine.ModifiedAlong().Asked, row.Reply != nullptr);
        EXPECT_EQ(engine.ModifiedAlong().Known, row.Known);
        EXPECT_EQ(engine.ModifiedAlong().Utc, row.Known ? 1009276200 : -1); // 2001-12-25 10:30
        engine.SendCommand("NOOP");
        EXPECT_EQ(engine.LastReply, "200 still here\r\n");
        engine.Disconnect();
        ASSERT_TRUE(fake.WaitDone());
        EXPECT_EQ(fake.Failure(), "");
    }
}

// A server that closes the session in answer to the date ends the download before "RETR"; the
// next download asks nothing it did not ask for.
TEST_F(EngineTransferOptions, ClosingAnswerToTheModifiedTimeEndsTheDownload) {
    Login("211-Features:\r\n MDTM\r\n211 End\r\n");
    server.Expect("MDTM f.bin").Expect("PORT").Send("421 Going away\r\n").ExpectControlClose();
    server.Start();
    ftp.LineTimeOut = 5000;
    ftp.Connect();
    TTransferOptions options;
    options.AskModified = true;
    EXPECT_THROW(ftp.RetrieveFile("f.bin", (folder.Path / "f.bin").string(), options),
                 std::exception);
    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_FALSE(ftp.ModifiedAlong().Known);
    EXPECT_FALSE(std::filesystem::exists(folder.Path / "f.bin"));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}
