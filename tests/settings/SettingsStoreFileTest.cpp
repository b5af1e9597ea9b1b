/*
 * Drives the settings store, and the registry file class, against real files on disk: damaged
 * ones, foreign encodings, failing writes, two writers at once and links. The usual path is to
 * prepare the file, open a key, write a value and then look at the result through a fresh store or
 * as raw text, so that nothing is judged from memory alone. Reading leaves a damaged file
 * untouched; the first write keeps the original aside and replaces the file with a whole one. A
 * write that cannot be finished must raise an error naming the value and leave the old text in
 * place. Damage and link cases are tables run through one test body each.
 */
#include "tests/settings/SettingsStoreTestSupport.h"

#include "platform/RegistryFile.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {
namespace {

using Names = std::vector<std::string>;

// Copies come in directory order, which is unspecified, so callers should compare the list only
// when they expect at most one entry.
std::vector<fs::path> KeptCopies(const fs::path& file) {
    std::vector<fs::path> kept;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // settings.reg.broken-1 counts, while settings.reg.lock does not.
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind(file.filename().string() + ".broken-", 0) == 0)
            kept.push_back(entry.path());
    return kept;
}

struct DamageCase {
    // Also becomes the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* Label;
    std::string Text;
    friend void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.Label; }
};

class DamagedFileTest : public SettingsFileTest,
                        public ::testing::WithParamInterface<DamageCase> {};

// Every row keeps Config\Left = 5 readable and spoils something else.
TEST_P(DamagedFileTest, ReadsWhatItCanAndKeepsTheOriginalBeforeTheFirstWrite) {
    const std::string original = GetParam().Text;
    WriteText(File, original);
    std::vector<std::string> told;
    TSettingsStore::SetDamagedFileNotifier(
        [&told](const std::string& kept) { told.push_back(kept); });

    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", false));
    EXPECT_EQ(store.ReadInteger("Left"), 5);
    EXPECT_EQ(ReadText(File), original) << "reading changes nothing";
    // The notice belongs to the write that makes the copy. A program that only reads neither
    // copies nor reports anything.
    EXPECT_TRUE(told.empty());

    store.WriteInteger("Top", 9);
    ASSERT_EQ(told.size(), 1u);
    // Checks two things at once: there is exactly one copy, and the notifier was given its full
    // path.
    ASSERT_EQ(KeptCopies(File), std::vector<fs::path>{fs::path(told[0])});
    EXPECT_EQ(ReadText(told[0]), original);
    // The copy holds the same settings as the original, so it must be just as closed to other
    // users.
    EXPECT_EQ(ModeOf(told[0]), 0600u);

    // The same store writes again, now over the text it produced itself. Were that text still
    // taken for damaged, each save would leave one more copy.
    store.WriteInteger("Width", 300);
    EXPECT_EQ(told.size(), 1u) << "the rewritten file is whole again";
    TSettingsStore reader(File);
    ASSERT_TRUE(reader.OpenKey(std::string(Root) + "\\Config", false));
    EXPECT_EQ(reader.ReadInteger("Left"), 5);
    EXPECT_EQ(reader.ReadInteger("Top"), 9);
    EXPECT_EQ(reader.ReadInteger("Width"), 300);
}

// Ends in a newline, so whatever a row appends begins on a line of its own and cannot spoil Left.
const std::string GoodPart = "[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Config]\n"
                             "\"Left\"=dword:00000005\n";

// Each row spoils one thing: the end of the file, the middle, the header, a key line or the hive.
// TruncatedLastLine stops after four of the eight dword digits, and TruncatedBinary stops inside a
// byte after a continued line. BinaryJunk passes its length because the bytes contain zeros, which
// would end a plain C string early; the 15 includes the literal's closing zero. Its literal is
// split after \x7f because the E that follows is a hex digit and would be read as part of the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(
        DamageCase{"TruncatedLastLine", "REGEDIT4\n\n" + GoodPart + "\"Height\"=dword:0000"},
        DamageCase{"TruncatedBinary", "REGEDIT4\n\n" + GoodPart + "\"Blob\"=hex:01,02,\\\n  0"},
        DamageCase{"BinaryJunk", "REGEDIT4\n\n" + GoodPart +
                                     std::string("\x7f"
                                                 "ELF\x02\x01\x00\x00\xff\xfe\n\x01\x02\x03",
                                                 15) +
                                     "\n\"Top\"=dword:00000001\n"},
        DamageCase{"WrongHeader", "REGEDIT9\n\n" + GoodPart}, DamageCase{"NoHeader", GoodPart},
        DamageCase{"BrokenKeyLine", "REGEDIT4\n\n" + GoodPart +
                                        "[HKEY_CURRENT_USER\\Software\\VESK So\n\"Host\"=\"x\"\n"},
        DamageCase{"ForeignHive",
                   "REGEDIT4\n\n" + GoodPart + "[HKEY_LOCAL_MACHINE\\Software]\n\"Host\"=\"x\"\n"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(SettingsFileTest, WithoutNotifierTheKeptFileIsNamedOnStandardError) {
    WriteText(File, "REGEDIT4\n\n" + GoodPart + "garbage\n");
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", false));
    ::testing::internal::CaptureStderr();
    // Capturing starts after the open, so the text caught here comes from the write alone.
    store.WriteInteger("Top", 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    auto kept = KeptCopies(File);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(err.find(kept[0].string()), std::string::npos) << err;
    // One newline means one message on one line, however long the path in it is.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// An empty file and one of blank lines have no header either, yet they hold nothing that could be
// lost, so they count as whole. The third text shows that the newer header and CRLF line ends are
// no damage.
TEST_F(SettingsFileTest, WholeFilesAreNeverKeptAside) {
    for (const std::string& text : {std::string(), std::string("\n\n"),
                                    "Windows Registry Editor Version 5.00\r\n\r\n" + GoodPart}) {
        WriteText(File, text);
        TSettingsStore store(File);
        // Creates the key when missing, since the first two texts do not contain it.
        ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", true));
        store.WriteInteger("Top", 1);
        EXPECT_TRUE(KeptCopies(File).empty());
    }
}

TEST_F(SettingsFileTest, ReadsExportsInUtf16) {
    // In a version 5.00 export the bytes of hex(2) are UTF-16 as well: 25,00 is a percent sign,
    // f1,00 is ñ and the closing 00,00 ends the string. The store must hand all of it back as
    // UTF-8.
    std::u16string text =
        u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Profiles\\Año]\r\n"
        u"\"Host\"=\"ftp.example.com\"\r\n"
        u"\"DirLocal\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,f1,00,00,00\r\n";
    WriteText(File, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    TSettingsStore store(File);
    // The file spells the name with a capital A, so the decoded name must also match without
    // regard to case.
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Profiles\\año", false));
    EXPECT_EQ(store.ReadString("Host"), "ftp.example.com");
    EXPECT_EQ(store.ReadString("DirLocal"), "%HOME%ñ");
}

TEST_F(SettingsFileTest, EveryValueTypeSurvivesTheFile) {
    std::vector<std::uint8_t> longBlob(300);
    // The cast keeps i * 7 modulo 256: 36 gives 252 and 37 gives 3. As 7 and 256 share no factor,
    // 300 steps go through every byte value.
    for (std::size_t i = 0; i < longBlob.size(); ++i)
        longBlob[i] = static_cast<std::uint8_t>(i * 7);
    // The list collects pairs and shapes that are easily confused in text. The empty name is the
    // key's default value, written as @ in registry files, while "@" is an ordinary name, and both
    // live in the same key. Strings with an inner zero, without a final zero or without data
    // differ only in their bytes, and the short dword has one byte instead of four. Each must come
    // back byte for byte, not merely as an equal-looking string.
    const std::vector<TRegValue> values{
        {"", RegType::Sz, {'d', 0}},
        {"@", RegType::Sz, {'a', 't', 0}},
        {"quo\"te\\back", RegType::Sz, {'"', '\\', 0}},
        {"tab\tñame", RegType::ExpandSz, {'%', 'P', '%', 0}},
        {"lines", RegType::Sz, {'a', '\r', '\n', 'b', 0}},
        {"inner zero", RegType::Sz, {'a', 0, 'b', 0}},
        {"unterminated", RegType::Sz, {'a', 'b'}},
        {"no data", RegType::Sz, {}},
        {"dword", RegType::Dword, {1, 2, 3, 4}},
        {"short dword", RegType::Dword, {9}},
        {"long", RegType::Binary, longBlob},
        {"empty binary", RegType::Binary, {}},
        {"multi", 7, {'a', 0, 'b', 0, 0}},
        {"qword", 0xb, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {"none", RegType::None, {5}},
    };
    // A bracket inside a name must not end the key line early, and a dash, which marks a deletion
    // when it directly follows the opening bracket, must stay part of the name here.
    const TRegPath key{"Software", "Key ]with[ brackets", "-dash"};
    {
        // Lives in its own block, so the writing object is gone before the file is read again.
        TRegistryFile file(File);
        ASSERT_TRUE(file.CreateKey(key));
        for (const auto& value : values)
            file.SetValue(key, value);
    }
    TRegistryFile reread(File);
    EXPECT_EQ(reread.KeyNames({"Software"}), Names{"Key ]with[ brackets"});
    for (const auto& value : values) {
        SCOPED_TRACE(value.Name);
        auto got = reread.GetValue(key, value.Name);
        ASSERT_TRUE(got.has_value());
        // Lookup ignores case, so finding the value does not prove its spelling; the name is
        // compared separately.
        EXPECT_EQ(got->Name, value.Name);
        EXPECT_EQ(got->Type, value.Type);
        EXPECT_EQ(got->Data, value.Data);
    }
    // The writer's own output must never look damaged, or the next change would set it aside.
    EXPECT_TRUE(ParseRegText(ReadText(File)).BadLines == 0);
}

TEST_F(SettingsFileTest, FileAndFoldersArePrivateAndNoTemporaryFileStays) {
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", true));
    store.WriteBool("Maximized", true);
    EXPECT_EQ(ModeOf(File), 0600u);
    EXPECT_EQ(ModeOf(File.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(File.parent_path().parent_path()), 0700u);
    Names left;
    for (const auto& entry : fs::directory_iterator(File.parent_path()))
        left.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    // The lock file is meant to stay beside the settings; a third name would be a leftover
    // temporary file.
    EXPECT_EQ(left, (Names{"settings.reg", "settings.reg.lock"}));
}

// The sources are removed from strongest to weakest: VESK_FTP_SETTINGS names the file itself, then
// XDG_CONFIG_HOME gives the folder, and at last .config below HOME is used.
TEST_F(SettingsFileTest, DefaultFileFollowsTheEnvironment) {
    EXPECT_EQ(TSettingsStore::DefaultFile(), File);
    ::unsetenv("VESK_FTP_SETTINGS");
    EXPECT_EQ(TSettingsStore::DefaultFile(), Dir / "config" / "vesk-ftp" / "settings.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (Dir / "home").c_str(), 1);
    EXPECT_EQ(TSettingsStore::DefaultFile(),
              Dir / "home" / ".config" / "vesk-ftp" / "settings.reg");
}

// SetUp makes a good file and remembers its text. Each test then puts one obstacle in the way,
// expects the write to fail, takes the obstacle away and calls ExpectFileAsBefore.
class FailedWriteTest : public SettingsFileTest {
protected:
    std::string Before;

    void SetUp() override {
        SettingsFileTest::SetUp();
        TSettingsStore store(File);
        ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Conection", true));
        store.WriteString("Profile", "Casa");
        Before = ReadText(File);
    }

    void ExpectFileAsBefore() {
        EXPECT_EQ(ReadText(File), Before);
        // The two entries are the settings file and its lock file. Listing needs read permission
        // on the folder.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(File.parent_path()), fs::directory_iterator()), 2)
            << "no temporary file left behind";
    }
};

TEST_F(FailedWriteTest, ReadOnlyFolder) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the FileSizeLimit case covers the failure";
    // Read and search permission let the store open the existing file, but without write
    // permission no new file can be created beside it.
    fs::permissions(File.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Conection", false));
    EXPECT_EQ(ErrorOf([&] { store.WriteString("E-Mail", "yo@example.com"); }),
              "Failed to set data for 'E-Mail'");
    fs::permissions(File.parent_path(), fs::perms::owner_all);
    ExpectFileAsBefore();
}

TEST_F(FailedWriteTest, UnreadableFileIsNotReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from reading the file";
    // Replacing a file needs permission on its folder, not on the file, so the system would allow
    // it here. The store itself has to refuse, because it cannot read the settings it would
    // overwrite.
    fs::permissions(File, fs::perms::none);
    TSettingsStore store(File);
    EXPECT_FALSE(store.OpenKey(Root, false)) << "nothing can be read";
    EXPECT_EQ(ErrorOf([&] { store.WriteInteger("Left", 1); }), "Failed to set data for 'Left'");
    fs::permissions(File, fs::perms::owner_read | fs::perms::owner_write);
    ExpectFileAsBefore();
}

TEST_F(FailedWriteTest, FileSizeLimit) {
    // A process limited to small files cannot finish the temporary file, whoever it runs as.
    bool childSawTheError = RunInChild([this] {
        // By default this signal ends the process at the limit. Ignored, it lets the write call
        // fail with an error that the store can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and the hard limit to 64 bytes, less than the 200 characters of the value
        // alone. An ordinary process cannot raise its hard limit again, which is why this runs in
        // a child.
        rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TSettingsStore store(File);
        if (!store.OpenKey(std::string(Root) + "\\Conection", false))
            return false;
        // The outcome travels back as a plain bool, since a test failure recorded in the child
        // would be lost with it.
        return ErrorOf([&] { store.WriteString("E-Mail", std::string(200, 'x')); }) ==
               "Failed to set data for 'E-Mail'";
    });
    EXPECT_TRUE(childSawTheError);
    ExpectFileAsBefore();
}

TEST_F(SettingsFileTest, UnusableFilesReadAsEmptyAndRefuseWrites) {
    WriteText(Dir / "plain", "a file, not a folder");
    WriteText(Dir / "huge.reg", "REGEDIT4\n");
    fs::resize_file(Dir / "huge.reg", 65u << 20); // sparse: larger than any settings file
    // The first path uses a plain file as a folder, so nothing can be opened or created there; the
    // second is over the size limit although its header is good. Opening and deleting answer
    // false, while writing raises the error.
    for (const fs::path& file : {Dir / "plain" / "settings.reg", Dir / "huge.reg"}) {
        SCOPED_TRACE(file);
        TSettingsStore store(file);
        EXPECT_FALSE(store.OpenKey(Root, false));
        EXPECT_FALSE(store.OpenKey(std::string(Root) + "\\Config", true));
        EXPECT_EQ(ErrorOf([&] { store.WriteInteger("Left", 1); }), "Failed to set data for 'Left'");
        EXPECT_FALSE(store.DeleteKey(Root));
    }
}

TEST_F(SettingsFileTest, TwoProcessesChangingDifferentKeysLoseNothing) {
    constexpr int Writes = 40;
    auto writer = [this](const std::string& key) {
        // Captures key by value, because the returned function is called after the parameter it
        // came from is gone.
        return [this, key] {
            TSettingsStore store(File);
            for (int i = 0; i < Writes; ++i) {
                // The key is opened and closed around each write, so the two processes get many
                // chances to interleave.
                if (!store.OpenKey(std::string(Root) + "\\Profiles\\" + key, true))
                    return false;
                store.WriteString("v" + std::to_string(i), key);
                store.CloseKey();
            }
            return true;
        };
    };
    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = false;
        // No exception may leave this block: the child would unwind into the test runner and go on
        // as a second copy of it. For the same reason it ends through _exit, which skips the exit
        // handlers inherited from the parent.
        try {
            ok = writer("Uno")();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    bool parentOk = writer("Dos")();
    int status = 0;
    // The child is waited for before parentOk is checked, so a failure in the parent does not
    // leave it running.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(parentOk);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TSettingsStore reader(File);
    for (const char* key : {"Uno", "Dos"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(reader.OpenKey(std::string(Root) + "\\Profiles\\" + key, false));
        Names values;
        reader.GetValueNames(values);
        // Each change rewrites the whole file. If one process saved a text it had read before the
        // other's change, that value would vanish and a count would fall below 40.
        EXPECT_EQ(values.size(), std::size_t(Writes));
        EXPECT_EQ(reader.ReadString("v" + std::to_string(Writes - 1)), key);
    }
}

} // namespace
} // namespace vesk::test

namespace vesk::test {
namespace {

// Says whether the link and its folder belong to the user running the test. Of the four
// combinations only the one with both true may be followed.
struct LinkCase {
    const char* Label;
    bool LinkMine;
    bool FolderMine;
    friend void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.Label; }
};

class SettingsLinkTest : public SettingsFileTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    static constexpr uid_t Other = 65534; // nobody
};

// The settings path names a link in a shared folder. It is followed only when the link and the
// folder are the user's own; otherwise the file it points to is neither read nor replaced.
TEST_P(SettingsLinkTest, IsFollowedOnlyWhenTheLinkAndItsFolderAreTheUsers) {
    const LinkCase& row = GetParam();
    const fs::path shared = Dir / "shared";
    const fs::path victim = Dir / "victim.reg";
    const fs::path link = shared / "settings.reg";
    const std::string victimText = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\VESK Software\\"
                                   "VESK-FTP\\Config]\n\"Left\"=dword:00000005\n";
    WriteText(victim, victimText);
    fs::create_directories(shared);
    // Open to everyone with the sticky bit, as /tmp usually is: any user may add a link, but not
    // remove another user's.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink(victim, link);
    // Ownership is changed last, once the link is in place. lchown changes the link itself, where
    // chown would follow it to the victim. An ordinary user fails here in every row except Own,
    // which asks for no change.
    if ((!row.FolderMine && ::chown(shared.c_str(), Other, Other) != 0) ||
        (!row.LinkMine && ::lchown(link.c_str(), Other, Other) != 0))
        GTEST_SKIP() << "only root can give the link or its folder to another user";

    TSettingsStore store(link);
    const bool followed = row.LinkMine && row.FolderMine;
    ASSERT_EQ(store.OpenKey(std::string(Root) + "\\Config", false), followed);
    if (followed) {
        EXPECT_EQ(store.ReadInteger("Left"), 5);
        // The new text has to reach the file behind the link. Renaming a temporary file onto the
        // link's own path would replace the link and leave the target stale.
        store.WriteInteger("Top", 9);
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_NE(ReadText(victim).find("\"Top\"=dword:00000009"), std::string::npos);
        return;
    }
    EXPECT_EQ(ErrorOf([&] { store.WriteInteger("Top", 9); }), "Failed to set data for 'Top'");
    // Asking to create the key must not get around the refusal, as that would write through the
    // link.
    EXPECT_FALSE(store.OpenKey(std::string(Root) + "\\Config", true));
    EXPECT_EQ(ReadText(victim), victimText);
}

INSTANTIATE_TEST_SUITE_P(Links, SettingsLinkTest,
                         ::testing::Values(LinkCase{"Own", true, true},
                                           LinkCase{"LinkOfAnother", false, true},
                                           LinkCase{"FolderOfAnother", true, false},
                                           LinkCase{"BothOfAnother", false, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace vesk::test
