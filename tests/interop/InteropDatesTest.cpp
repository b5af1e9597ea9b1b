// Modification times both ways against every cell, where the server offers them: "MDTM" reads
// the server's time in UTC, "MFMT" sets it. Runs in a zone other than UTC (CMakeLists.txt).

#include "tests/interop/InteropCell.h"

namespace {

constexpr std::time_t Summer2019 = 1'561'982'405; // 01/07/2019 12:26:45 UTC
constexpr std::time_t Winter2020 = 1'579'000'321; // 14/01/2020 11:12:01 UTC

class InteropDates : public vesk::test::TInteropCellTest {};

TEST_P(InteropDates, ServerTimeReadAsUtc) {
    ASSERT_TRUE(ftp.HasFeature("MDTM"));
    WriteServerFile(Folder() / "dated.bin", "dated");
    SetServerModified(Folder() / "dated.bin", Summer2019);

    std::time_t read = 0;
    ASSERT_TRUE(ftp.RemoteModified("dated.bin", read));
    EXPECT_EQ(read, Summer2019);
    EXPECT_FALSE(ftp.RemoteModified("missing.bin", read));
}

// Where "MFMT" is not offered nothing is sent that could change the file.
TEST_P(InteropDates, UploadKeepsItsTimeWhereMfmtIsOffered) {
    WriteServerFile(Folder() / "sent.bin", "sent");
    SetServerModified(Folder() / "sent.bin", Summer2019);

    const bool offered = ftp.HasFeature("MFMT");
    EXPECT_EQ(ftp.SetRemoteModified("sent.bin", Winter2020), offered);

    EXPECT_EQ(ServerModified(Folder() / "sent.bin"), offered ? Winter2020 : Summer2019);
    std::time_t read = 0;
    ASSERT_TRUE(ftp.RemoteModified("sent.bin", read));
    EXPECT_EQ(read, offered ? Winter2020 : Summer2019);
}

// The time asked in the same packet as the data port's command ("PORT", "EPRT", "EPSV" or
// "PASV"), on every server and in every way of opening the data connection: both answers come in
// order, the file comes whole, and a file the server does not have costs the session nothing.
TEST_P(InteropDates, TimeAskedWithTheDownload) {
    ASSERT_TRUE(ftp.HasFeature("MDTM"));
    WriteServerFile(Folder() / "dated.bin", "dated bytes");
    SetServerModified(Folder() / "dated.bin", Summer2019);
    TTransferOptions options;
    options.AskModified = true;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto target = local.Path / ("dated" + std::to_string(round) + ".bin");
        ftp.RetrieveFile("dated.bin", target.string(), options);
        EXPECT_EQ(vesk::test::ReadFile(target), "dated bytes");
        EXPECT_TRUE(ftp.ModifiedAlong().Asked);
        EXPECT_TRUE(ftp.ModifiedAlong().Known);
        EXPECT_EQ(ftp.ModifiedAlong().Utc, Summer2019);
    }

    EXPECT_THROW(ftp.RetrieveFile("missing.bin", (local.Path / "missing.bin").string(), options),
                 FTPException);
    EXPECT_TRUE(ftp.ModifiedAlong().Asked);
    EXPECT_FALSE(ftp.ModifiedAlong().Known);
    std::time_t read = 0;
    ASSERT_TRUE(ftp.RemoteModified("dated.bin", read));
    EXPECT_EQ(read, Summer2019);
}

INSTANTIATE_INTEROP_CELLS(InteropDates);

} // namespace
