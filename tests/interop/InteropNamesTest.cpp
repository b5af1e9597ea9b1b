// Names with blanks, UTF-8 and Latin-1 bytes against every cell: stored under exactly the bytes
// sent, listed back as those bytes, and fetched again by the listed name.

#include "tests/interop/InteropCell.h"

namespace fs = std::filesystem;
using vesk::test::ReadFile;

namespace {

struct TName {
    const char* Label;
    std::string Bytes;
    bool Latin1;
    bool LeadingBlank;
};

const TName Names[] = {
    {"blank", "with blank.txt", false, false},
    {"two blanks", "two  blanks.txt", false, false},
    {"leading blank", " leading.txt", false, true},
    {"UTF-8",
     "a\xc3\xb1o \xc3\xb1"
     "and\xc3\xba \xe2\x82\xac.txt",
     false, false},
    {"Latin-1", "caf\xe9 cr\xe8me.txt", true, false},
};

class InteropNames : public vesk::test::TInteropCellTest {};

// Each file holds its own name as content, so a name mangled anywhere on the way shows up as a
// wrong or missing file.
TEST_P(InteropNames, StoredListedAndFetchedAsTheirBytes) {
    const vesk::test::TServerTraits traits = vesk::test::TraitsOf(Server().Server);
    std::vector<std::string> expected;
    for (const TName& name : Names) {
        SCOPED_TRACE(name.Label);
        // A skipped name stays out of expected as well, so the exact comparison with the listing
        // still holds on servers that alter such bytes.
        if ((name.Latin1 && !traits.KeepsLatin1Names) ||
            (name.LeadingBlank && !traits.KeepsLeadingBlank))
            continue;
        // The local file gets a plain numbered name, so the odd bytes matter only on the remote
        // side.
        const fs::path source = local.Path / ("source-" + std::to_string(expected.size()));
        vesk::test::WriteFile(source, name.Bytes);
        ftp.StoreFile(source.string(), name.Bytes);
        EXPECT_EQ(ReadFile(Folder() / name.Bytes), name.Bytes);
        expected.push_back(name.Bytes);
    }

    ftp.ListRemote();
    ASSERT_NE(ftp.DirectoryList, nullptr);
    std::vector<std::string> listed = ftp.DirectoryList->Names;
    // The listing's order is the server's own, so both sides are sorted before they are compared.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // Goes by the names as listed, not by the table, so the bytes that came out of the listing are
    // the ones sent back.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i]);
        const fs::path back = local.Path / ("back-" + std::to_string(i));
        ftp.RetrieveFile(listed[i], back.string());
        EXPECT_EQ(ReadFile(back), listed[i]);
    }
}

INSTANTIATE_INTEROP_CELLS(InteropNames);

} // namespace
