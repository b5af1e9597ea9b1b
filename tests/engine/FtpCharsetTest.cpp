/*
 * Checks the path of a file name between raw server bytes and UTF-8 text: decoding for display,
 * encoding for commands, and choosing the set for a name about to be created or renamed. Three row
 * tables each feed one parameterised body, and a row's label becomes its test name. Two sweeps
 * over the bytes 0x80 to 0xFF check that decoding loses nothing, because encoding the shown text
 * must give back the starting bytes.
 */
#include "engine/FtpCharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DecodeRow {
    const char* label;
    std::string bytes;
    TCharset set;
    std::string shown;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the row type's
// namespace. Without it a failing row would print as a dump of raw bytes.
void PrintTo(const DecodeRow& row, std::ostream* os) {
    *os << row.label;
}

// "café" in the bytes of each set, and the text every set shows for it.
const std::vector<DecodeRow> DecodeRows = {
    {"ascii_unchanged", "readme.txt", TCharset::Latin1, "readme.txt"},
    {"valid_utf8_kept_whatever_the_set", "caf\xC3\xA9", TCharset::Latin1, "caf\xC3\xA9"},
    {"valid_utf8_kept_in_auto", "caf\xC3\xA9", TCharset::Auto, "caf\xC3\xA9"},
    {"latin1_byte_in_auto", "caf\xE9.txt", TCharset::Auto, "caf\xC3\xA9.txt"},
    {"latin1_byte_in_latin1", "caf\xE9", TCharset::Latin1, "caf\xC3\xA9"},
    // UTF-8 chosen for a server whose names are Latin-1: never U+FFFD, which no command could
    // send back and which would be saved as the local name.
    {"latin1_byte_in_utf8_falls_back_to_1252", "caf\xE9", TCharset::Utf8, "caf\xC3\xA9"},
    {"utf8_set_keeps_the_valid_sequences", "\xC3\xA9\xE9", TCharset::Utf8, "\xC3\xA9\xC3\xA9"},
    {"euro_byte_in_utf8_falls_back_to_1252", "\x80x", TCharset::Utf8, "\xE2\x82\xACx"},
    {"euro_in_windows1252", "\x80", TCharset::Windows1252, "\xE2\x82\xAC"},
    {"euro_in_auto", "5\x80", TCharset::Auto, "5\xE2\x82\xAC"},
    {"0x80_in_latin1_is_a_c1_control", "\x80", TCharset::Latin1, "\xC2\x80"},
    {"euro_in_latin9", "\xA4", TCharset::Latin9, "\xE2\x82\xAC"},
    {"currency_sign_in_latin1", "\xA4", TCharset::Latin1, "\xC2\xA4"},
    {"oe_in_latin9", "\xBD", TCharset::Latin9, "\xC5\x93"},
    {"undefined_1252_byte_keeps_its_control", "\x81", TCharset::Windows1252, "\xC2\x81"},
    {"overlong_slash_is_not_utf8", "\xC0\xAF", TCharset::Auto, "\xC3\x80\xC2\xAF"},
    {"surrogate_is_not_utf8", "\xED\xA0\x80", TCharset::Latin1, "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"cut_sequence_is_not_utf8", "a\xC3", TCharset::Latin1, "a\xC3\x83"},
    {"four_byte_utf8_kept", "\xF0\x9F\x98\x80", TCharset::Latin1, "\xF0\x9F\x98\x80"},
    {"past_u10ffff_is_not_utf8", "\xF4\x90\x80\x80", TCharset::Utf8,
     "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
};

class CharsetDecode : public testing::TestWithParam<DecodeRow> {};

TEST_P(CharsetDecode, ShowsTheText) {
    const DecodeRow& row = GetParam();
    // For F4 90 80 80 with Utf8 chosen, the sequence lies past U+10FFFF, so each byte is read
    // alone as Windows-1252: F4 gives C3 B4, 90 has no character there and stays a control as C2
    // 90, and each 80 becomes the euro, E2 82 AC.
    EXPECT_EQ(DecodeName(row.bytes, row.set), row.shown);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, so a new label must keep to both.
INSTANTIATE_TEST_SUITE_P(Names, CharsetDecode, testing::ValuesIn(DecodeRows),
                         [](const auto& info) { return std::string(info.param.label); });

struct EncodeRow {
    const char* label;
    std::string typed;
    TCharset set;
    std::string bytes; // empty: refused
};

void PrintTo(const EncodeRow& row, std::ostream* os) {
    *os << row.label;
}

// One character can have a different byte in each set, or none: the euro is 80 in Windows-1252, A4
// in Latin9, and refused in Latin1.
const std::vector<EncodeRow> EncodeRows = {
    {"auto_sends_utf8", "caf\xC3\xA9", TCharset::Auto, "caf\xC3\xA9"},
    {"utf8_sends_utf8", "caf\xC3\xA9", TCharset::Utf8, "caf\xC3\xA9"},
    {"latin1", "caf\xC3\xA9.txt", TCharset::Latin1, "caf\xE9.txt"},
    {"windows1252_euro", "\xE2\x82\xAC", TCharset::Windows1252, "\x80"},
    {"latin9_euro", "\xE2\x82\xAC", TCharset::Latin9, "\xA4"},
    {"latin1_lacks_the_euro", "\xE2\x82\xAC", TCharset::Latin1, ""},
    {"latin9_lacks_the_currency_sign", "\xC2\xA4", TCharset::Latin9, ""},
    {"windows1252_lacks_the_c1_control_0x80", "\xC2\x80", TCharset::Windows1252, ""},
    {"windows1252_keeps_an_undefined_byte", "\xC2\x81", TCharset::Windows1252, "\x81"},
    {"emoji_refused_in_latin1", "a\xF0\x9F\x98\x80", TCharset::Latin1, ""},
    {"bytes_that_are_not_utf8_go_unchanged", "caf\xE9", TCharset::Latin9, "caf\xE9"},
};

class CharsetEncode : public testing::TestWithParam<EncodeRow> {};

TEST_P(CharsetEncode, SendsTheBytes) {
    const EncodeRow& row = GetParam();
    // An empty expectation stands for a refusal, so this table cannot hold a row whose correct
    // output is empty. The return keeps the call below from throwing outside an assertion.
    if (row.bytes.empty()) {
        EXPECT_THROW(EncodeName(row.typed, row.set), ECharsetError);
        return;
    }
    EXPECT_EQ(EncodeName(row.typed, row.set), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Names, CharsetEncode, testing::ValuesIn(EncodeRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Charset, NoByteOfAnySetShowsAsTheReplacementCharacter) {
    for (TCharset set : {TCharset::Auto, TCharset::Utf8, TCharset::Latin1, TCharset::Windows1252,
                         TCharset::Latin9}) {
        SCOPED_TRACE(CharsetName(set));
        for (int value = 0x80; value <= 0xFF; ++value) {
            // One byte from 0x80 up after an ASCII letter is never valid UTF-8, so even Auto and
            // Utf8 must take their single-byte fallback here.
            const std::string shown =
                DecodeName("a" + std::string(1, static_cast<char>(value)), set);
            ASSERT_TRUE(IsValidUtf8(shown)) << value;
            EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << value;
            // Auto and Utf8 encode as UTF-8, so the byte E9, shown as C3 A9, would go out as C3
            // A9. SingleByteSet has to name the set the decoding fell back to for E9 to return.
            EXPECT_EQ(EncodeName(shown, SingleByteSet(set)),
                      "a" + std::string(1, static_cast<char>(value)))
                << value;
        }
    }
}

struct NewNameRow {
    const char* label;
    std::string replaced; // a rename's old name; empty for a new name
    std::vector<std::string> folder;
    TCharset chosen;
    bool serverUtf8;
    std::string sent; // "té" as it goes out; empty: refused
    std::string typed = "t\xC3\xA9";
};

void PrintTo(const NewNameRow& row, std::ostream* os) {
    *os << row.label;
}

// These two must stand above the table, which copies them during initialisation in order of
// definition. Both spell "niño", but F1 followed by "o" is not valid UTF-8, which marks the second
// as a single-byte name.
const std::string Utf8Name = "ni\xC3\xB1o";
const std::string LatinName = "ni\xF1o";

// The rows fix an order of evidence. A non-ASCII old name outranks the folder and the chosen set.
// Otherwise the encoding most used in the folder wins, so one UTF-8 name against two Latin-1 names
// sends E9, and a tie goes to the chosen set. With ASCII names or none, the chosen set applies
// unless the server announces UTF-8: Latin1 then sends C3 A9 instead of E9.
const std::vector<NewNameRow> NewNameRows = {
    {"rename_of_a_latin1_name_in_auto", "caf\xE9", {}, TCharset::Auto, false, "t\xE9"},
    {"rename_of_a_latin1_name_on_a_utf8_server", "caf\xE9", {}, TCharset::Auto, true, "t\xE9"},
    {"rename_of_a_latin1_name_with_utf8_chosen", "caf\xE9", {}, TCharset::Utf8, true, "t\xE9"},
    {"rename_of_a_utf8_name_with_latin1_chosen",
     "caf\xC3\xA9",
     {LatinName, LatinName},
     TCharset::Latin1,
     false,
     "t\xC3\xA9"},
    {"rename_of_an_ascii_name_follows_the_folder",
     "readme",
     {LatinName},
     TCharset::Auto,
     true,
     "t\xE9"},
    {"latin1_folder", "", {"a.txt", LatinName}, TCharset::Auto, true, "t\xE9"},
    {"utf8_folder", "", {Utf8Name, "a.txt"}, TCharset::Latin9, false, "t\xC3\xA9"},
    {"mixed_folder_takes_the_most_used",
     "",
     {Utf8Name, LatinName, LatinName},
     TCharset::Auto,
     true,
     "t\xE9"},
    {"mixed_folder_utf8_most_used",
     "",
     {Utf8Name, Utf8Name, LatinName},
     TCharset::Latin1,
     false,
     "t\xC3\xA9"},
    {"mixed_folder_tie_goes_to_the_profile_utf8",
     "",
     {Utf8Name, LatinName},
     TCharset::Auto,
     false,
     "t\xC3\xA9"},
    {"mixed_folder_tie_goes_to_the_profile_latin9",
     "",
     {Utf8Name, LatinName},
     TCharset::Latin9,
     false,
     "t\xE9"},
    {"ascii_folder_auto_sends_utf8", "", {"a.txt", "b"}, TCharset::Auto, false, "t\xC3\xA9"},
    {"empty_folder_latin1_chosen", "", {}, TCharset::Latin1, false, "t\xE9"},
    {"empty_folder_latin1_chosen_server_announces_utf8",
     "",
     {},
     TCharset::Latin1,
     true,
     "t\xC3\xA9"},
    {"latin1_folder_in_latin9_writes_the_euro",
     "",
     {LatinName},
     TCharset::Latin9,
     false,
     "\xA4",
     "\xE2\x82\xAC"},
    {"latin1_folder_in_auto_writes_the_euro_as_1252",
     "",
     {LatinName},
     TCharset::Auto,
     true,
     "\x80",
     "\xE2\x82\xAC"},
    {"latin1_folder_refuses_what_its_set_lacks",
     "",
     {LatinName},
     TCharset::Latin1,
     false,
     "",
     "\xE6\x97\xA5"},
    {"a_name_holding_controls_is_no_evidence_of_utf8",
     "",
     {"a\x1B", LatinName},
     TCharset::Auto,
     true,
     "t\xE9"},
};

class CharsetNewName : public testing::TestWithParam<NewNameRow> {};

TEST_P(CharsetNewName, GoesOutInTheFoldersSet) {
    const NewNameRow& row = GetParam();
    // Only the effect of the set is compared. Since é is E9 in Latin1, Windows-1252 and Latin9
    // alike, "té" cannot tell them apart; the euro rows can, with A4 for Latin9 and 80 for
    // Windows-1252.
    const TCharset set = NewNameCharset(row.replaced, row.folder, row.chosen, row.serverUtf8);
    if (row.sent.empty()) {
        EXPECT_THROW(EncodeName(row.typed, set), ECharsetError);
        return;
    }
    EXPECT_EQ(EncodeName(row.typed, set), row.sent);
}

INSTANTIATE_TEST_SUITE_P(Names, CharsetNewName, testing::ValuesIn(NewNameRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Charset, EveryByteOfASingleByteSetComesBackAsItWas) {
    for (TCharset set : {TCharset::Latin1, TCharset::Windows1252, TCharset::Latin9}) {
        SCOPED_TRACE(CharsetName(set));
        for (int value = 0x80; value <= 0xFF; ++value) {
            const std::string bytes(1, static_cast<char>(value));
            const std::string shown = DecodeName(bytes, set);
            ASSERT_TRUE(IsValidUtf8(shown)) << value;
            EXPECT_EQ(EncodeName(shown, set), bytes) << value;
        }
    }
}

TEST(Charset, NamesAsTheSettingsStoreThem) {
    struct Row {
        const char* name;
        TCharset set;
        bool known;
    };
    const Row rows[] = {
        {"auto", TCharset::Auto, true},          {"", TCharset::Auto, true},
        {"UTF-8", TCharset::Utf8, true},         {"utf-8", TCharset::Utf8, true},
        {"ISO-8859-1", TCharset::Latin1, true},  {"Windows-1252", TCharset::Windows1252, true},
        {"ISO-8859-15", TCharset::Latin9, true}, {"ISO-8859-16", TCharset::Auto, false},
        {"UTF8", TCharset::Auto, false},         {"ISO-8859-1 ", TCharset::Auto, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as the opposite of the expected answer, so a CharsetFromName that leaves the flag
        // untouched fails.
        bool known = !row.known;
        EXPECT_EQ(CharsetFromName(row.name, known), row.set);
        EXPECT_EQ(known, row.known);
        if (row.known && row.name[0] != '\0') {
            // Compared by set, not by text: "UTF-8" and "utf-8" read as the same set, and
            // CharsetName can return only one spelling. Unknown names are left out because their
            // Auto is a fallback.
            EXPECT_EQ(CharsetFromName(CharsetName(row.set), known), row.set);
        }
    }
}

} // namespace
