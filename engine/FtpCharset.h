#pragma once

// Remote names are bytes. What the server sends is kept as it came and sent back unchanged; only
// the text shown to the user is decoded, and only a name the user types is encoded. Bytes that are
// valid UTF-8 are shown as UTF-8 whatever the chosen set; the set decides only for the others.

#include <stdexcept>
#include <string>
#include <string_view>

// Auto shows bytes that are not valid UTF-8 as Windows-1252 (a superset of the printable
// ISO-8859-1), the set of most servers that do not speak UTF-8.
enum class TCharset { Auto, Utf8, Latin1, Windows1252, Latin9 };

// A typed name holds a character the chosen set cannot write.
class ECharsetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The set for a name as the settings store it ("auto", "UTF-8", "ISO-8859-1", "Windows-1252",
// "ISO-8859-15"; letter case ignored; an empty name is the default "auto"). An unknown name gives
// Auto with known == false, so the caller can say so once.
TCharset CharsetFromName(const std::string& name, bool& known);
// The name the settings store for the set.
const char* CharsetName(TCharset set);

bool IsValidUtf8(std::string_view bytes);

// The UTF-8 text to show for a name's bytes: the bytes themselves where they are valid UTF-8;
// otherwise decoded in the set (Auto: Windows-1252; Utf8: each byte outside a valid sequence
// becomes U+FFFD). Never throws for any input.
std::string DecodeName(const std::string& bytes, TCharset set);

// The bytes to send for a name the user typed (UTF-8 text): the text itself for Auto and Utf8,
// else each character written in the set; throws ECharsetError for a character the set lacks.
// Text that is not valid UTF-8 is bytes already (a local file's name) and goes unchanged.
std::string EncodeName(const std::string& utf8, TCharset set);
