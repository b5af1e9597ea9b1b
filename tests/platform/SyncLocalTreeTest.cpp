// The local side of a sync read from a real folder that holds what a hostile folder would:
// links in and out, a pipe, a name with a line break, a folder nested past the bound.

#include "platform/SyncLocalTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "vesk-sync-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        Path = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    // remove_all deletes links without following them, so a link to another test folder is
    // harmless here.
    ~TTempFolder() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    fs::path Path;
};

void Write(const fs::path& path, const std::string& text, std::time_t modified = 1'700'000'000) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement. The times must be set after
    // that, or the late flush would replace them with the current time.
    std::ofstream(path, std::ios::binary) << text;
    const timeval times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Keyed by path, so a path skipped twice would count once in the size check.
std::map<std::string, std::string> SkippedOf(const TSyncTree& tree) {
    std::map<std::string, std::string> skipped;
    for (const TSyncSkipped& entry : tree.Skipped)
        skipped[entry.Path] = entry.Reason;
    return skipped;
}

// The pointers lead into tree.Entries: the tree must outlive the map, and adding entries can leave
// them dangling.
std::map<std::string, const TSyncEntry*> EntriesOf(const TSyncTree& tree) {
    std::map<std::string, const TSyncEntry*> entries;
    for (const TSyncEntry& entry : tree.Entries)
        entries[entry.Path] = &entry;
    return entries;
}

TEST(SyncLocalTreeTest, WalksFilesAndFoldersAndSkipsWhatItMustNotFollow) {
    TTempFolder root, outside;
    Write(root.Path / "a.txt", "hola");
    Write(root.Path / ".htaccess", "x");
    Write(root.Path / "sub" / "b.bin", "123456", 1'700'000'100);
    Write(root.Path / ".svn" / "entries", "x");
    Write(outside.Path / "secret", "x");
    // One link leads out of the root and the next stays inside it; both must be skipped for being
    // links, wherever they point.
    fs::create_symlink(outside.Path, root.Path / "out");
    fs::create_symlink(root.Path / "a.txt", root.Path / "sub" / "link.txt");
    // Opening a pipe for reading can block until somebody writes to it, so the walk has to
    // recognise it by its kind.
    ASSERT_EQ(::mkfifo((root.Path / "pipe").c_str(), 0600), 0);
    Write(root.Path / "line\nbreak", "x");
    Write(root.Path / "\x1b[31mred", "x");
    Write(root.Path / SyncRecordName("u@h:21/w"), "record");
    std::string deep = "d";
    // Starts with one name and adds SyncMaxDepth - 1 more, so the path has exactly SyncMaxDepth
    // components. With the 64 levels of the expected message, that is 64 names.
    for (int level = 1; level < SyncMaxDepth; ++level)
        deep += "/d";
    fs::create_directories(root.Path / deep);

    const TSyncTree tree = ReadLocalTree(root.Path.string());
    const auto entries = EntriesOf(tree);
    // Asserted first because at() throws for a missing key.
    ASSERT_TRUE(entries.count("a.txt"));
    EXPECT_EQ(entries.at("a.txt")->Size, 4);
    EXPECT_EQ(entries.at("a.txt")->ModifiedUtc, 1'700'000'000);
    EXPECT_TRUE(entries.count(".htaccess"));
    ASSERT_TRUE(entries.count("sub"));
    EXPECT_EQ(entries.at("sub")->Kind, TSyncEntryKind::Folder);
    ASSERT_TRUE(entries.count("sub/b.bin"));
    EXPECT_EQ(entries.at("sub/b.bin")->ModifiedUtc, 1'700'000'100);
    // Cutting the last "/d" gives the parent, the deepest folder still listed; the one below it is
    // skipped with a reason.
    EXPECT_TRUE(entries.count(deep.substr(0, deep.size() - 2)));
    EXPECT_FALSE(entries.count(deep));
    // The record file is in neither list: it is no entry here, and the count of seven skipped
    // paths below leaves no room for it.
    EXPECT_FALSE(entries.count(SyncRecordName("u@h:21/w")));
    for (const auto& [path, entry] : entries)
        EXPECT_EQ(path.find("secret"), std::string::npos) << path;

    const auto skipped = SkippedOf(tree);
    EXPECT_EQ(skipped.at("out"), "enlace simbólico");
    EXPECT_EQ(skipped.at("sub/link.txt"), "enlace simbólico");
    EXPECT_EQ(skipped.at("pipe"), "no es un archivo ni una carpeta");
    EXPECT_EQ(skipped.at("line\nbreak"), "nombre con salto de línea");
    // Only folders are skipped for a leading dot; the file .htaccess is an ordinary entry above.
    EXPECT_EQ(skipped.at(".svn"), "carpeta cuyo nombre empieza por punto");
    EXPECT_EQ(skipped.at(deep), "pasa el límite de 64 niveles");
    EXPECT_EQ(skipped.at("\x1b[31mred"), "nombre con caracteres de control");
    EXPECT_EQ(skipped.size(), 7u);
}

TEST(SyncLocalTreeTest, ChecksumsOfEachKindAndNoneThroughALink) {
    TTempFolder root, outside;
    Write(root.Path / "abc", "abc");
    Write(root.Path / "digits", "123456789");
    Write(outside.Path / "abc", "abc");
    fs::create_directory(root.Path / "real");
    // The folder behind the link holds a real file abc, so reading through the link would succeed
    // and give the checksum of "abc" instead of none.
    fs::create_symlink(outside.Path, root.Path / "via");
    TSyncTree tree = ReadLocalTree(root.Path.string());
    // A tree patched to name a file behind a link: the sum must still not read through it.
    tree.Entries.push_back({"via/abc", TSyncEntryKind::File, 3, std::nullopt, 1, ""});
    const std::vector<std::string> paths = {"abc", "digits", "via/abc"};
    struct TRow {
        TChecksumKind Kind;
        const char* Abc;
        const char* Digits;
    };
    for (const TRow& row :
         {TRow{TChecksumKind::Sha256,
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
               "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
          TRow{TChecksumKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d",
               "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
          TRow{TChecksumKind::Md5, "900150983cd24fb0d6963f7d28e17f72",
               "25f9e794323b453885f5181f1b624d0b"},
          TRow{TChecksumKind::Crc32, "352441c2", "cbf43926"}}) {
        SCOPED_TRACE(ChecksumKindName(row.Kind));
        // The same tree serves every kind, so each round must also replace the checksums that the
        // round before left in it.
        AddLocalChecksums(root.Path.string(), row.Kind, paths, tree);
        const auto entries = EntriesOf(tree);
        EXPECT_EQ(entries.at("abc")->Checksum, row.Abc);
        EXPECT_EQ(entries.at("digits")->Checksum, row.Digits);
        EXPECT_EQ(entries.at("via/abc")->Checksum, "");
    }
}

TEST(SyncLocalTreeTest, RecordFileRoundTripsAndKeysAreApart) {
    TTempFolder root;
    TSyncRecord record;
    record.Entries = {{"a", 1, 2, 3, 4}};
    WriteSyncRecordFile(root.Path.string(), "u@h:21/w", record);
    EXPECT_EQ(ReadSyncRecordFile(root.Path.string(), "u@h:21/w").Entries.size(), 1u);
    // A record is found only under its own key; another key reads as an empty record, not as an
    // error.
    EXPECT_TRUE(ReadSyncRecordFile(root.Path.string(), "u@h:21/other").Entries.empty());
    EXPECT_TRUE(IsSyncRecordName(SyncRecordName("u@h:21/other")));
    EXPECT_NE(SyncRecordName("u@h:21/w"), SyncRecordName("u@h:21/other"));
    // A record planted as a link is not read through, and writing replaces the link itself.
    TTempFolder outside;
    // The planted text is a valid record with one entry, so an empty result below can only mean
    // that the link was not followed.
    Write(outside.Path / "planted", SyncRecordText(record));
    const fs::path name = root.Path / SyncRecordName("u@h:21/x");
    fs::create_symlink(outside.Path / "planted", name);
    EXPECT_TRUE(ReadSyncRecordFile(root.Path.string(), "u@h:21/x").Entries.empty());
    // Writes an empty record, which differs from the planted one. Had the write gone through the
    // link, the outside file would no longer hold the original text.
    WriteSyncRecordFile(root.Path.string(), "u@h:21/x", TSyncRecord{});
    EXPECT_FALSE(fs::is_symlink(name));
    std::ifstream planted(outside.Path / "planted");
    std::string text((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, SyncRecordText(record));
}

} // namespace
