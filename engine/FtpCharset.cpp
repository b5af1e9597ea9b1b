/*
 * Turns the bytes of remote names into UTF-8 text and typed text back into bytes. DecodeName
 * passes valid UTF-8 through and otherwise rebuilds the name character by character, with
 * SequenceAt or DecodeByte reading and AppendUtf8 writing. EncodeName goes the other way through
 * EncodeCode, which searches DecodeByte's own results, so both directions share one set of tables.
 * NewNameCharset picks the set for a new name from the names around it. Nothing is kept between
 * calls.
 */
#include "engine/FtpCharset.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace {

// Windows-1252 at 0x80 to 0x9F. The five bytes the set leaves undefined keep the C1 control of
// the same value, so that every byte still decodes to a character and encodes back to itself.
constexpr std::array<char32_t, 32> Windows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ISO-8859-15 differs from ISO-8859-1 in these eight places.
struct TLatin9Change {
    unsigned char byte;
    char32_t code;
};
constexpr std::array<TLatin9Change, 8> Latin9Changes{{{0xA4, 0x20AC},
                                                      {0xA6, 0x0160},
                                                      {0xA8, 0x0161},
                                                      {0xB4, 0x017D},
                                                      {0xB8, 0x017E},
                                                      {0xBC, 0x0152},
                                                      {0xBD, 0x0153},
                                                      {0xBE, 0x0178}}};

char32_t DecodeByte(unsigned char byte, TCharset set) {
    if (byte < 0x80)
        return byte;
    switch (SingleByteSet(set)) {
    case TCharset::Windows1252:
        // From 0xA0 up the byte equals its code point, so the table covers only 0x80 to 0x9F: byte
        // 0x80 reads index 0, U+20AC.
        return byte < 0xA0 ? Windows1252High[byte - 0x80] : byte;
    case TCharset::Latin9:
        for (const auto& change : Latin9Changes) {
            if (change.byte == byte)
                return change.code;
        }
        return byte;
    case TCharset::Latin1:
    // SingleByteSet has already turned Auto and Utf8 into Windows1252, so these two labels only
    // complete the switch.
    case TCharset::Auto:
    case TCharset::Utf8:
        break;
    }
    return byte;
}

// The byte that writes the character in a single-byte set; false where the set lacks it.
bool EncodeCode(char32_t code, TCharset set, unsigned char& byte) {
    if (code < 0x80) {
        byte = static_cast<unsigned char>(code);
        return true;
    }
    // Trying each upper byte keeps encoding the exact inverse of DecodeByte: U+20AC is found at
    // 0x80 in Windows1252 and at 0xA4 in Latin9. U+00A4 is not found in Latin9, since its byte
    // there decodes to U+20AC.
    for (unsigned value = 0x80; value <= 0xFF; ++value) {
        if (DecodeByte(static_cast<unsigned char>(value), set) == code) {
            byte = static_cast<unsigned char>(value);
            return true;
        }
    }
    return false;
}

// Does not check for surrogates or values past U+10FFFF; the codes come from DecodeByte or
// SequenceAt, which yield neither. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of text (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF), with its character in code; 0 where none starts there.
std::size_t SequenceAt(std::string_view text, char32_t& code) {
    // Reads the first byte unchecked, so text must not be empty; the callers loop only while bytes
    // remain.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t low = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; leads above F4
    // would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, low = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, low = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, low = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and the loop below never
    // reads past it.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 AF yields 0x2F, below the 0x800
    // a three-byte form must reach, and ED A0 80 yields the surrogate U+D800.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    // The cast matters where char is signed: std::tolower is undefined for negative values other
    // than EOF.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

constexpr std::array<TCharset, 5> AllSets{TCharset::Auto, TCharset::Utf8, TCharset::Latin1,
                                          TCharset::Windows1252, TCharset::Latin9};

bool IsAscii(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

TCharset SingleByteSet(TCharset set) {
    return set == TCharset::Auto || set == TCharset::Utf8 ? TCharset::Windows1252 : set;
}

// CharsetFromName compares against these same strings, so changing one makes names already stored
// under the old spelling unknown.
const char* CharsetName(TCharset set) {
    switch (set) {
    case TCharset::Utf8:
        return "UTF-8";
    case TCharset::Latin1:
        return "ISO-8859-1";
    case TCharset::Windows1252:
        return "Windows-1252";
    case TCharset::Latin9:
        return "ISO-8859-15";
    case TCharset::Auto:
        break;
    }
    return "auto";
}

TCharset CharsetFromName(const std::string& name, bool& known) {
    known = true;
    const std::string key = Lower(name);
    // Returns with known still true, so an empty setting is not reported as an unknown name.
    if (key.empty())
        return TCharset::Auto;
    for (TCharset set : AllSets) {
        if (key == Lower(CharsetName(set)))
            return set;
    }
    known = false;
    return TCharset::Auto;
}

bool IsValidUtf8(std::string_view bytes) {
    char32_t code = 0;
    while (!bytes.empty()) {
        const std::size_t length = SequenceAt(bytes, code);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string DecodeName(const std::string& bytes, TCharset set) {
    if (IsValidUtf8(bytes))
        return bytes;
    std::string text;
    text.reserve(bytes.size() * 2);
    std::string_view rest(bytes);
    while (!rest.empty()) {
        char32_t code = 0;
        // Only Utf8 looks for valid sequences inside a broken name. For the bytes C3 A9 E9 it
        // gives "éé", while Auto reads each byte alone and gives "Ã©é".
        std::size_t length = set == TCharset::Utf8 ? SequenceAt(rest, code) : 0;
        if (length == 0) {
            code = DecodeByte(static_cast<unsigned char>(rest[0]), set);
            length = 1;
        }
        AppendUtf8(text, code);
        rest.remove_prefix(length);
    }
    return text;
}

std::string EncodeName(const std::string& utf8, TCharset set) {
    if (set == TCharset::Auto || set == TCharset::Utf8 || !IsValidUtf8(utf8))
        return utf8;
    std::string bytes;
    bytes.reserve(utf8.size());
    std::string_view rest(utf8);
    while (!rest.empty()) {
        char32_t code = 0;
        // The validity check above guarantees a length of at least 1 here; a 0 would keep the loop
        // from advancing.
        const std::size_t length = SequenceAt(rest, code);
        unsigned char byte = 0;
        if (!EncodeCode(code, set, byte))
            throw ECharsetError("El nombre \"" + utf8 + "\" no se puede escribir en " +
                                CharsetName(set));
        bytes += static_cast<char>(byte);
        rest.remove_prefix(length);
    }
    return bytes;
}

TCharset NewNameCharset(const std::string& replaced, const std::vector<std::string>& folderNames,
                        TCharset chosen, bool serverUtf8) {
    const TCharset single = SingleByteSet(chosen);
    // An empty replaced name counts as ASCII, so a new name that replaces nothing falls through to
    // the folder's names.
    if (!IsAscii(replaced))
        return IsValidUtf8(replaced) ? TCharset::Utf8 : single;
    std::size_t utf8 = 0;
    std::size_t other = 0;
    for (const std::string& name : folderNames) {
        if (IsAscii(name))
            continue;
        // The conditional yields the counter itself, so the increment lands on whichever one the
        // name belongs to.
        ++(IsValidUtf8(name) ? utf8 : other);
    }
    if (utf8 != other)
        return utf8 > other ? TCharset::Utf8 : single;
    // Tests chosen rather than single, because Auto also gives Windows1252 there. With Latin9
    // chosen, a tie gives Latin9 if serverUtf8 is false and Utf8 if it is true.
    const bool singleChosen = chosen != TCharset::Auto && chosen != TCharset::Utf8;
    return singleChosen && !serverUtf8 ? single : TCharset::Utf8;
}
