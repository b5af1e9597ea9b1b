#include "engine/FTPList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace {

constexpr char Blank = ' ';

// One blank-separated word of a line: [begin, end) offsets into the line.
struct Span {
    std::size_t begin = 0, end = 0;
    std::string_view In(std::string_view line) const { return line.substr(begin, end - begin); }
};

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsMonthName(std::string_view s) {
    static constexpr std::string_view Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3)
        return false;
    const char lower[3] = {static_cast<char>(std::tolower(static_cast<unsigned char>(s[0]))),
                           static_cast<char>(std::tolower(static_cast<unsigned char>(s[1]))),
                           static_cast<char>(std::tolower(static_cast<unsigned char>(s[2])))};
    const std::string_view key(lower, 3);
    return std::find(std::begin(Months), std::end(Months), key) != std::end(Months);
}

bool IsDayOfMonth(std::string_view s) {
    if (s.empty() || s.size() > 2 || !AllDigits(s))
        return false;
    const int day = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    return day >= 1 && day <= 31;
}

// "10:30", "9:05" or a four-digit year.
bool IsTimeOrYear(std::string_view s) {
    if (s.size() == 4 && AllDigits(s))
        return true;
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() != colon + 3)
        return false;
    return AllDigits(s.substr(0, colon)) && AllDigits(s.substr(colon + 1));
}

TFTPEntryType TypeFromAttributes(std::string_view attributes) {
    switch (attributes.empty() ? '-' : attributes.front()) {
    case 'd':
        return TFTPEntryType::Folder;
    case 'l':
        return TFTPEntryType::Link;
    case '-':
        return TFTPEntryType::File;
    default:
        return TFTPEntryType::Other;
    }
}

// The size column as a number; -1 where it is not one or passes MaxTrustedSize.
int64_t ExactSize(std::string_view text) {
    int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return AllDigits(text) && error == std::errc() && end == text.data() + text.size() &&
                   value <= MaxTrustedSize
               ? value
               : -1;
}

TFTPEntryFacts UnixFacts(std::string_view attributes, std::string_view size) {
    TFTPEntryFacts facts;
    facts.Type = TypeFromAttributes(attributes);
    facts.Size = ExactSize(size);
    return facts;
}

} // namespace

TFTPDirectoryList::~TFTPDirectoryList() = default;

void TFTPDirectoryList::Clear() {
    Attributes.clear();
    Names.clear();
    Dates.clear();
    Sizes.clear();
    Facts.clear();
    Skipped = 0;
}

void TFTPDirectoryList::AddEntry(std::string_view attributes, std::string_view name,
                                 std::string size, std::string date, const TFTPEntryFacts& facts) {
    Attributes.emplace_back(attributes);
    Names.emplace_back(name);
    Sizes.push_back(std::move(size));
    Dates.push_back(std::move(date));
    Facts.push_back(facts);
}

// Fields beyond the table's last take no new slot: that slot keeps the rest of
// the line as it stands, so no text of the line is lost.
void TFTPDirectoryList::ParseLine(const std::string& line) {
    const std::string_view text(line);
    int n = 1;
    std::size_t pos = 0;
    std::size_t fieldStart = 0;
    for (;;) {
        if (n == MaxFields) {
            Fields[n].assign(text.substr(fieldStart, MaxFieldLength));
            break;
        }
        const auto blank = text.find(Blank, pos);
        const auto fieldEnd = blank == std::string_view::npos ? text.size() : blank;
        Fields[n].assign(text.substr(fieldStart, std::min(fieldEnd - fieldStart, MaxFieldLength)));
        if (blank == std::string_view::npos)
            break;
        pos = text.find_first_not_of(Blank, blank);
        if (pos == std::string_view::npos)
            pos = text.size();
        fieldStart = pos;
        ++n;
    }
    FieldCount = n;
}

void TFTPUnixList::ParseLine(const std::string& line) {
    TFTPDirectoryList::ParseLine(line);
    if (FieldCount <= 7)
        return;
    if (!AddByDateColumns(line))
        AddByTrailingFields();
}

// Finds "size month day time-or-year" and takes the rest of the line after
// the one blank that follows as the name, so names with blanks (also leading
// ones) and symbolic links keep their real name, size and date. Words are counted as in the field
// split (a leading blank makes an empty first word), and the size may be no earlier than the fourth
// word (attributes, links, owner come first) so that an owner or group named like a month is not
// taken for the date.
bool TFTPUnixList::AddByDateColumns(std::string_view line) {
    constexpr int FirstSizeWord = 4;
    Span words[4]; // the last four words seen, as a ring
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        const auto blank = line.find(Blank, pos);
        const auto end = blank == std::string_view::npos ? line.size() : blank;
        ++count;
        words[count % 4] = Span{pos, end};
        if (blank == std::string_view::npos)
            return false; // the last word cannot be followed by a name
        // Exactly one blank follows the date: a name may itself begin with blanks.
        if (count - 3 >= FirstSizeWord && blank + 1 < line.size()) {
            const auto size = words[(count - 3) % 4].In(line);
            const auto month = words[(count - 2) % 4].In(line);
            const auto day = words[(count - 1) % 4].In(line);
            const auto time = words[count % 4].In(line);
            if (AllDigits(size) && IsMonthName(month) && IsDayOfMonth(day) && IsTimeOrYear(time)) {
                auto name = line.substr(blank + 1);
                if (!Fields[1].empty() && Fields[1][0] == 'l') {
                    const auto arrow = name.find(" -> ");
                    if (arrow != std::string_view::npos && arrow > 0)
                        name = name.substr(0, arrow);
                }
                std::string date;
                date.reserve(month.size() + day.size() + time.size() + 2);
                date.append(month).append(1, Blank).append(day).append(1, Blank).append(time);
                AddEntry(Fields[1], name, std::string(size.substr(0, MaxFieldLength)),
                         std::move(date), UnixFacts(Fields[1], size));
                return true;
            }
        }
        const auto rest = line.find_first_not_of(Blank, blank);
        if (rest == std::string_view::npos)
            return false;
        pos = rest;
    }
}

// Lines without recognisable date columns: every column but the first is
// counted from the end of the line.
void TFTPUnixList::AddByTrailingFields() {
    const int n = FieldCount;
    std::string date;
    date.append(Fields[n - 3])
        .append(1, Blank)
        .append(Fields[n - 2])
        .append(1, Blank)
        .append(Fields[n - 1]);
    if (date.size() > MaxFieldLength)
        date.resize(MaxFieldLength);
    AddEntry(Fields[1], Fields[n], Fields[n - 4], std::move(date),
             UnixFacts(Fields[1], Fields[n - 4]));
}
