// Files both ways against every cell, byte for byte, at sizes around the engine's 16383-byte
// pieces and the servers' buffers: what the server's disk holds after an upload and what the
// local file holds after a download.

#include "tests/interop/InteropCell.h"

namespace fs = std::filesystem;
using vesk::test::RandomBytes;
using vesk::test::ReadFile;

namespace {

constexpr std::size_t Sizes[] = {0, 1, 4095, 100'000, 123'457, 1'048'577, 3'145'735};

std::string NameOf(std::size_t size) {
    return "size-" + std::to_string(size) + ".bin";
}

class InteropTransfer : public vesk::test::TInteropCellTest {};

TEST_P(InteropTransfer, UploadsArriveWhole) {
    for (const std::size_t size : Sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        vesk::test::WriteFile(local.Path / NameOf(size), bytes);

        ftp.StoreFile((local.Path / NameOf(size)).string(), NameOf(size));

        EXPECT_EQ(ftp.TransferTotal, static_cast<int64_t>(size));
        EXPECT_TRUE(ReadFile(Folder() / NameOf(size)) == bytes);
    }
}

TEST_P(InteropTransfer, DownloadsArriveWhole) {
    for (const std::size_t size : Sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) + 1);
        WriteServerFile(Folder() / NameOf(size), bytes);

        ftp.RetrieveFile(NameOf(size), (local.Path / NameOf(size)).string());

        EXPECT_EQ(ftp.TransferTotal, static_cast<int64_t>(size));
        EXPECT_TRUE(ReadFile(local.Path / NameOf(size)) == bytes);
    }
}

INSTANTIATE_INTEROP_CELLS(InteropTransfer);

} // namespace
