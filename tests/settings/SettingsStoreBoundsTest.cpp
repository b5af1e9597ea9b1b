// Hostile or broken settings files: what they may hold is bounded, and a file past the bounds is
// read (quickly) like a damaged one: what lies within the bounds reads, the rest is dropped when
// the file is next written, after the original has been kept aside.
#include "tests/settings/SettingsStoreTestSupport.h"

#include "platform/PrivateFile.h"
#include "platform/RegistryText.h"

namespace vesk::test {
namespace {

using Names = std::vector<std::string>;

// Stands before the hostile text of each row, so Left is parsed before a bound can be reached and
// must read in damaged and whole files alike.
const std::string ConfigLine = "[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Config]\n"
                               "\"Left\"=dword:00000005\n";

// Depth counts the names below the hive: 2 gives [HKEY_CURRENT_USER\a\a] followed by one value.
std::string NestedKeyLine(std::size_t depth) {
    std::string line = "[HKEY_CURRENT_USER";
    line.reserve(line.size() + 2 * depth + 2);
    for (std::size_t i = 0; i < depth; ++i)
        line += "\\a";
    return line + "]\n\"v\"=\"x\"\n";
}

// The parent Wide is a key of its own, so count siblings put count + 1 keys in the tree.
std::string SiblingKeys(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "[HKEY_CURRENT_USER\\Wide\\k" + std::to_string(i) + "]\n";
    return text;
}

std::string ValuesInOneKey(std::size_t count) {
    std::string text = "[HKEY_CURRENT_USER\\Many]\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

// Each byte takes three characters of text except the last, which has no comma: 3 bytes become
// hex:ab,ab,ab on a single line.
std::string HugeValue(std::size_t bytes) {
    std::string text = "[HKEY_CURRENT_USER\\Huge]\n\"blob\"=hex:";
    text.reserve(text.size() + 3 * bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        text += i + 1 < bytes ? "ab," : "ab";
    return text + "\n";
}

struct HostileCase {
    const char* Label;
    // A function rather than the text itself, so that a text of millions of characters is built
    // only when its row runs.
    std::function<std::string()> Text;
    bool PastBounds;
    friend void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.Label; }
};

class HostileFileTest : public SettingsFileTest,
                        public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFileTest, IsReadWithinItsBoundsAndRewrittenWithinThem) {
    const HostileCase& row = GetParam();
    const std::string original = "REGEDIT4\n\n" + ConfigLine + row.Text();
    WriteText(File, original);
    std::vector<std::string> told;
    TSettingsStore::SetDamagedFileNotifier(
        [&told](const std::string& kept) { told.push_back(kept); });

    TSettingsStore store(File);
    // Reads use the parsed copy until the file changes: many reads cost one parse.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", false));
        ASSERT_EQ(store.ReadInteger("Left"), 5);
    }
    store.WriteInteger("Top", 9);
    // Stops the test here on a mismatch, because told[0] is read next. Rows within the bounds must
    // be rewritten without any notice.
    ASSERT_EQ(told.size(), row.PastBounds ? 1u : 0u);
    if (row.PastBounds) {
        EXPECT_EQ(ReadText(told[0]), original);
    }

    const std::string rewritten = ReadText(File);
    EXPECT_LT(rewritten.size(), MaxPrivateFileBytes);
    const TRegScript script = ParseRegText(rewritten);
    EXPECT_FALSE(script.Damaged());
    // An undamaged parse is not enough: the tree builder keeps its own count of what it refuses,
    // so both have to come out clean.
    EXPECT_EQ(BuildRegTree(script.Ops).Refused, 0u);
    TSettingsStore reader(File);
    ASSERT_TRUE(reader.OpenKey(std::string(Root) + "\\Config", false));
    EXPECT_EQ(reader.ReadInteger("Left"), 5);
    EXPECT_EQ(reader.ReadInteger("Top"), 9);
}

// The depth and size bounds are inclusive: exactly MaxRegDepth names or MaxRegValueBytes bytes
// still count as whole, and one byte more makes the file damaged.
INSTANTIATE_TEST_SUITE_P(
    Bounds, HostileFileTest,
    ::testing::Values(
        HostileCase{"KeyNestedAMillionDeep", [] { return NestedKeyLine(1'000'000); }, true},
        HostileCase{"KeysNestedOneLevelPerLine",
                    [] {
                        std::string text;
                        // Each line goes one name deeper than the last, so the first half of the
                        // keys is allowed and the second half is not. Were MaxRegDepth 4, depths 1
                        // to 4 would fit and 5 to 8 would not.
                        for (std::size_t depth = 1; depth <= 2 * MaxRegDepth; ++depth)
                            text += NestedKeyLine(depth);
                        return text;
                    },
                    true},
        HostileCase{"DeepestAllowedKey", [] { return NestedKeyLine(MaxRegDepth); }, false},
        HostileCase{"TwentyThousandSiblings", [] { return SiblingKeys(20'000); }, false},
        HostileCase{"TooManyKeys", [] { return SiblingKeys(MaxRegKeys + 10); }, true},
        HostileCase{"TooManyValuesInOneKey", [] { return ValuesInOneKey(MaxRegKeyValues + 1); },
                    true},
        HostileCase{"ValueTooLarge", [] { return HugeValue(MaxRegValueBytes + 1); }, true},
        HostileCase{"LargestAllowedValue", [] { return HugeValue(MaxRegValueBytes); }, false}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(SettingsFileTest, KeysPastTheBoundsCannotBeMade) {
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", true));
    const std::string before = ReadText(File);
    // Deep is already one name and the loop adds MaxRegDepth more, which makes the path exactly
    // one name too long.
    std::string deep = "\\Deep";
    for (std::size_t i = 1; i <= MaxRegDepth; ++i)
        deep += "\\a";
    EXPECT_FALSE(store.OpenKey(deep, true));
    // The refused path must not leave its allowed upper part behind either, so the whole text is
    // compared.
    EXPECT_EQ(ReadText(File), before);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", false));
    // The characters alone would just fit; the terminating zero stored with a string makes the
    // value one byte too large.
    EXPECT_EQ(ErrorOf([&] { store.WriteString("blob", std::string(MaxRegValueBytes, 'x')); }),
              "Failed to set data for 'blob'");
    EXPECT_EQ(ReadText(File), before);
}

// A destructor that calls itself for each level would need a million nested calls and run out of
// stack. The tree is built by hand here, so no parser bound cuts it short, and the bounds check
// has to cope with the same depth.
TEST(RegistryTree, AMillionLevelsDeepAreFreedWithoutRecursion) {
    TRegKey root;
    TRegKey* key = &root;
    for (int i = 0; i < 1'000'000; ++i) {
        key->Keys.emplace_back("a");
        // The pointer stays valid because each key gets exactly one child, so no list grows again
        // after its address was taken.
        key = &key->Keys.back();
    }
    EXPECT_FALSE(RegTreeWithinBounds(root));
    root = TRegKey(); // the old tree goes here
    EXPECT_TRUE(RegTreeWithinBounds(root));
}

} // namespace
} // namespace vesk::test
