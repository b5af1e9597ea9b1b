#pragma once

// Remote names are bytes. What the server sends is kept as it came and sent back unchanged; only
// the text shown to the user is decoded, and only a name the user types is encoded. Bytes that are
// valid UTF-8 are shown as UTF-8 whatever the chosen set; the set decides only for the others.
// A new name goes out in the set its folder already uses, so one folder never ends up holding
// names in two encodings because of us.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The single-byte set that reads names which are not UTF-8: the chosen set, or Windows-1252 where
// the choice is Auto or Utf8 (a name that is not UTF-8 would otherwise show, and be saved
// locally, as U+FFFD, which no command can send back).
TCharset SingleByteSet(TCharset set);

// The UTF-8 text to show for a name's bytes: the bytes themselves where they are valid UTF-8;
// otherwise decoded in SingleByteSet(set) (Utf8: only the bytes outside a valid sequence are).
// Never U+FFFD, never throws for any input.
std::string DecodeName(const std::string& bytes, TCharset set);

// The bytes to send for a name the user typed (UTF-8 text): the text itself for Auto and Utf8,
// else each character written in the set; throws ECharsetError for a character the set lacks.
// Text that is not valid UTF-8 is bytes already (a local file's name) and goes unchanged.
std::string EncodeName(const std::string& utf8, TCharset set);

// The set a new name goes out in: Utf8, or a single-byte set (SingleByteSet(chosen)).
// - A rename takes the set of the name it replaces, where that name is not plain ASCII.
// - Otherwise the folder's names that are not plain ASCII decide: the set most of them are
//   written in (a name that is not valid UTF-8 counts for the single-byte set).
// - A folder with no such names, or as many of each, gets the profile's choice: its single-byte
//   set where one is chosen and the server did not announce "UTF8", else UTF-8.
TCharset NewNameCharset(const std::string& replaced, const std::vector<std::string>& folderNames,
                        TCharset chosen, bool serverUtf8);
