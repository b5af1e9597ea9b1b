// A download cancelled in the middle against every cell, then the next commands at once: the
// part kept is a prefix of the file, and the session is in step (each command gets its own
// reply).

#include "tests/interop/InteropCell.h"

using vesk::test::RandomBytes;
using vesk::test::ReadFile;

namespace {

class InteropCancel : public vesk::test::TInteropCellTest {};

TEST_P(InteropCancel, NextTransferInStepAfterACancelledDownload) {
    int reopened = 0;
    ftp.OnConnectionRequired = [&](bool& handled) {
        ++reopened;
        Connect(ftp, record);
        record.Events.clear();
        handled = true;
    };
    const std::string bytes = RandomBytes(16 * 1024 * 1024, 3);
    WriteServerFile(Folder() / "large.bin", bytes);
    WriteServerFile(Folder() / "small.txt", "small");
    ftp.OnPacketRecvd = [&] { ftp.AbortTransfer(); };

    EXPECT_THROW(ftp.RetrieveFile("large.bin", (local.Path / "large.bin").string()), EAbortError);
    const std::string part = ReadFile(local.Path / "large.bin");
    EXPECT_LT(part.size(), bytes.size());
    EXPECT_TRUE(part == bytes.substr(0, part.size()));

    ftp.OnPacketRecvd = nullptr;
    record.Events.clear();
    EXPECT_TRUE(ftp.CurrentRemoteDir().ends_with("/" + Folder().filename().string()));
    ftp.RetrieveFile("small.txt", (local.Path / "small.txt").string());
    EXPECT_EQ(ReadFile(local.Path / "small.txt"), "small");
    EXPECT_EQ(record.Events,
              (std::vector<std::string>{"Success 15", "Start", "Stop", "Success 8"}));
    // Kept in step where the server answers in time; closed and reopened only where it may not.
    const bool late =
        vesk::test::TraitsOf(Server().Server).AnswersTlsCancelLate && Server().Security != "plain";
    EXPECT_LE(reopened, late ? 1 : 0);
}

INSTANTIATE_INTEROP_CELLS(InteropCancel);

} // namespace
