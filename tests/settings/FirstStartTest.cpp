/*
 * Checks the import of a settings script, vesk-ftp.reg, into a store that does not yet have the
 * program's root key. The fixture makes two folders, one set as the process's current folder and
 * one passed in as the program's folder, and the tests place scripts in them to see which is used.
 * Results are read back through a store on the same file, so they show what was saved and not just
 * what was returned. The last test runs the import on the shipped script and checks the profiles
 * and settings a newcomer gets.
 */
#include "settings/FirstStart.h"
#include "platform/RegistryText.h"
#include "tests/settings/SettingsStoreTestSupport.h"

#include <unistd.h>

namespace vesk::test {
namespace {

using Names = std::vector<std::string>;

class FirstStartTest : public SettingsFileTest {
protected:
    fs::path Work;
    fs::path ExeDir;
    fs::path StartFolder;

    void SetUp() override {
        // The base class goes first, since both folders are made under its `Dir`.
        SettingsFileTest::SetUp();
        Work = Dir / "work";
        ExeDir = Dir / "bin";
        fs::create_directories(Work);
        fs::create_directories(ExeDir);
        StartFolder = fs::current_path();
        // The importer gets only ExeDir as an argument; it finds the other folder through the
        // process's current directory, so the test has to change that.
        fs::current_path(Work);
    }

    void TearDown() override {
        // Restored before the base class cleans up, so the process is no longer standing inside
        // this test's `Dir`.
        fs::current_path(StartFolder);
        SettingsFileTest::TearDown();
    }

    static std::string Script(const std::string& host) {
        return "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Profiles\\P]\n"
               "\"Host\"=\"" +
               host + "\"\n";
    }

    std::string HostOfP() {
        TSettingsStore store(File);
        return store.OpenKey(std::string(Root) + "\\Profiles\\P", false) ? store.ReadString("Host")
                                                                         : "<none>";
    }
};

// Both scripts set the same value to different hosts, so "actual" proves that the current folder
// won and that the second script was not applied on top of it.
TEST_F(FirstStartTest, ImportsFromTheCurrentFolderFirst) {
    WriteText(Work / "vesk-ftp.reg", Script("actual"));
    WriteText(ExeDir / "vesk-ftp.reg", Script("programa"));
    TSettingsStore store(File);
    EXPECT_TRUE(ImportSettingsScriptIfFirstStart(store, ExeDir));
    EXPECT_EQ(HostOfP(), "actual");
}

TEST_F(FirstStartTest, FallsBackToTheProgramFolder) {
    WriteText(ExeDir / "vesk-ftp.reg", Script("programa"));
    TSettingsStore store(File);
    EXPECT_TRUE(ImportSettingsScriptIfFirstStart(store, ExeDir));
    EXPECT_EQ(HostOfP(), "programa");
}

TEST_F(FirstStartTest, ImportsNothingOnceTheRootKeyExists) {
    // The key is empty and spelled in another letter case, yet it must count as existing. The file
    // is then compared as a whole, so a refused import may not alter it at all.
    WriteSettings("[HKEY_CURRENT_USER\\SOFTWARE\\vesk software\\vesk-ftp]\n");
    const std::string before = ReadText(File);
    WriteText(Work / "vesk-ftp.reg", Script("actual"));
    TSettingsStore store(File);
    EXPECT_FALSE(ImportSettingsScriptIfFirstStart(store, ExeDir));
    EXPECT_EQ(ReadText(File), before);
}

TEST_F(FirstStartTest, AMissingOrUnreadableScriptIsNotReported) {
    TSettingsStore store(File);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ImportSettingsScriptIfFirstStart(store, ExeDir));
    fs::create_directories(Work / "vesk-ftp.reg"); // a folder where the script should be
    EXPECT_FALSE(ImportSettingsScriptIfFirstStart(store, ExeDir));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Looking for a script must not create the settings file as a side effect.
    EXPECT_FALSE(fs::exists(File));
    EXPECT_FALSE(store.OpenKey(Root, false));
}

TEST_F(FirstStartTest, ScriptsDeleteKeysAndValues) {
    WriteSettings("[HKEY_CURRENT_USER\\Old\\Branch]\n\"x\"=\"1\"\n[HKEY_CURRENT_USER\\Keep]\n"
                  "\"gone\"=\"1\"\n\"stays\"=\"1\"\n");
    // The store has other keys but not the program's root, so the import still runs. Deleting
    // "Old" must take its subkey "Branch" along, while `"gone"=-` removes one value and leaves its
    // neighbour. Appending Script() also puts a second header and plain LF line ends in the middle
    // of a CRLF file, and the profile after them must still arrive.
    WriteText(Work / "vesk-ftp.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[-HKEY_CURRENT_USER\\Old]\r\n"
                                     "[HKEY_CURRENT_USER\\Keep]\r\n\"gone\"=-\r\n" +
                                         Script("nuevo"));
    TSettingsStore store(File);
    EXPECT_TRUE(ImportSettingsScriptIfFirstStart(store, ExeDir));
    EXPECT_FALSE(store.OpenKey("\\Old", false));
    ASSERT_TRUE(store.OpenKey("\\Keep", false));
    Names values;
    store.GetValueNames(values);
    EXPECT_EQ(values, Names{"stays"});
    EXPECT_EQ(HostOfP(), "nuevo");
}

TEST_F(FirstStartTest, TheShippedScriptSetsUpTheDemoProfile) {
    fs::copy_file(VESK_SHIPPED_SCRIPT, Work / "vesk-ftp.reg");
    // The text is parsed on its own first, so a damaged line is caught even if the import would
    // succeed without it.
    EXPECT_EQ(ParseRegText(ReadText(Work / "vesk-ftp.reg")).Damaged(), false);
    TSettingsStore store(File);
    ASSERT_TRUE(ImportSettingsScriptIfFirstStart(store, ExeDir));

    ASSERT_TRUE(store.OpenKey("Software\\Vesk Software\\VESK-FTP\\Config", false));
    EXPECT_FALSE(store.ReadBool("Maximized"))
        << "a readable placement, so the first start is quiet";
    for (const char* name : {"Left", "Top", "Width", "Height"})
        EXPECT_GT(store.ReadInteger(name), 0) << name;
    // Without a leading backslash the name is taken relative to the key that is open, here
    // "Config"; "Demo local" is opened below "Profiles" in the same way.
    ASSERT_TRUE(store.OpenKey("Exts", false));
    Names exts;
    store.GetValueNames(exts);
    for (const char* ext :
         {"txt", "htm", "html", "css", "js", "json", "xml", "csv", "ini", "cfg",  "conf", "log",
          "md",  "sh",  "bat",  "pl",  "py", "php",  "c",   "h",   "cpp", "java", "sql"})
        EXPECT_NE(std::find(exts.begin(), exts.end(), ext), exts.end()) << ext;

    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Conection", false));
    EXPECT_EQ(store.ReadString("Profile"), "Demo local");
    EXPECT_NE(store.ReadString("E-Mail").find("@example.com"), std::string::npos);

    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Profiles", false));
    Names profiles;
    store.GetKeyNames(profiles);
    EXPECT_EQ(profiles, (Names{"Demo local", "Demo local (TLS)"}));
    ASSERT_TRUE(store.OpenKey("Demo local", false));
    Names values;
    store.GetValueNames(values);
    // Only nine values are read by name below, so the count also notices a change among the
    // others.
    EXPECT_EQ(values.size(), 11u);
    EXPECT_EQ(store.ReadString("Host"), "127.0.0.1");
    EXPECT_EQ(store.ReadString("Port"), "2121");
    EXPECT_TRUE(store.ReadBool("Anonimo"));
    EXPECT_EQ(store.ReadString("UserID"), "");
    EXPECT_EQ(store.ReadPassword("Password"), "");
    EXPECT_FALSE(store.ReadBool("Proxy"));
    EXPECT_EQ(store.ReadString("DirLocal"), "");
    EXPECT_EQ(store.ReadString("DirRemote"), "");
    // The demo server (pyftpdlib) stalls now and then when one client opens active-mode data
    // connections from several sessions at once.
    EXPECT_TRUE(store.ReadBool("Pasivo"));

    // The demo server's TLS side, with no trusted certificate yet: the newcomer is asked once.
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Profiles\\Demo local (TLS)", false));
    EXPECT_EQ(store.ReadString("Host"), "127.0.0.1");
    EXPECT_EQ(store.ReadString("Port"), "2122");
    EXPECT_EQ(store.ReadInteger("Cifrado"), 1);
    // Anonymous like the plain profile: the shipped file holds no password in clear.
    EXPECT_TRUE(store.ReadBool("Anonimo"));
    EXPECT_EQ(store.ReadString("UserID"), "");
    EXPECT_EQ(store.ReadPassword("Password"), "");
    EXPECT_FALSE(store.ReadBool("Proxy"));
    store.GetValueNames(values);
    // Searches the value names instead of reading the value, because what matters is that it is
    // absent, not that it is empty.
    EXPECT_EQ(std::find(values.begin(), values.end(), "Huella"), values.end());
}

} // namespace
} // namespace vesk::test
