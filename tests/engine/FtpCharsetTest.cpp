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
    {"latin1_byte_in_utf8_is_replaced", "caf\xE9", TCharset::Utf8, "caf\xEF\xBF\xBD"},
    {"utf8_set_keeps_the_valid_sequences", "\xC3\xA9\xE9", TCharset::Utf8, "\xC3\xA9\xEF\xBF\xBD"},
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
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class CharsetDecode : public testing::TestWithParam<DecodeRow> {};

TEST_P(CharsetDecode, ShowsTheText) {
    const DecodeRow& row = GetParam();
    EXPECT_EQ(DecodeName(row.bytes, row.set), row.shown);
}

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
    if (row.bytes.empty()) {
        EXPECT_THROW(EncodeName(row.typed, row.set), ECharsetError);
        return;
    }
    EXPECT_EQ(EncodeName(row.typed, row.set), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Names, CharsetEncode, testing::ValuesIn(EncodeRows),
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
        bool known = !row.known;
        EXPECT_EQ(CharsetFromName(row.name, known), row.set);
        EXPECT_EQ(known, row.known);
        if (row.known && row.name[0] != '\0') {
            EXPECT_EQ(CharsetFromName(CharsetName(row.set), known), row.set);
        }
    }
}

} // namespace
