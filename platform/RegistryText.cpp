/*
 * Turns registry-export text into a list of changes, edits the in-memory tree of keys and values,
 * and writes a tree back as text. Parsing yields operations, not a tree; they are then applied one
 * by one through a counter that refuses what would pass the bounds on keys and values. Names
 * compare lower-cased, and finding subkeys by halving depends on their staying in exactly that
 * order. Walks over whole trees use an explicit stack, so a deep tree cannot exhaust the call
 * stack. Text is written with the V4 header, under which the reader takes hex bytes as they stand.
 */
#include "platform/RegistryText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace {

constexpr std::string_view HeaderV4 = "REGEDIT4";
constexpr std::string_view HeaderV5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view RootName = "HKEY_CURRENT_USER";

// Reads a name lower-cased, byte by byte without copying it: ASCII letters and the Latin-1
// capitals (U+00C0..U+00DE but U+00D7) in UTF-8.
class TFoldedName {
public:
    explicit TFoldedName(std::string_view name) : Name(name) {}

    // Yields one folded byte per call and false at the end. Folding swaps bytes one for one, so a
    // name keeps its length, which SameRegName relies on when it compares sizes first.
    bool Next(unsigned char& out) {
        if (At >= Name.size())
            return false;
        auto c = static_cast<unsigned char>(Name[At]);
        if (AfterLead) {
            AfterLead = false;
            // The second byte of a two-byte letter is folded by adding 0x20: C3 84 (Ä) becomes C3
            // A4 (ä). 0x97 is the multiplication sign, which has no lower case.
            if (c >= 0x80 && c <= 0x9E && c != 0x97)
                c = static_cast<unsigned char>(c + 0x20);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
        } else if (c == 0xC3 && At + 1 < Name.size()) {
            AfterLead = true;
        }
        ++At;
        out = c;
        return true;
    }

private:
    std::string_view Name;
    std::size_t At = 0;
    // Set when the byte just read was 0xC3 with another byte behind it, so that the next call
    // folds that byte as the second half of a letter.
    bool AfterLead = false;
};

// Compares the lower-cased names byte by byte, as unsigned bytes.
int CompareFolded(std::string_view a, std::string_view b) {
    TFoldedName left(a), right(b);
    unsigned char x = 0, y = 0;
    while (true) {
        const bool moreLeft = left.Next(x);
        const bool moreRight = right.Next(y);
        // When one name is a prefix of the other the shorter sorts first, so "ab" comes before
        // "abc"; both ending together means equal.
        if (!moreLeft || !moreRight)
            return moreLeft ? 1 : (moreRight ? -1 : 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Tab is let through; line breaks, zero bytes and the other bytes below 0x20 are not, since they
// would break the one-line form of names and quoted texts.
bool HasControlBytes(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t';
    });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameRegName(s.substr(0, prefix.size()), prefix);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; unpaired surrogates become U+FFFD. An odd last byte is dropped.
std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size) {
    std::string out;
    std::size_t units = size / 2;
    // Puts the low byte first, whatever the byte order of the machine, and needs no alignment of
    // the data.
    auto unit = [data](std::size_t i) { return char16_t(data[2 * i] | (data[2 * i + 1] << 8)); };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra ++i then skips the second half, which would otherwise be read again as
            // unpaired.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Reads a quoted text at the start of s ("\\" and "\"" escaped); returns the rest after the
// closing quote, or nothing when the quote is not closed.
std::optional<std::string_view> ReadQuoted(std::string_view s, std::string& text) {
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    text.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"')
            return s.substr(i + 1);
        // Only a doubled backslash or an escaped quote is unescaped. A backslash before any other
        // character stays as it is, so a hand-written "C:\Temp" reads as C:\Temp.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            c = s[++i];
        text += c;
    }
    return std::nullopt;
}

// Accepts one to eight hex digits and nothing else. Eight digits always fit 32 bits, and the check
// on end refuses input that is only partly a number, such as "1g".
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// "0a,ff,..." with optional blanks; an empty list is a value with no data.
bool ParseHexBytes(std::string_view list, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    list = TrimRight(TrimLeft(list));
    if (list.empty())
        return true;
    while (true) {
        auto comma = list.find(',');
        auto item = TrimRight(TrimLeft(list.substr(0, comma)));
        // This also refuses a trailing comma: "0a," leaves an empty last item, so a list cut off
        // between two bytes fails too.
        if (item.size() != 2) // a cut-off byte must not pass for another value
            return false;
        auto byte = ParseHexNumber(item);
        if (!byte)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string_view::npos)
            return true;
        list = list.substr(comma + 1);
    }
}

class TScriptReader {
public:
    explicit TScriptReader(std::string_view text) { SplitLines(text); }

    // Good for one call, as the result is moved out. Without a known header the first line is kept
    // and read like any other, and HeaderOk stays false for the caller to judge.
    TRegScript Read() {
        std::size_t i = 0;
        SkipBlank(i);
        if (i < Lines.size()) {
            auto first = TrimRight(TrimLeft(Lines[i]));
            if (first == HeaderV4 || first == HeaderV5) {
                Result.HeaderOk = true;
                Unicode = first == HeaderV5;
                ++i;
            }
        } else {
            Result.HeaderOk = true; // an empty file holds nothing to lose
        }
        while (i < Lines.size())
            ReadLine(i);
        return std::move(Result);
    }

private:
    std::vector<std::string> Lines;
    TRegScript Result;
    // Set by the V5 header: hex data of the text types is then UTF-16LE and is converted to UTF-8
    // on reading.
    bool Unicode = false;
    // Values are accepted only in state Key. None holds before the first key line, Bad after a key
    // line that was refused or that deletes a key; value lines met in either count as bad.
    enum class Section { None, Key, Bad } Current = Section::None;
    TRegPath CurrentKey;

    void SplitLines(std::string_view text) {
        // Declared outside the branch because text becomes a view into it; it must live until the
        // lines have been copied out.
        std::string decoded;
        if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
            static_cast<unsigned char>(text[1]) == 0xFE) {
            decoded = Utf16ToUtf8(reinterpret_cast<const std::uint8_t*>(text.data()) + 2,
                                  text.size() - 2);
            text = decoded;
        } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        std::size_t start = 0;
        // The test is <= so that empty text still gives one empty line, and text ending in a line
        // break gives an empty last line. Read skips both as blank.
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            auto line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            Lines.emplace_back(line);
            start = end + 1;
        }
    }

    void SkipBlank(std::size_t& i) const {
        while (i < Lines.size() && TrimRight(TrimLeft(Lines[i])).empty())
            ++i;
    }

    // Takes one logical line and moves i past it, including any continuation lines. A line that
    // cannot be read is counted in BadLines and skipped, so the lines after it are still read.
    void ReadLine(std::size_t& i) {
        std::string_view line = TrimRight(TrimLeft(Lines[i]));
        ++i;
        if (line.empty() || line.front() == ';')
            return;
        if (HasControlBytes(line)) {
            ++Result.BadLines;
            return;
        }
        if (line.front() == '[') {
            ReadKeyLine(line);
            return;
        }
        std::string joined(line);
        // Long binary values continue on the next lines after a trailing backslash.
        while (!joined.empty() && joined.back() == '\\' &&
               joined.find("=hex") != std::string::npos && i < Lines.size()) {
            joined.pop_back();
            auto next = TrimRight(TrimLeft(Lines[i]));
            // The offending line is not consumed, so the next call counts it as bad by itself. The
            // value gathered so far goes on to be parsed without it.
            if (HasControlBytes(next))
                break;
            joined += next;
            ++i;
        }
        if (Current != Section::Key || !ReadValueLine(joined))
            ++Result.BadLines;
    }

    void ReadKeyLine(std::string_view line) {
        // Assumed bad until the line proves good, so that after an early return the values below
        // are not added to the key that came before.
        Current = Section::Bad;
        if (line.size() < 2 || line.back() != ']') {
            ++Result.BadLines;
            return;
        }
        auto inner = line.substr(1, line.size() - 2);
        bool remove = !inner.empty() && inner.front() == '-';
        if (remove)
            inner.remove_prefix(1);
        TRegPath path;
        // Removing the root itself is refused: "[-HKEY_CURRENT_USER]" gives an empty path.
        if (!SplitKeyPath(inner, path) || (remove && path.empty())) {
            ++Result.BadLines;
            return;
        }
        if (remove) {
            Result.Ops.push_back({TRegOp::Kind::DeleteKey, path, {}});
            return;
        }
        Result.Ops.push_back({TRegOp::Kind::CreateKey, path, {}});
        Current = Section::Key;
        CurrentKey = std::move(path);
    }

    // Splits "HKEY_CURRENT_USER\A\B" into {A, B}; the root alone gives an empty path. Another
    // root, an empty name (a doubled or trailing backslash) or more than MaxRegDepth names fail,
    // and path may then be partly filled.
    static bool SplitKeyPath(std::string_view inner, TRegPath& path) {
        auto slash = inner.find('\\');
        if (!SameRegName(inner.substr(0, slash), RootName))
            return false;
        while (slash != std::string_view::npos) {
            inner = inner.substr(slash + 1);
            slash = inner.find('\\');
            auto name = inner.substr(0, slash);
            if (name.empty() || path.size() == MaxRegDepth)
                return false;
            path.emplace_back(name);
        }
        return true;
    }

    // Expects a line that is not empty, which ReadLine ensures. An "@" leaves the name empty,
    // meaning the key's unnamed value, and "-" as the whole data asks for deletion.
    bool ReadValueLine(std::string_view line) {
        TRegOp op{TRegOp::Kind::SetValue, CurrentKey, {}};
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else {
            auto after = ReadQuoted(line, op.Value.Name);
            if (!after)
                return false;
            rest = *after;
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != '=')
            return false;
        rest = TrimLeft(rest.substr(1));
        if (rest == "-") {
            op.What = TRegOp::Kind::DeleteValue;
        } else if (!ReadData(rest, op.Value) || op.Value.Data.size() > MaxRegValueBytes) {
            return false;
        }
        Result.Ops.push_back(std::move(op));
        return true;
    }

    bool ReadData(std::string_view data, TRegValue& value) const {
        if (!data.empty() && data.front() == '"') {
            std::string text;
            auto after = ReadQuoted(data, text);
            if (!after || !TrimLeft(*after).empty())
                return false;
            value.Type = RegType::Sz;
            value.Data.assign(text.begin(), text.end());
            // Strings are stored with their terminating zero, so "ab" takes three bytes and ""
            // takes one. IsPlainString expects the same form when writing.
            value.Data.push_back(0);
            return true;
        }
        if (StartsWithNoCase(data, "dword:")) {
            // Always eight digits: fewer means the line was cut off.
            auto digits = data.substr(6);
            auto number = ParseHexNumber(digits);
            if (!number || digits.size() != 8)
                return false;
            value.Type = RegType::Dword;
            value.Data.resize(4);
            // Stored low byte first on every machine: dword:00000102 becomes 02 01 00 00.
            // FormatValue puts the number together in the same order.
            for (int b = 0; b < 4; ++b)
                value.Data[b] = static_cast<std::uint8_t>(*number >> (8 * b));
            return true;
        }
        return ReadHexData(data, value);
    }

    // Reads "hex:" as binary and "hex(n):" as type n, itself in hex. Types without a name in this
    // code are accepted and keep their number, so they survive a rewrite.
    bool ReadHexData(std::string_view data, TRegValue& value) const {
        if (!StartsWithNoCase(data, "hex"))
            return false;
        data.remove_prefix(3);
        value.Type = RegType::Binary;
        if (!data.empty() && data.front() == '(') {
            auto close = data.find(')');
            if (close == std::string_view::npos)
                return false;
            auto type = ParseHexNumber(data.substr(1, close - 1));
            if (!type)
                return false;
            value.Type = *type;
            data.remove_prefix(close + 1);
        }
        if (data.empty() || data.front() != ':' || !ParseHexBytes(data.substr(1), value.Data))
            return false;
        bool text = value.Type == RegType::Sz || value.Type == RegType::ExpandSz || value.Type == 7;
        if (Unicode && text) {
            // Half a UTF-16 unit means the data is incomplete, so the line is refused before the
            // conversion would silently drop the odd byte.
            if (value.Data.size() % 2 != 0)
                return false;
            // The terminating zero is converted along with the text: 41,00,00,00 becomes 41,00.
            auto utf8 = Utf16ToUtf8(value.Data.data(), value.Data.size());
            value.Data.assign(utf8.begin(), utf8.end());
        }
        return true;
    }
};

std::string QuoteName(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// A string that fits on one quoted line: text, one terminating zero, nothing unprintable.
bool IsPlainString(const TRegValue& value) {
    const auto& d = value.Data;
    if (value.Type != RegType::Sz || d.empty() || d.back() != 0)
        return false;
    std::string_view text(reinterpret_cast<const char*>(d.data()), d.size() - 1);
    return text.find('\0') == std::string_view::npos && !HasControlBytes(text);
}

// Breaks the list after a comma once a line passes 74 characters. lineStart is where the current
// line begins in out, so the name and prefix count towards the first line.
void FormatHex(std::string& out, std::size_t lineStart, const std::vector<std::uint8_t>& data) {
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (out.size() - lineStart > 74 && i + 1 < data.size()) {
            out += "\\\n  ";
            // The two blanks of the indent belong to the new line. A full line therefore holds 2 +
            // 25 * 3 = 77 characters and the backslash; the reader trims the indent when joining.
            lineStart = out.size() - 2;
        }
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
        if (i + 1 < data.size())
            out += ',';
    }
}

void FormatValue(std::string& out, const TRegValue& value) {
    std::size_t lineStart = out.size();
    out += value.Name.empty() ? std::string("@") : QuoteName(value.Name);
    out += '=';
    if (IsPlainString(value)) {
        out += QuoteName(std::string_view(reinterpret_cast<const char*>(value.Data.data()),
                                          value.Data.size() - 1));
    } else if (value.Type == RegType::Dword && value.Data.size() == 4) {
        char number[16];
        std::uint32_t n = value.Data[0] | (value.Data[1] << 8) | (value.Data[2] << 16) |
                          (std::uint32_t(value.Data[3]) << 24);
        std::snprintf(number, sizeof number, "dword:%08x", n);
        out += number;
    } else {
        if (value.Type == RegType::Binary) {
            out += "hex:";
        } else {
            char prefix[20];
            std::snprintf(prefix, sizeof prefix, "hex(%x):", value.Type);
            out += prefix;
        }
        FormatHex(out, lineStart, value.Data);
    }
    out += '\n';
}

// Depth first, each key before its subkeys, without recursion.
void FormatTree(std::string& out, const TRegKey& root) {
    std::vector<std::pair<const TRegKey*, std::string>> pending{{&root, std::string(RootName)}};
    while (!pending.empty()) {
        auto [key, path] = std::move(pending.back());
        pending.pop_back();
        // Keys without values still get their line, or they would be gone after the next read. The
        // root exists in any tree and is written only when it has values.
        if (key != &root || !key->Values.empty()) {
            out += "\n[" + path + "]\n";
            for (const auto& value : key->Values)
                FormatValue(out, value);
        }
        // Pushed in reverse because the stack hands back the last one first; the subkeys thus come
        // out in name order.
        for (auto sub = key->Keys.rbegin(); sub != key->Keys.rend(); ++sub)
            pending.emplace_back(&*sub, path + '\\' + sub->Name);
    }
}

// Counts what a tree holds and finds where it passes a bound.
struct TRegCounter {
    std::size_t Keys = 0;
    std::size_t Values = 0;

    // Keys that creating the path would add.
    static std::size_t MissingKeys(const TRegKey& root, const TRegPath& path) {
        const TRegKey* key = &root;
        for (std::size_t i = 0; i < path.size(); ++i) {
            key = key->FindKey(path[i]);
            if (!key)
                return path.size() - i;
        }
        return 0;
    }

    // Takes a key and everything below it off the counts. It has to run while the subtree still
    // exists, so before the deletion.
    void Remove(const TRegKey& gone) {
        std::vector<const TRegKey*> pending{&gone};
        while (!pending.empty()) {
            const TRegKey* key = pending.back();
            pending.pop_back();
            --Keys;
            Values -= key->Values.size();
            for (const auto& sub : key->Keys)
                pending.push_back(&sub);
        }
    }

    // Applies the change when it keeps the bounds; false when it was refused.
    bool Apply(TRegKey& root, const TRegOp& op) {
        switch (op.What) {
        case TRegOp::Kind::CreateKey:
        case TRegOp::Kind::SetValue: {
            const std::size_t missing = MissingKeys(root, op.Key);
            if (Keys + missing > MaxRegKeys)
                return false;
            if (op.What == TRegOp::Kind::SetValue) {
                const TRegKey* key = missing == 0 ? FindRegKey(root, op.Key) : nullptr;
                const bool isNew = !key || !key->FindValue(op.Value.Name);
                const std::size_t inKey = key ? key->Values.size() : 0;
                // Replacing an existing value passes even when the bounds are reached, because it
                // adds nothing.
                if (isNew && (Values == MaxRegValues || inKey == MaxRegKeyValues))
                    return false;
                Values += isNew ? 1 : 0;
            }
            Keys += missing;
            ApplyRegOp(root, op);
            return true;
        }
        case TRegOp::Kind::DeleteKey: {
            const TRegKey* gone = op.Key.empty() ? nullptr : FindRegKey(root, op.Key);
            if (gone)
                Remove(*gone);
            ApplyRegOp(root, op);
            return true;
        }
        case TRegOp::Kind::DeleteValue: {
            const TRegKey* key = FindRegKey(root, op.Key);
            if (key && key->FindValue(op.Value.Name))
                --Values;
            ApplyRegOp(root, op);
            return true;
        }
        }
        return true;
    }
};

} // namespace

bool SameRegName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareFolded(a, b) == 0;
}

bool RegNameLess(std::string_view a, std::string_view b) {
    return CompareFolded(a, b) < 0;
}

// A backslash would split the name into two levels when read back. "]" is allowed, as the reader
// strips only the last one on the line.
bool IsValidRegKeyName(std::string_view name) {
    return !name.empty() && name.find('\\') == std::string_view::npos && !HasControlBytes(name);
}

// An empty name is valid and stands for the unnamed value, written as "@". Backslashes and quotes
// are fine too, since QuoteName escapes them.
bool IsValidRegValueName(std::string_view name) {
    return !HasControlBytes(name);
}

TRegKey::~TRegKey() {
    // Subkeys are taken apart one level at a time, so freeing never recurses.
    std::vector<TRegKey> pending = std::move(Keys);
    while (!pending.empty()) {
        TRegKey last = std::move(pending.back());
        pending.pop_back();
        for (auto& sub : last.Keys)
            pending.push_back(std::move(sub));
        // Removes the emptied subkeys now, so that the destructor of last finds no subkeys and
        // ends at once.
        last.Keys.clear();
    }
}

namespace {

// Subkeys are kept ordered by name, so they are found by halving.
std::vector<TRegKey>::iterator KeyPlace(std::vector<TRegKey>& keys, std::string_view name) {
    return std::lower_bound(
        keys.begin(), keys.end(), name,
        [](const TRegKey& k, std::string_view n) { return CompareFolded(k.Name, n) < 0; });
}

} // namespace

TRegKey* TRegKey::FindKey(std::string_view name) {
    auto it = KeyPlace(Keys, name);
    return it != Keys.end() && SameRegName(it->Name, name) ? &*it : nullptr;
}

const TRegKey* TRegKey::FindKey(std::string_view name) const {
    return const_cast<TRegKey*>(this)->FindKey(name);
}

// Values are kept in the order they were added, not sorted, so this is a linear search.
TRegValue* TRegKey::FindValue(std::string_view name) {
    auto it = std::find_if(Values.begin(), Values.end(),
                           [name](const TRegValue& v) { return SameRegName(v.Name, name); });
    return it == Values.end() ? nullptr : &*it;
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
    return const_cast<TRegKey*>(this)->FindValue(name);
}

TRegKey* FindRegKey(TRegKey& root, const TRegPath& path) {
    TRegKey* key = &root;
    for (const auto& name : path) {
        key = key->FindKey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

const TRegKey* FindRegKey(const TRegKey& root, const TRegPath& path) {
    return FindRegKey(const_cast<TRegKey&>(root), path);
}

// Creates each missing level along the path and returns whether any was added. Existing keys keep
// their spelling. An insertion can move the sibling keys in memory, so pointers into that list
// must not be kept across this call.
bool CreateRegKey(TRegKey& root, const TRegPath& path) {
    bool changed = false;
    TRegKey* key = &root;
    for (const auto& name : path) {
        auto at = KeyPlace(key->Keys, name);
        if (at == key->Keys.end() || !SameRegName(at->Name, name)) {
            at = key->Keys.insert(at, TRegKey(name));
            changed = true;
        }
        key = &*at;
    }
    return changed;
}

// Removes the key with all its subkeys and values. The root has no parent to be removed from, so
// an empty path changes nothing.
bool DeleteRegKey(TRegKey& root, const TRegPath& path) {
    if (path.empty())
        return false;
    TRegKey* parent = FindRegKey(root, TRegPath(path.begin(), path.end() - 1));
    if (!parent)
        return false;
    auto it = KeyPlace(parent->Keys, path.back());
    if (it == parent->Keys.end() || !SameRegName(it->Name, path.back()))
        return false;
    parent->Keys.erase(it);
    return true;
}

// Returns whether anything changed; setting the same type and data again is no change, even if the
// name is spelled differently.
bool SetRegValue(TRegKey& key, const TRegValue& value) {
    if (TRegValue* old = key.FindValue(value.Name)) {
        if (old->Type == value.Type && old->Data == value.Data)
            return false;
        old->Type = value.Type; // the name keeps its first spelling
        old->Data = value.Data;
        return true;
    }
    key.Values.push_back(value);
    return true;
}

bool DeleteRegValue(TRegKey& key, std::string_view name) {
    auto it = std::find_if(key.Values.begin(), key.Values.end(),
                           [name](const TRegValue& v) { return SameRegName(v.Name, name); });
    if (it == key.Values.end())
        return false;
    key.Values.erase(it);
    return true;
}

bool ApplyRegOp(TRegKey& root, const TRegOp& op) {
    switch (op.What) {
    case TRegOp::Kind::CreateKey:
        return CreateRegKey(root, op.Key);
    case TRegOp::Kind::DeleteKey:
        return DeleteRegKey(root, op.Key);
    case TRegOp::Kind::SetValue: {
        bool created = CreateRegKey(root, op.Key);
        // The value is set first and created tested after it; the other way round, a newly created
        // key would short-circuit the "or" and the value would never be stored. The lookup cannot
        // fail, as the path was created just above.
        return SetRegValue(*FindRegKey(root, op.Key), op.Value) || created;
    }
    case TRegOp::Kind::DeleteValue: {
        TRegKey* key = FindRegKey(root, op.Key);
        return key && DeleteRegValue(*key, op.Value.Name);
    }
    }
    return false;
}

TRegScript ParseRegText(std::string_view text) {
    return TScriptReader(text).Read();
}

// The V4 header matters: string data is kept as UTF-8, and under the V5 header the reader would
// take its hex form for UTF-16 and garble it.
std::string FormatRegText(const TRegKey& root) {
    std::string out(HeaderV4);
    out += '\n';
    FormatTree(out, root);
    return out;
}

TRegTree BuildRegTree(const std::vector<TRegOp>& ops) {
    // Keys are kept in name order; inserting them in any other order would shift the subkeys
    // of a wide key once per insertion. Changes that only add keys and values on different keys
    // can be applied in any order, so they are taken in key order (each key's own changes keep
    // theirs), and every key lands at the end of its parent's subkeys.
    std::vector<const TRegOp*> order;
    order.reserve(ops.size());
    for (const auto& op : ops)
        order.push_back(&op);
    const bool onlyAdds = std::all_of(ops.begin(), ops.end(), [](const TRegOp& op) {
        return op.What == TRegOp::Kind::CreateKey || op.What == TRegOp::Kind::SetValue;
    });
    if (onlyAdds)
        std::stable_sort(order.begin(), order.end(), [](const TRegOp* a, const TRegOp* b) {
            return std::lexicographical_compare(
                a->Key.begin(), a->Key.end(), b->Key.begin(), b->Key.end(),
                [](const std::string& x, const std::string& y) { return CompareFolded(x, y) < 0; });
        });
    TRegTree tree;
    TRegCounter counter;
    // A refused change is counted and the rest still go on. Once a bound is reached, the order
    // used here decides which changes get in.
    for (const TRegOp* op : order)
        if (!counter.Apply(tree.Root, *op))
            ++tree.Refused;
    return tree;
}

bool RegTreeWithinBounds(const TRegKey& root) {
    std::size_t keys = 0, values = 0;
    std::vector<std::pair<const TRegKey*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [key, depth] = pending.back();
        pending.pop_back();
        // The depth equals the number of names in the key's path, with the root at 0, so this
        // agrees with the limit that SplitKeyPath sets.
        if (depth > MaxRegDepth || key->Values.size() > MaxRegKeyValues)
            return false;
        for (const auto& value : key->Values)
            if (value.Data.size() > MaxRegValueBytes)
                return false;
        keys += depth > 0 ? 1 : 0;
        values += key->Values.size();
        if (keys > MaxRegKeys || values > MaxRegValues)
            return false;
        for (const auto& sub : key->Keys)
            pending.emplace_back(&sub, depth + 1);
    }
    return true;
}
