// Listings against every cell: "LIST" always, "MLSD" where the server offers "MLST", with the
// exact size of each file, folders told from files, and (MLSD) the exact UTC time. This suite
// also runs in a zone other than UTC, where a time read as local time is off by hours.

#include "tests/interop/InteropCell.h"

namespace fs = std::filesystem;

namespace {

constexpr std::time_t Christmas2001 = 1009195200; // 24/12/2001 12:00:00 UTC

class InteropListing : public vesk::test::TInteropCellTest {};

TEST_P(InteropListing, ExactSizesBothWays) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty.bin", 0}, {"one.bin", 1}, {"odd.bin", 123'457}, {"large.bin", 3'145'735}};
    for (const auto& [name, size] : files) {
        WriteServerFile(Folder() / name, std::string(size, 'x'));
        SetServerModified(Folder() / name, Christmas2001 + static_cast<std::time_t>(size));
    }
    fs::create_directory(Folder() / "docs");
    OwnAsServer(Folder() / "docs");

    for (const bool machine : {false, true}) {
        SCOPED_TRACE(machine ? "MLSD" : "LIST");
        if (machine && !ftp.HasFeature("MLST"))
            continue;
        ftp.MachineListings = machine;
        ftp.ListRemote();

        ASSERT_NE(ftp.DirectoryList, nullptr);
        const TFTPDirectoryList& list = *ftp.DirectoryList;
        EXPECT_EQ(list.Skipped, 0);
        ASSERT_EQ(list.Names.size(), files.size() + 1);
        for (std::size_t i = 0; i < list.Names.size(); ++i) {
            SCOPED_TRACE(list.Names[i]);
            const bool folder = list.Names[i] == "docs";
            EXPECT_EQ(list.Facts[i].Type, folder ? TFTPEntryType::Folder : TFTPEntryType::File);
            EXPECT_EQ(list.Attributes[i].starts_with("d"), folder);
            if (folder)
                continue;
            const auto file = std::find_if(files.begin(), files.end(),
                                           [&](const auto& f) { return f.first == list.Names[i]; });
            ASSERT_NE(file, files.end());
            EXPECT_EQ(list.Sizes[i], std::to_string(file->second));
            EXPECT_EQ(list.Facts[i].Size, static_cast<int64_t>(file->second));
            EXPECT_EQ(list.Facts[i].HasModified, machine);
            if (machine) {
                EXPECT_EQ(list.Facts[i].ModifiedUtc,
                          Christmas2001 + static_cast<std::time_t>(file->second));
            }
        }
    }
}

INSTANTIATE_INTEROP_CELLS(InteropListing);

} // namespace
