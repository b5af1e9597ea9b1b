/*
 * Drives a settings transaction against a real file in a temporary folder and compares that file
 * before and after. The fixture first stores two profiles, "Old" and "Keep", through an ordinary
 * store. Stage() then queues a rename of "Old" to "New" plus an edit of "Keep", and the tests
 * commit it, drop it or make it fail. Results are checked as raw file text, which must not change
 * without a successful commit, and as values read back through a store.
 */
#include "tests/settings/SettingsStoreTestSupport.h"

#include "settings/SettingsTransaction.h"

#include <csignal>
#include <sys/resource.h>

namespace vesk::test {
namespace {

using Names = std::vector<std::string>;

class TransactionTest : public SettingsFileTest {
protected:
    const std::string Profiles = std::string(Root) + "\\Profiles";

    void SetUp() override {
        // The base fixture has to run first: it sets File and the environment that the store and
        // its password key depend on.
        SettingsFileTest::SetUp();
        TSettingsStore store(File);
        ASSERT_TRUE(store.OpenKey(Profiles + "\\Old", true));
        store.WriteString("Host", "old.example");
        store.WritePassword("Password", "vieja");
        store.WriteString("Extra", "x");
        ASSERT_TRUE(store.OpenKey(Profiles + "\\Keep", true));
        store.WriteString("Host", "keep.example");
    }

    Names KeyNames(const std::string& path) {
        // A separate store object is opened on File, so the answer does not lean on the accessor
        // under test. A key that cannot be opened gives an empty list.
        TSettingsStore store(File);
        Names names;
        if (store.OpenKey(path, false))
            store.GetKeyNames(names);
        return names;
    }

    // Moves "Old" to "New" with a new host, its password kept as stored, "Extra" dropped. The
    // copy is taken from the settings as they were before the transaction's own changes.
    void Stage(TSettingsTransaction& change) {
        ASSERT_TRUE(change.OpenKey(Profiles + "\\New"));
        change.WriteString("Host", "new.example");
        change.DeleteKey(Profiles + "\\Old");
        // Deleting "Old" must not move the current key: the commit test later reads "Port" from
        // "New".
        change.WriteInteger("Port", 2121);
        change.WriteBool("Proxy", true);
        change.CopyValue(Profiles + "\\Old", "Password");
        ASSERT_TRUE(change.OpenKey(Profiles + "\\Keep"));
        // Removes the only value of "Keep"; the key itself has to survive without values.
        change.DeleteValue("Host");
    }
};

TEST_F(TransactionTest, NothingIsStoredBeforeCommitThenEverythingAtOnce) {
    const std::string before = ReadText(File);
    TSettingsStore store(File);
    TSettingsTransaction change(store);
    Stage(change);
    EXPECT_FALSE(change.Empty());
    EXPECT_EQ(ReadText(File), before);

    change.Commit();
    EXPECT_TRUE(change.Empty());
    EXPECT_EQ(KeyNames(Profiles), (Names{"Keep", "New"}));
    ASSERT_TRUE(store.OpenKey(Profiles + "\\New", false));
    EXPECT_EQ(store.ReadString("Host"), "new.example");
    EXPECT_EQ(store.ReadInteger("Port"), 2121);
    EXPECT_TRUE(store.ReadBool("Proxy"));
    EXPECT_EQ(store.ReadPassword("Password"), "vieja") << "copied sealed, as stored";
    EXPECT_EQ(store.ReadString("Extra"), "");
    ASSERT_TRUE(store.OpenKey(Profiles + "\\Keep", false));
    // The placeholder entry shows that GetValueNames replaces the list instead of appending to it.
    Names values{"stale"};
    store.GetValueNames(values);
    EXPECT_EQ(values, Names{});
}

TEST_F(TransactionTest, ADroppedTransactionChangesNothing) {
    const std::string before = ReadText(File);
    {
        TSettingsStore store(File);
        TSettingsTransaction change(store);
        Stage(change);
    }
    // Read only after the inner scope has ended, so the destructors of the transaction and the
    // store have already run.
    EXPECT_EQ(ReadText(File), before);
}

TEST_F(TransactionTest, AFailedCommitLeavesTheStoreAsItWasAndNamesTheFirstValue) {
    const std::string before = ReadText(File);
    // A process limited to small files cannot write the new file, whoever it runs as.
    const bool childSawTheError = RunInChild([this] {
        // With the signal ignored, a write past the limit returns an error instead of killing the
        // child. The lowered limit stays in the child and cannot hamper later tests.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TSettingsStore store(File);
        TSettingsTransaction change(store);
        // The deletion is queued ahead of the writes, yet the expected message names "Host", the
        // first value written.
        change.DeleteKey(Profiles + "\\Keep");
        Stage(change);
        return ErrorOf([&] { change.Commit(); }) == "Failed to set data for 'Host'";
    });
    EXPECT_TRUE(childSawTheError);
    EXPECT_EQ(ReadText(File), before);
}

TEST_F(TransactionTest, StartsAtTheAccessorsOpenKeyAndRefusesWhatNamesNoKey) {
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(Profiles, false));
    TSettingsTransaction change(store);
    // The refused paths hold an empty part, one in the middle and one at the end. Neither may move
    // the current key, so "Direct" still lands in Profiles.
    EXPECT_FALSE(change.OpenKey("Bad\\\\Name"));
    EXPECT_FALSE(change.OpenKey(Profiles + "\\"));
    change.WriteString("Direct", "en Profiles");
    // A path without a leading backslash is resolved from the current key, here to Profiles\Keep.
    ASSERT_TRUE(change.OpenKey("Keep"));
    change.WriteString("Port", "21");
    EXPECT_EQ(ErrorOf([&] { change.WriteString("line\nbreak", "x"); }),
              "Failed to set data for 'line\nbreak'");
    // The rejected name above must leave nothing behind that would make this commit fail.
    change.Commit();

    ASSERT_TRUE(store.OpenKey(Profiles, false));
    EXPECT_EQ(store.ReadString("Direct"), "en Profiles");
    ASSERT_TRUE(store.OpenKey("Keep", false));
    EXPECT_EQ(store.ReadString("Port"), "21");
    EXPECT_EQ(store.ReadString("Host"), "keep.example");
}

TEST_F(TransactionTest, APasswordThatCannotBeSealedFailsBeforeAnythingIsStored) {
    const std::string before = ReadText(File);
    // A regular file cannot contain a folder, so the password key has nowhere to go. This comes
    // after SetUp, which needs a working data folder to store its own password.
    WriteText(Dir / "blocked", "a file where the key folder should be");
    ::setenv("XDG_DATA_HOME", (Dir / "blocked").c_str(), 1);
    TSettingsStore store(File);
    TSettingsTransaction change(store);
    ASSERT_TRUE(change.OpenKey(Profiles + "\\New"));
    change.WriteString("Host", "new.example");
    // The error is expected from WritePassword itself; Commit is never reached.
    EXPECT_EQ(ErrorOf([&] { change.WritePassword("Password", "clave"); }),
              "Failed to set data for 'Password'");
    EXPECT_EQ(ReadText(File), before);
}

} // namespace
} // namespace vesk::test
