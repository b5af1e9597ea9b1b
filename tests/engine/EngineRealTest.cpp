// The engine against a real FTP server (pyftpdlib): commands, listings and transfers.

#include "tests/engine/EngineHarness.h"
#include "tests/support/PyFtpServer.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::ReadFile;
using vesk::test::WriteFile;

namespace {

// Drives the engine through folder commands, listings and whole or aborted transfers, and checks
// each result twice: in what the client reports and in what lies on the server's disk. Every test
// gets a fresh server, client and local folder, logged in and set to binary by SetUp. Files are
// placed straight into the server's home folder, so the expected bytes, sizes and dates are known
// without going through FTP. Event handlers run during the transfer call itself, which lets the
// tests abort or count from inside it.
class EngineReal : public testing::Test {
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

    void TearDown() override { ftp.Disconnect(); }

    PyFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder local;
};

TEST_F(EngineReal, FolderAndFileCommands) {
    WriteFile(server.Home() / "old.txt", "text");

    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    ftp.MakeRemoteDir("sub");
    ftp.ChangeRemoteDir("sub");
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/sub");
    // Back to the root, so that the relative names below are resolved there and "sub" is not
    // renamed while it is the current folder.
    ftp.ChangeRemoteDir("..");
    ftp.RenameRemote("sub", "renamed");
    ftp.RenameRemote("old.txt", "new.txt");
    ftp.DeleteRemote("new.txt");
    EXPECT_TRUE(fs::is_directory(server.Home() / "renamed"));
    ftp.RemoveRemoteDir("renamed");

    // Both entries were made and removed again, so anything left over means a command acted on the
    // wrong name.
    EXPECT_TRUE(fs::is_empty(server.Home()));
    EXPECT_THROW(ftp.DeleteRemote("missing.txt"), FTPException);
    // A refused command throws, but its code stays readable afterwards.
    EXPECT_EQ(ftp.ReplyNumber, 550);
    EXPECT_THROW(ftp.ChangeRemoteDir("missing"), FTPException);
}

TEST_F(EngineReal, ListingIsParsedIntoTheModel) {
    // The contents set the sizes looked for below: "12345" gives 5 and "xy" gives 2. The third
    // name has a blank, which a parser splitting at blanks could cut short.
    WriteFile(server.Home() / "alpha.txt", "12345");
    fs::create_directory(server.Home() / "docs");
    WriteFile(server.Home() / "with blank.bin", "xy");

    // Forces the plain "LIST" format, which the client has to take apart as text; the server would
    // otherwise be asked for a machine listing.
    ftp.MachineListings = false;
    ftp.ListRemote();

    ASSERT_NE(ftp.DirectoryList, nullptr);
    EXPECT_EQ(ftp.Vendor, NMOS_UNIX);
    const auto& list = *ftp.DirectoryList;
    ASSERT_EQ(list.Names.size(), 3u);
    ASSERT_EQ(list.Attributes.size(), 3u);
    // The names, attributes, sizes and dates are parallel arrays: one index means the same entry
    // in each of them.
    for (std::size_t i = 0; i < list.Names.size(); ++i) {
        SCOPED_TRACE(list.Names[i]);
        if (list.Names[i] == "docs") {
            EXPECT_TRUE(list.Attributes[i].starts_with("d"));
        } else {
            EXPECT_TRUE(list.Attributes[i].starts_with("-"));
            EXPECT_EQ(list.Sizes[i], list.Names[i] == "alpha.txt" ? "5" : "2");
        }
        EXPECT_FALSE(list.Dates[i].empty());
    }
    // The listing travels over a data connection too, so its bytes count as a transfer.
    EXPECT_GT(ftp.TransferTotal, 0);
}

// The server offers "MLST": the same folder listed both ways gives the same names, and the
// machine listing the exact size, UTC time and type of each.
TEST_F(EngineReal, MachineListingGivesExactFacts) {
    const std::time_t christmas2001 = 1009195200; // 24/12/2001 12:00:00 UTC
    // Names a careless parser would spoil: a leading blank, the ";" and "=" that separate machine
    // facts, and two blanks in a row.
    const std::string names[] = {"alpha.txt", " lead", "semi;colon=x.txt", "two  blanks"};
    for (const std::string& name : names) {
        // Each file holds its own name, so its size is the name's length: 9 for "alpha.txt", 5 for
        // " lead".
        WriteFile(server.Home() / name, name);
        // The first entry is the access time and the second the modification time. The 7 seconds
        // between them show which one was read, and that the seconds are kept.
        const timespec times[2] = {{christmas2001, 0}, {christmas2001 + 7, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (server.Home() / name).c_str(), times, 0), 0);
    }
    fs::create_directory(server.Home() / "docs");
    ASSERT_TRUE(ftp.HasFeature("MLST"));

    for (const bool machine : {false, true}) {
        SCOPED_TRACE(machine ? "MLSD" : "LIST");
        ftp.MachineListings = machine;
        // Emptied for each round, or the "LIST" line of the first could still be there in the
        // second.
        record.Status.clear();
        ftp.ListRemote();
        EXPECT_TRUE(record.HasStatus(machine ? "MLSD" : "LIST"));
        ASSERT_NE(ftp.DirectoryList, nullptr);
        const auto& list = *ftp.DirectoryList;
        // Four files and the folder "docs"; entries for the folder itself or its parent must not
        // be counted.
        ASSERT_EQ(list.Facts.size(), 5u);
        for (std::size_t i = 0; i < list.Names.size(); ++i) {
            SCOPED_TRACE(list.Names[i]);
            const TFTPEntryFacts& facts = list.Facts[i];
            if (list.Names[i] == "docs") {
                EXPECT_EQ(facts.Type, TFTPEntryType::Folder);
                continue;
            }
            EXPECT_NE(std::find(std::begin(names), std::end(names), list.Names[i]),
                      std::end(names));
            EXPECT_EQ(facts.Type, TFTPEntryType::File);
            EXPECT_EQ(facts.Size, static_cast<int64_t>(list.Names[i].size()));
            // Only the machine listing claims an exact time; the date in a plain listing has no
            // seconds or time zone to build one from.
            EXPECT_EQ(facts.HasModified, machine);
            if (machine) {
                EXPECT_EQ(facts.ModifiedUtc, christmas2001 + 7);
            }
            // The text column reads the same whichever listing it came from.
            EXPECT_EQ(list.Dates[i], "Dec 24 2001");
        }
        EXPECT_EQ(list.Skipped, 0);
    }
}

TEST_F(EngineReal, FilesRoundTripByteForByte) {
    // 5 MiB take many pieces, while the empty file checks that a transfer without any data still
    // completes.
    const std::vector<std::pair<std::string, std::string>> files{
        {"random.bin", vesk::test::RandomBytes(5 * 1024 * 1024)},
        {"empty.bin", ""},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path upload = local.Path / name;
        const fs::path download = local.Path / ("back-" + name);
        WriteFile(upload, bytes);
        // Starts the record afresh for each file, as the packet counts and the events are compared
        // per file.
        record = {};
        record.Attach(ftp);

        ftp.StoreFile(upload.string());
        EXPECT_EQ(ftp.TransferTotal, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(ReadFile(server.Home() / name), bytes);
        // Compares two conditions: the empty file must cause no packet event and the other at
        // least one.
        EXPECT_EQ(record.PacketsSent == 0, bytes.empty());

        ftp.RetrieveFile(name, download.string());
        EXPECT_EQ(ReadFile(download), bytes);
        EXPECT_EQ(ftp.TransferTotal, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(record.PacketsRecvd == 0, bytes.empty());
        // The empty file must give the same sequence as the large one, with "Stop" and its success
        // event.
        EXPECT_EQ(record.Events, (std::vector<std::string>{"Start", "Stop", "Success 9", "Start",
                                                           "Stop", "Success 8"}));
    }
}

TEST_F(EngineReal, AbortedDownloadKeepsItsPartAndTheSessionGoesOn) {
    const std::string bytes = vesk::test::RandomBytes(32 * 1024 * 1024, 3);
    WriteFile(server.Home() / "large.bin", bytes);
    const fs::path download = local.Path / "large.bin";
    ftp.OnPacketRecvd = [&] { ftp.AbortTransfer(); };

    EXPECT_THROW(ftp.RetrieveFile("large.bin", download.string()), EAbortError);

    const std::string part = ReadFile(download);
    // The abort comes from a packet event, so at least one piece had arrived, and it must be kept
    // in the file.
    EXPECT_FALSE(part.empty());
    EXPECT_LT(part.size(), bytes.size());
    EXPECT_EQ(part, bytes.substr(0, part.size()));
    // The server's word on the broken transfer has been read: the next command, sent at once,
    // gets its own reply.
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
}

// The progress dialog sees one event per piece of at most 16383 bytes, the count growing each
// time, in both directions.
TEST_F(EngineReal, ProgressComesOncePerPieceOfAtMost16383Bytes) {
    // 3145735 bytes, which is 192 full pieces of 16383 and 199 bytes more, so the last piece is a
    // short one.
    const std::string bytes = vesk::test::RandomBytes(3 * 1024 * 1024 + 7, 5);
    const fs::path upload = local.Path / "pieces.bin";
    const fs::path download = local.Path / "back-pieces.bin";
    WriteFile(upload, bytes);
    std::vector<int64_t> sent;
    std::vector<int64_t> received;
    ftp.OnPacketSent = [&] { sent.push_back(ftp.BytesSentCount()); };
    ftp.OnPacketRecvd = [&] { received.push_back(ftp.BytesReceivedCount()); };

    ftp.StoreFile(upload.string());
    ftp.RetrieveFile("pieces.bin", download.string());

    EXPECT_EQ(ReadFile(download), bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (const auto& [name, counts] : {std::pair{"sent", sent}, std::pair{"received", received}}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), size);
        // Rounds the division up: 3145735 bytes need at least 193 events. More are allowed, since
        // a piece may be smaller than the limit.
        EXPECT_GE(static_cast<int64_t>(counts.size()), (size + 16382) / 16383);
        // A download counts what was already waiting with its first piece.
        for (std::size_t i = 1; i < counts.size(); ++i) {
            EXPECT_GT(counts[i], counts[i - 1]);
            EXPECT_LE(counts[i] - counts[i - 1], 16383) << "at event " << i;
        }
    }
    // The exception for a first piece holds for downloads only; an upload keeps to the limit from
    // its first event on.
    EXPECT_LE(sent.front(), 16383);
}

TEST_F(EngineReal, AbortedUploadStopsItsProgressAndTheSessionGoesOn) {
    const fs::path upload = local.Path / "large-up.bin";
    WriteFile(upload, vesk::test::RandomBytes(32 * 1024 * 1024, 4));
    int events = 0;
    ftp.OnPacketSent = [&] {
        // Aborts at the third piece, so the upload is under way but far from its end.
        if (++events == 3)
            ftp.AbortTransfer();
    };
    record.Events.clear();

    EXPECT_THROW(ftp.StoreFile(upload.string()), EAbortError);

    // No progress may be reported after the abort, not even for data already handed over.
    EXPECT_EQ(events, 3);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    // An aborted upload reports neither "Stop" nor "Success 9"; the exception is what tells the
    // caller.
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Start"}));
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
}

} // namespace
