/*
 * Checks that passwords are sealed under a key file in the user's data folder, and that whatever
 * cannot be opened reads as empty. Save and ReadBack each make a new store, so every result
 * depends only on the settings file and the key file as they are at that moment. A save creates
 * the key when it is missing and sets a damaged one aside; a read does neither. If no key can be
 * made, the write fails and no clear text is stored.
 */
#include "tests/settings/SettingsStoreTestSupport.h"

#include "platform/Seal.h"

#include <algorithm>

namespace vesk::test {
namespace {

// Holds a non-ASCII letter, quotes and a backslash, so both the escaping of plain text and the
// sealing have to preserve them.
const std::string Secret = "s3cr3to-ñ \"con\" \\barras";

class PasswordTest : public SettingsFileTest {
protected:
    const std::string Profile = std::string(Root) + "\\Profiles\\Casa";

    std::string ReadBack() {
        TSettingsStore store(File);
        // The marker keeps a missing key apart from an empty password, which many tests here
        // expect.
        return store.OpenKey(Profile, false) ? store.ReadPassword("Password") : "<no key>";
    }

    void Save(const std::string& password) {
        TSettingsStore store(File);
        // On failure this leaves only Save, not the calling test; the ReadBack that follows then
        // shows the fault.
        ASSERT_TRUE(store.OpenKey(Profile, true));
        store.WritePassword("Password", password);
    }
};

TEST_F(PasswordTest, PlainTextIsReadThenSealedAtTheNextSave) {
    WriteSettings("[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Profiles\\Casa]\n"
                  "\"Password\"=\"" +
                  std::string("s3cr3to-ñ \\\"con\\\" \\\\barras") + "\"\n");
    EXPECT_EQ(ReadBack(), Secret);

    Save(Secret);
    std::string text = ReadText(File);
    EXPECT_NE(text.find("\"Password\"=hex:"), std::string::npos) << text;
    // Searches for the plain ASCII start of the password, which no escaping or encoding of the
    // text would change.
    EXPECT_EQ(text.find("s3cr3to"), std::string::npos) << "no password in clear text";
    EXPECT_EQ(ReadBack(), Secret);

    fs::path key = Dir / "data" / "vesk-ftp" / "key";
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_EQ(ModeOf(key.parent_path()), 0700u);
    EXPECT_EQ(ReadText(key).find("s3cr3to"), std::string::npos);
}

TEST_F(PasswordTest, EverySaveUsesAFreshNonce) {
    Save(Secret);
    std::string first = ReadText(File);
    Save(Secret);
    // The password and the key are the same in both saves, so the texts can differ only in the
    // sealed bytes.
    EXPECT_NE(ReadText(File), first);
    EXPECT_EQ(ReadBack(), Secret);
    Save("");
    EXPECT_EQ(ReadBack(), "");
}

TEST_F(PasswordTest, WhatCannotBeOpenedReadsAsEmpty) {
    Save(Secret);

    ::setenv("XDG_DATA_HOME", (Dir / "other-user").c_str(), 1);
    EXPECT_EQ(ReadBack(), "") << "no key file yet";
    // Makes a second key in the other folder and overwrites the password in the shared settings
    // file, so the first user's key no longer fits it.
    Save("ajena");
    EXPECT_EQ(ReadBack(), "ajena");
    ::setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    EXPECT_EQ(ReadBack(), "") << "sealed under another user's key";

    // No bytes at all, a single byte, and 41 bytes (01 to 29 in hex) that were never sealed: short
    // and long junk must both read as empty without an error.
    for (const char* damaged : {"hex:", "hex:01",
                                "hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,"
                                "10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,"
                                "21,22,23,24,25,26,27,28,29"}) {
        SCOPED_TRACE(damaged);
        WriteSettings("[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Profiles\\Casa]\n"
                      "\"Password\"=" +
                      std::string(damaged) + "\n");
        EXPECT_EQ(ReadBack(), "");
    }
    WriteSettings("[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Profiles\\Casa]\n");
    EXPECT_EQ(ReadBack(), "") << "a missing password";
}

TEST_F(PasswordTest, ADamagedKeyFileIsReplacedSoPasswordsCanBeSavedAgain) {
    Save(Secret);
    fs::path key = Dir / "data" / "vesk-ftp" / "key";
    WriteText(key, "short");
    // The read reports an empty password and leaves replacing the key to the save below.
    EXPECT_EQ(ReadBack(), "");
    Save("nueva");
    EXPECT_EQ(ReadBack(), "nueva");
    EXPECT_EQ(fs::file_size(key), 32u);
}

TEST_F(PasswordTest, EveryKeySetAsideKeepsItsOwnName) {
    fs::path key = Dir / "data" / "vesk-ftp" / "key";
    std::vector<std::string> damaged;
    for (const char* extra : {"1", "22"}) {
        Save(Secret);
        // The additions make keys of 33 and 34 bytes, so the sort by size below restores the order
        // in which they were damaged.
        damaged.push_back(ReadText(key) + extra);
        WriteText(key, damaged.back());
        EXPECT_EQ(ReadBack(), "");
        Save("nueva"); // needs a key: the damaged one goes aside
    }
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(key.parent_path()))
        if (entry.path().filename().string().rfind("key.broken-", 0) == 0)
            kept.push_back(ReadText(entry.path()));
    std::sort(kept.begin(), kept.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // Both contents must survive, even when the keys were set aside within the same moment.
    EXPECT_EQ(kept, damaged);

    WriteText(key, "short");
    // The check moves a damaged key aside without making a new one, so no key file exists until
    // the next save.
    const TSealKeyReport report = CheckSealKey();
    EXPECT_EQ(report.KeyFile, key);
    EXPECT_FALSE(fs::exists(key));
    EXPECT_EQ(ReadText(report.KeptAs), "short");
}

// Whoever made the program's data folder, the key does not stay in a folder open to others.
TEST_F(PasswordTest, AnOpenDataFolderIsMadePrivate) {
    const fs::path folder = Dir / "data" / "vesk-ftp";
    for (const auto mode :
         {fs::perms(0755), fs::perms(0777), fs::perms(0750) | fs::perms::set_gid}) {
        fs::create_directories(folder);
        // Set explicitly, because the mode of a newly created folder depends on the umask and
        // later rounds find the folder already there.
        fs::permissions(folder, mode);
        Save(Secret);
        EXPECT_EQ(ModeOf(folder), 0700u);
        // Opened up once more, to show that reading closes the folder just as saving does.
        fs::permissions(folder, mode);
        EXPECT_EQ(ReadBack(), Secret);
        EXPECT_EQ(ModeOf(folder), 0700u);
    }
}

TEST_F(PasswordTest, AKeyThatCannotBeCreatedRefusesTheWrite) {
    // With a file in its place the key folder cannot be created, so sealing is impossible for any
    // user, root included.
    WriteText(Dir / "data", "a file where the key folder should be");
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(Profile, true));
    EXPECT_EQ(ErrorOf([&] { store.WritePassword("Password", Secret); }),
              "Failed to set data for 'Password'");
    EXPECT_EQ(ReadText(File).find("s3cr3to"), std::string::npos);
}

} // namespace
} // namespace vesk::test
