// Resuming against every cell: a transfer cut in the middle goes on from where the target ends
// and the target is whole, byte for byte; then text line ends, which "TYPE A" carries as CR LF.

#include "tests/interop/InteropCell.h"

namespace fs = std::filesystem;
using vesk::test::RandomBytes;
using vesk::test::ReadFile;

namespace {

class InteropResume : public vesk::test::TInteropCellTest {};

TEST_P(InteropResume, UploadGoesOnFromTheServersPart) {
    const std::string bytes = RandomBytes(700'001, 11);
    const int64_t offset = 300'007;
    vesk::test::WriteFile(local.Path / "up.bin", bytes);
    WriteServerFile(Folder() / "up.bin", bytes.substr(0, offset));
    TTransferOptions options;
    options.RestartAt = offset;

    ftp.StoreFile((local.Path / "up.bin").string(), "up.bin", options);

    EXPECT_TRUE(record.HasStatus("REST 300007") || record.HasStatus("APPE up.bin"));
    EXPECT_TRUE(ReadFile(Folder() / "up.bin") == bytes);
}

TEST_P(InteropResume, DownloadGoesOnFromTheLocalPart) {
    const std::string bytes = RandomBytes(700'001, 12);
    const int64_t offset = 300'007;
    WriteServerFile(Folder() / "down.bin", bytes);
    vesk::test::WriteFile(local.Path / "down.bin",
                          bytes.substr(0, offset) + "tail past the offset");
    TTransferOptions options;
    options.RestartAt = offset;

    ftp.RetrieveFile("down.bin", (local.Path / "down.bin").string(), options);

    EXPECT_TRUE(record.HasStatus("REST 300007"));
    EXPECT_TRUE(ReadFile(local.Path / "down.bin") == bytes);
}

// LF and CR LF files come back with LF; a CR without LF stays where the server keeps it. On the
// server's disk a server that converts "TYPE A" keeps LF, one that does not keeps what the wire
// carried.
TEST_P(InteropResume, TextLineEndsRoundTrip) {
    struct TRow {
        const char* Name;
        std::string Local;
        std::string Back; // also on a converting server's disk
        std::string Wire; // on the disk of a server that does not convert
    };
    const TRow rows[] = {
        {"LineFeeds", "one\ntwo\n", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"CrLf", "one\r\ntwo\r\n", "one\ntwo\n", "one\r\ntwo\r\n"},
        {"LoneCr", "a\rb\nc\r\rd", "a\rb\nc\r\rd", "a\rb\r\nc\r\rd"},
    };
    const vesk::test::TServerTraits traits = vesk::test::TraitsOf(Server().Server);
    ftp.SetTransferType(1);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string name = std::string(row.Name) + ".txt";
        vesk::test::WriteFile(local.Path / name, row.Local);
        ftp.StoreFile((local.Path / name).string(), name);
        std::string back = row.Back;
        if (traits.DropsTextCr)
            std::erase(back, '\r');
        EXPECT_EQ(ReadFile(Folder() / name), traits.ConvertsTextType ? back : row.Wire);
        ftp.RetrieveFile(name, (local.Path / ("back-" + name)).string());
        EXPECT_EQ(ReadFile(local.Path / ("back-" + name)), back);
    }
}

INSTANTIATE_INTEROP_CELLS(InteropResume);

} // namespace
