// The record of the last sync as text: one line per file, "path<TAB>local size<TAB>local
// time<TAB>remote size<TAB>remote time", the path with "%", TAB, CR and LF percent-encoded.

#include "engine/SyncCompare.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_set>

namespace {

// Keeps a path free of the characters that separate fields and lines: a TAB becomes "%09". The
// percent sign is encoded as well, to "%25", or a file really named "a%09" would come back with a
// TAB in its name. A zero byte is encoded too.
std::string Encoded(std::string_view path) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // Plain char may be signed, and a negative value would give a wrong index into Digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '\t' || c == '\r' || c == '\n' || byte == 0) {
            out += '%';
            out += Digits[byte >> 4];
            out += Digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes both letter cases, although Encoded writes capitals; -1 marks a character that is no hex
// digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes Encoded. On failure the output may hold the part read so far, so use it only when the
// result is true. An empty path is refused, since no entry could be matched by it.
bool Decoded(std::string_view text, std::string& path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        // Two characters must follow the sign: "%41" has length 3 and passes with i = 0, while
        // "%4" is refused.
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return !path.empty();
}

// The whole field must be a number that fits T: "12x", an empty field and an overflowing value are
// all refused, while "-1" is read.
template <typename T> bool Number(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

// Looks up each local file among the remote ones sorted by path and records the pair when the
// sizes agree and both times are known, because a record entry has no way to mark a time as
// missing.
TSyncRecord MakeSyncRecord(const TSyncTree& localAfter, const TSyncTree& remoteAfter,
                           const std::vector<std::string>& unsettled) {
    const std::unordered_set<std::string> left(unsettled.begin(), unsettled.end());
    std::vector<const TSyncEntry*> remote;
    for (const TSyncEntry& entry : remoteAfter.Entries)
        if (entry.Kind == TSyncEntryKind::File)
            remote.push_back(&entry);
    const auto byPath = [](const TSyncEntry* a, const TSyncEntry* b) { return a->Path < b->Path; };
    std::sort(remote.begin(), remote.end(), byPath);
    TSyncRecord record;
    for (const TSyncEntry& entry : localAfter.Entries) {
        if (entry.Kind != TSyncEntryKind::File || !entry.ModifiedUtc || left.count(entry.Path))
            continue;
        // The remote list must be sorted with this same comparison for the search to work.
        const auto it = std::lower_bound(remote.begin(), remote.end(), &entry, byPath);
        if (it == remote.end() || (*it)->Path != entry.Path || (*it)->Size != entry.Size ||
            !(*it)->ModifiedUtc)
            continue;
        // Twice in a listing: not one file to speak of.
        if (it + 1 != remote.end() && (*(it + 1))->Path == entry.Path)
            continue;
        record.Entries.push_back(
            {entry.Path, entry.Size, *entry.ModifiedUtc, (*it)->Size, *(*it)->ModifiedUtc});
    }
    // Local entries come in any order, but RecordOf in the comparison searches by halves, and the
    // removal of repeats below needs equal paths side by side.
    std::sort(record.Entries.begin(), record.Entries.end(),
              [](const TSyncRecordEntry& a, const TSyncRecordEntry& b) { return a.Path < b.Path; });
    // A local path twice cannot come from one file system, but a caller's tree may be patched.
    record.Entries.erase(std::unique(record.Entries.begin(), record.Entries.end(),
                                     [](const TSyncRecordEntry& a, const TSyncRecordEntry& b) {
                                         return a.Path == b.Path;
                                     }),
                         record.Entries.end());
    return record;
}

// A file of 10 bytes gives a line such as "a.txt", 10, 100, 10, 101, with TABs between the fields.
// Entries are written in the order the record holds them.
std::string SyncRecordText(const TSyncRecord& record) {
    std::string text;
    for (const TSyncRecordEntry& entry : record.Entries) {
        text += Encoded(entry.Path);
        for (const int64_t value : {entry.LocalSize, int64_t{entry.LocalModified}, entry.RemoteSize,
                                    int64_t{entry.RemoteModified}}) {
            text += '\t';
            text += std::to_string(value);
        }
        text += '\n';
    }
    return text;
}

TSyncRecord ParseSyncRecord(const std::string& text) {
    TSyncRecord record;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line break.
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        std::vector<std::string_view> fields;
        // Stops at six fields, which is enough to know that the line has too many, however long it
        // is.
        for (std::size_t from = 0; fields.size() <= 5;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        TSyncRecordEntry entry;
        // Read at a fixed width first, as the type behind time_t depends on the platform.
        int64_t localTime = 0, remoteTime = 0;
        // A line is taken whole or not at all. A file whose line is dropped is treated as one with
        // no record, so the next sync falls back to comparing times.
        if (fields.size() != 5 || !Decoded(fields[0], entry.Path) ||
            !Number(fields[1], entry.LocalSize) || !Number(fields[2], localTime) ||
            !Number(fields[3], entry.RemoteSize) || !Number(fields[4], remoteTime))
            continue;
        entry.LocalModified = static_cast<std::time_t>(localTime);
        entry.RemoteModified = static_cast<std::time_t>(remoteTime);
        record.Entries.push_back(std::move(entry));
    }
    // Sorted again rather than relying on the order in the text, because lookups by path need it.
    std::sort(record.Entries.begin(), record.Entries.end(),
              [](const TSyncRecordEntry& a, const TSyncRecordEntry& b) { return a.Path < b.Path; });
    return record;
}
