/*
 * Covers the everyday rules of the store: what missing or mistyped values give, how names and
 * paths are matched, in which order lists come back and what a deletion takes with it. A key is
 * opened first, and reads, writes and lists then work on that key until another open succeeds or
 * it is closed. The store remembers the place but not the contents, so each operation reflects the
 * file as it is, including changes made through another store. Several tests therefore write with
 * one store and read with another.
 */
#include "tests/settings/SettingsStoreTestSupport.h"

#include <climits>

namespace vesk::test {
namespace {

using Names = std::vector<std::string>;

TEST_F(SettingsFileTest, MissingKeysAndValuesFollowTheirRules) {
    TSettingsStore store(File);
    EXPECT_FALSE(store.OpenKey(std::string(Root) + "\\Config", false));
    EXPECT_FALSE(fs::exists(File)) << "a plain open creates nothing";

    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", true));
    // A missing string is simply empty, while a missing number or flag raises an error, because no
    // integer could stand for "absent". Callers need a default of their own for those two.
    EXPECT_EQ(store.ReadString("DirLocal"), "");
    EXPECT_EQ(ErrorOf([&] { store.ReadInteger("Left"); }), "Failed to get data for 'Left'");
    EXPECT_EQ(ErrorOf([&] { store.ReadBool("Maximized"); }), "Failed to get data for 'Maximized'");
    // Starts with an entry so that the calls below prove they replace the list and do not append
    // to it.
    Names list{"stale"};
    store.GetValueNames(list);
    EXPECT_EQ(list, Names{});
    store.GetKeyNames(list);
    EXPECT_EQ(list, Names{});
    EXPECT_FALSE(store.DeleteKey("Nothing\\Here"));
}

struct ReadCase {
    const char* Label;
    const char* Value;
    enum { String, Integer, Bool } Read;
    const char* Expected; // the result, or the error text
    friend void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.Label; }
};

class SettingsReadTest : public SettingsFileTest, public ::testing::WithParamInterface<ReadCase> {};

// One key holds a value of each kind, and every row reads one of them through one of the three
// read methods.
TEST_P(SettingsReadTest, ReadsEachStoredType) {
    WriteSettings("[HKEY_CURRENT_USER\\T]\n"
                  "\"sz\"=\"texto\"\n"
                  "\"expand\"=hex(2):25,48,4f,4d,45,25,00\n"
                  "\"embedded\"=hex(1):61,00,62,00\n"
                  "\"nodata\"=hex(1):\n"
                  "\"emptybin\"=hex:\n"
                  "\"dword\"=dword:0000002a\n"
                  "\"negative\"=dword:ffffffff\n"
                  "\"zero\"=dword:00000000\n"
                  "\"short\"=hex(4):2a,01\n"
                  "\"bin4\"=hex:01,02,03,04\n"
                  "\"bin1\"=hex:01\n"
                  "\"qword\"=hex(b):01,00,00,00,00,00,00,00\n");
    TSettingsStore store(File);
    // Opened without creating, so a fault in the text above would stop the test here.
    ASSERT_TRUE(store.OpenKey("\\T", false));
    const ReadCase& row = GetParam();
    // Results are thrown as well, so that ErrorOf returns one string for success and failure alike
    // and a row needs a single expected text. For dword read as an integer that string is "42".
    std::string got = ErrorOf([&] {
        switch (row.Read) {
        case ReadCase::String:
            throw ERegistryException(store.ReadString(row.Value));
        case ReadCase::Integer:
            throw ERegistryException(std::to_string(store.ReadInteger(row.Value)));
        case ReadCase::Bool:
            throw ERegistryException(store.ReadBool(row.Value) ? "true" : "false");
        }
    });
    EXPECT_EQ(got, row.Expected);
}

// For integers the size and the type give different errors. The string (six bytes with its zero)
// and the qword (eight) exceed four bytes and fail to read, while bin4 and bin1 would fit but have
// the wrong type. A dword of fewer than four bytes is accepted, lowest byte first: 2a,01 is 42 + 1
// * 256 = 298. Strings end at their first zero, and %HOME% is returned unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Types, SettingsReadTest,
    ::testing::Values(
        ReadCase{"SzAsString", "sz", ReadCase::String, "texto"},
        ReadCase{"ExpandSzAsString", "expand", ReadCase::String, "%HOME%"},
        ReadCase{"StringStopsAtZero", "embedded", ReadCase::String, "a"},
        ReadCase{"NoDataIsEmpty", "nodata", ReadCase::String, ""},
        ReadCase{"EmptyBinaryIsEmpty", "emptybin", ReadCase::String, ""},
        ReadCase{"DwordAsString", "dword", ReadCase::String, "Invalid data type for 'dword'"},
        ReadCase{"BinaryAsString", "bin1", ReadCase::String, "Invalid data type for 'bin1'"},
        ReadCase{"DwordAsInteger", "dword", ReadCase::Integer, "42"},
        ReadCase{"NegativeInteger", "negative", ReadCase::Integer, "-1"},
        ReadCase{"ShortDword", "short", ReadCase::Integer, "298"},
        ReadCase{"SzAsInteger", "sz", ReadCase::Integer, "Failed to get data for 'sz'"},
        ReadCase{"SmallBinaryAsInteger", "bin4", ReadCase::Integer, "Invalid data type for 'bin4'"},
        ReadCase{"WideValueAsInteger", "qword", ReadCase::Integer,
                 "Failed to get data for 'qword'"},
        ReadCase{"MissingInteger", "absent", ReadCase::Integer, "Failed to get data for 'absent'"},
        ReadCase{"NonZeroIsTrue", "negative", ReadCase::Bool, "true"},
        ReadCase{"ZeroIsFalse", "zero", ReadCase::Bool, "false"},
        ReadCase{"BoolFailsLikeInteger", "bin1", ReadCase::Bool, "Invalid data type for 'bin1'"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(SettingsFileTest, WrittenValuesComeBackThroughTheFile) {
    // Mixes the characters that need care in quoted text: backslash, quotes, tab, line break and
    // non-ASCII letters.
    const std::string awkward = "C:\\Datos \"nuevos\"\ttab\nlinea ñandú";
    {
        TSettingsStore store(File);
        ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Profiles\\Demo", true));
        store.WriteString("Port", "2121");
        store.WriteString("Awkward", awkward);
        store.WriteString("Empty", "");
        store.WriteInteger("Max", INT_MAX);
        // The file stores a dword as unsigned hex digits, so the extremes check that the sign
        // survives the trip, as ffffffff does for -1.
        store.WriteInteger("Min", INT_MIN);
        store.WriteInteger("Answer", 42);
        store.WriteBool("Anonimo", true);
        store.WriteBool("Proxy", false);
        store.CloseKey();
    }
    TSettingsStore reader(File);
    ASSERT_TRUE(reader.OpenKey(std::string(Root) + "\\Profiles\\Demo", false));
    EXPECT_EQ(reader.ReadString("Port"), "2121");
    EXPECT_EQ(reader.ReadString("Awkward"), awkward);
    EXPECT_EQ(reader.ReadString("Empty"), "");
    EXPECT_EQ(reader.ReadInteger("Max"), INT_MAX);
    EXPECT_EQ(reader.ReadInteger("Min"), INT_MIN);
    EXPECT_TRUE(reader.ReadBool("Anonimo"));
    EXPECT_FALSE(reader.ReadBool("Proxy"));

    // A round trip alone would also pass if writer and reader shared the same mistake, so the raw
    // text is checked too; 42 has to appear as 0000002a.
    std::string text = ReadText(File);
    // Searching backwards from position 0 matches only at the very start, so nothing may precede
    // the header.
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\VESK Software\\VESK-FTP\\Profiles\\Demo]\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"Port\"=\"2121\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Answer\"=dword:0000002a\n"), std::string::npos);
    EXPECT_NE(text.find("\"Anonimo\"=dword:00000001\n"), std::string::npos);
}

TEST_F(SettingsFileTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Profiles\\Configuración Casa", true));
    store.WriteString("Host", "uno");
    // Opened without creating, so success proves that the path matched the existing key. Ó against
    // ó shows that ignoring case goes beyond ASCII letters.
    ASSERT_TRUE(
        store.OpenKey("\\SOFTWARE\\vesk software\\Vesk-Ftp\\PROFILES\\CONFIGURACIÓN casa", false));
    // Replaces the data of Host but not its name, as the list below confirms.
    store.WriteString("HOST", "dos");
    store.WriteString("ext", "");
    store.WriteString("EXT", "");
    EXPECT_EQ(store.ReadString("host"), "dos");
    Names values;
    store.GetValueNames(values);
    EXPECT_EQ(values, (Names{"Host", "ext"})) << "one value each, first spelling kept";

    // May create, yet must find the existing Profiles; a second key differing only in case would
    // come back with an empty list.
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\profiles", true));
    Names keys;
    store.GetKeyNames(keys);
    EXPECT_EQ(keys, Names{"Configuración Casa"});
}

TEST_F(SettingsFileTest, PathSpellingsNameTheSameKeys) {
    TSettingsStore store(File);
    ASSERT_TRUE(store.OpenKey("Software\\VESK Software\\VESK-FTP\\Config", true))
        << "no key open: a path without backslash starts at the root";
    store.WriteInteger("Left", 7);
    store.CloseKey();

    ASSERT_TRUE(store.OpenKey("Software\\Vesk Software\\VESK-FTP", false));
    // Without a leading backslash the path continues from the key opened just above. The same text
    // would start at the root if no key were open.
    ASSERT_TRUE(store.OpenKey("Config", false)) << "relative to the open key";
    EXPECT_EQ(store.ReadInteger("Left"), 7);
    EXPECT_FALSE(store.OpenKey("Config", false)) << "Config has no Config below it";
    EXPECT_EQ(store.ReadInteger("Left"), 7) << "a failed open keeps the current key";
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config", false));
    ASSERT_TRUE(store.OpenKey("", false)) << "an empty path is the open key itself";
    EXPECT_EQ(store.ReadInteger("Left"), 7);

    // Blank names arise from a doubled backslash or one at the end. The first two paths start at
    // the root and the third at the open key, and creating is requested so that a refusal is not
    // mistaken for a missing key.
    for (const char* bad : {"\\Software\\\\VESK Software", "\\Software\\", "Config\\"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(store.OpenKey(bad, true)) << "blank names are refused";
    }
    store.CloseKey();
    Names rootKeys;
    // With no key open the list is that of the root. Its single entry also shows that none of the
    // spellings above created a second branch.
    store.GetKeyNames(rootKeys);
    EXPECT_EQ(rootKeys, Names{"Software"});
}

TEST_F(SettingsFileTest, DeleteRemovesTheWholeBranchAndNothingElse) {
    TSettingsStore store(File);
    const std::string profiles = std::string(Root) + "\\Profiles";
    // Builds A with two levels below it, a second child of A, and the neighbour B, which has to
    // outlive A. The missing keys in between are created along the way.
    for (const char* key : {"\\A\\Deep\\Deeper", "\\A\\Other", "\\B"}) {
        ASSERT_TRUE(store.OpenKey(profiles + key, true));
        store.WriteString("Host", key);
    }
    ASSERT_TRUE(store.OpenKey(profiles + "\\A", false));
    store.WriteString("Host", "a");

    // Deletes by another spelling of the name, so deletion too must ignore case.
    EXPECT_TRUE(store.DeleteKey(profiles + "\\a"));
    EXPECT_FALSE(store.OpenKey(profiles + "\\A\\Deep\\Deeper", false));
    EXPECT_FALSE(store.OpenKey(profiles + "\\A", false));
    ASSERT_TRUE(store.OpenKey(profiles, false));
    Names keys;
    store.GetKeyNames(keys);
    EXPECT_EQ(keys, Names{"B"});

    EXPECT_TRUE(store.DeleteKey("B")) << "relative to the open key";
    // Deleting a child leaves the open key in place, so the list can be read again without opening
    // Profiles anew.
    store.GetKeyNames(keys);
    EXPECT_EQ(keys, Names{});
    EXPECT_FALSE(store.DeleteKey("B"));
    EXPECT_FALSE(store.DeleteKey("\\")) << "the root of the tree stays";
    // Profiles is empty by now, but deleting its children must not have removed the keys above
    // them.
    ASSERT_TRUE(store.OpenKey(Root, false));
}

TEST_F(SettingsFileTest, ListsKeepTheRegistryOrder) {
    TSettingsStore store(File);
    const std::string profiles = std::string(Root) + "\\Profiles";
    // The keys receive no values; opening them for creation is enough to store them in the file.
    for (const char* name : {"zeta", "Alfa", "beta", "_x", "Gamma"})
        ASSERT_TRUE(store.OpenKey(profiles + "\\" + name, true));
    ASSERT_TRUE(store.OpenKey(std::string(Root) + "\\Config\\Exts", true));
    for (const char* ext : {"txt", "HTML", "c", "xml"})
        store.WriteString(ext, "");

    TSettingsStore reader(File);
    Names list;
    ASSERT_TRUE(reader.OpenKey(profiles, false));
    reader.GetKeyNames(list);
    // The underscore tells which case is compared: it sorts before a lower-case letter but after a
    // capital (5f lies between 41 for A and 61 for a). _x before Alfa therefore means that names
    // are compared in lower case.
    EXPECT_EQ(list, (Names{"_x", "Alfa", "beta", "Gamma", "zeta"})) << "keys by name, any case";
    ASSERT_TRUE(reader.OpenKey(std::string(Root) + "\\Config\\Exts", false));
    reader.GetValueNames(list);
    // Values are not sorted, so their order must pass through the file unchanged.
    EXPECT_EQ(list, (Names{"txt", "HTML", "c", "xml"})) << "values as they were created";
}

TEST_F(SettingsFileTest, EveryOperationSeesTheFileAsItIsNow) {
    TSettingsStore first(File);
    TSettingsStore second(File);
    ASSERT_TRUE(first.OpenKey(std::string(Root) + "\\Conection", true));
    // Opens without creating, which works only because the first store's key is already in the
    // file.
    ASSERT_TRUE(second.OpenKey(std::string(Root) + "\\Conection", false));
    second.WriteString("Profile", "Casa");
    EXPECT_EQ(first.ReadString("Profile"), "Casa");
    EXPECT_TRUE(second.DeleteKey(Root));
    // The first store still points at a key that no longer exists. Reading a string there gives
    // the same empty result as a missing value.
    EXPECT_EQ(first.ReadString("Profile"), "");
    // Writing must not quietly bring the deleted branch back; the key has to be opened for
    // creation again first.
    EXPECT_EQ(ErrorOf([&] { first.WriteString("Profile", "x"); }),
              "Failed to set data for 'Profile'")
        << "a key deleted by someone else cannot take values";
}

} // namespace
} // namespace vesk::test
