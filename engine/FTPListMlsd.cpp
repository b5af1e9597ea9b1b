/*
 * Turns one machine-listing line into one directory entry. ParseLine walks the facts before the
 * first blank from left to right, hands each known value to a small parser, and calls AddEntry
 * only after the last fact was read, so a rejected line leaves the lists untouched. The date and
 * attribute texts are rebuilt from the parsed values, and the calendar helpers do their own UTC
 * arithmetic without the C library's time functions.
 */
#include "engine/FTPList.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr std::size_t NoPosition = std::string_view::npos;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// b is lower case already.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != b[i])
            return false;
    }
    return true;
}

bool StartsWithLetters(std::string_view text, std::string_view lowerPrefix) {
    return text.size() >= lowerPrefix.size() &&
           SameLetters(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Does no checking of its own: the caller must have made sure that the text is all digits and
// short enough for an int.
int Digits(std::string_view text) {
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: January
    // of year 0 counts as year -1, giving era -1 and year 399 of that era.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4 and the day of era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

struct TCivilTime {
    int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0;
};

TCivilTime CivilFromTime(std::time_t utc) {
    int64_t days = utc / 86400;
    int64_t seconds = utc % 86400;
    // A time before 1970 leaves a negative remainder: -1 becomes day -1, second 86399, which is
    // 1969-12-31 23:59.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March and month 10 January, the inverse of the formula in DaysFromCivil.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    TCivilTime civil;
    civil.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    civil.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(seconds / 3600);
    civil.minute = static_cast<int>(seconds / 60 % 60);
    return civil;
}

// RFC 3659 time-val: "YYYYMMDDHHMMSS" in UTC, optionally ".fraction" (dropped).
bool ParseModify(std::string_view text, std::time_t& utc) {
    constexpr std::size_t Length = 14;
    if (text.size() < Length)
        return false;
    for (std::size_t i = 0; i < Length; ++i) {
        if (!IsDigit(text[i]))
            return false;
    }
    const std::string_view fraction = text.substr(Length);
    // A point needs at least one digit after it: "20240229120000.5" is read, "20240229120000." is
    // not.
    if (!fraction.empty()) {
        if (fraction.size() < 2 || fraction[0] != '.')
            return false;
        for (char c : fraction.substr(1)) {
            if (!IsDigit(c))
                return false;
        }
    }
    const int year = Digits(text.substr(0, 4));
    const int month = Digits(text.substr(4, 2));
    const int day = Digits(text.substr(6, 2));
    const int hour = Digits(text.substr(8, 2));
    const int minute = Digits(text.substr(10, 2));
    const int second = Digits(text.substr(12, 2));
    // The month is tested before DaysInMonth uses it as an index. Second 60 is let through for
    // leap seconds and runs over into the next minute in the sum below.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return false;
    utc = static_cast<std::time_t>(DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                   minute * 60 + second);
    return true;
}

// A whole decimal number; one past MaxTrustedSize reads as no size (-1).
bool ParseSize(std::string_view text, int64_t& size) {
    if (text.empty())
        return false;
    int64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        const int digit = c - '0';
        // Tested before multiplying, so the value cannot overflow: after 922337203685477580 a
        // digit 7 still fits, an 8 is refused.
        if (value > (INT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    size = value <= MaxTrustedSize ? value : -1;
    return true;
}

// As a Unix listing dates an entry: the time of day within half a year of the listing, else
// the year. In UTC, as servers that list in universal time write it.
std::string UnixDateText(std::time_t utc, std::time_t listedAt) {
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    constexpr std::time_t HalfYear = 180 * 86400;
    const TCivilTime civil = CivilFromTime(utc);
    std::string text = Months[civil.month - 1];
    text += ' ';
    text += std::to_string(civil.day);
    text += ' ';
    const std::time_t age = listedAt - utc;
    // Entries dated after the listing have a negative age, hence the test on both sides; exactly
    // 180 days still shows the time of day.
    if (age <= HalfYear && age >= -HalfYear) {
        text += static_cast<char>('0' + civil.hour / 10);
        text += static_cast<char>('0' + civil.hour % 10);
        text += ':';
        text += static_cast<char>('0' + civil.minute / 10);
        text += static_cast<char>('0' + civil.minute % 10);
    } else {
        text += std::to_string(civil.year);
    }
    return text;
}

char TypeLetter(TFTPEntryType type) {
    switch (type) {
    case TFTPEntryType::Folder:
        return 'd';
    case TFTPEntryType::Link:
        return 'l';
    case TFTPEntryType::File:
        return '-';
    case TFTPEntryType::Other:
        break;
    }
    // TypeFromAttributes in engine/FTPList.cpp also reads this letter as Other.
    return '?';
}

// The type letter, then "rwxr-xr-x" where "UNIX.mode" gives octal permissions.
std::string AttributeText(TFTPEntryType type, std::string_view mode) {
    std::string text(1, TypeLetter(type));
    // A mode of unexpected length or with a non-octal digit costs only the permissions, not the
    // entry.
    if (mode.size() < 3 || mode.size() > 5)
        return text;
    for (char c : mode) {
        if (c < '0' || c > '7')
            return text;
    }
    static constexpr char Letters[] = {'r', 'w', 'x'};
    // Only the last three digits count, so "0755" gives "rwxr-xr-x"; 4 >> bit tests read, write
    // and execute in turn, and 5 becomes "r-x".
    for (char digit : mode.substr(mode.size() - 3)) {
        const int bits = digit - '0';
        for (int bit = 0; bit < 3; ++bit)
            text += (bits & (4 >> bit)) != 0 ? Letters[bit] : '-';
    }
    return text;
}

// ListedFolder drops the line without counting it, while Unreadable drops it and counts it in
// Skipped.
enum class TTypeFact { Entry, ListedFolder, Unreadable };

// RFC 3659 types, and the symbolic links some servers name with an "OS.unix" type.
TTypeFact ReadType(std::string_view value, TFTPEntryType& type) {
    if (SameLetters(value, "file")) {
        type = TFTPEntryType::File;
    } else if (SameLetters(value, "dir")) {
        type = TFTPEntryType::Folder;
    } else if (SameLetters(value, "cdir") || SameLetters(value, "pdir")) {
        return TTypeFact::ListedFolder;
    } else if (StartsWithLetters(value, "os.unix=symlink") ||
               StartsWithLetters(value, "os.unix=slink")) {
        type = TFTPEntryType::Link;
    } else if (value.empty()) {
        return TTypeFact::Unreadable;
    } else {
        // An unknown type still makes an entry, so the name is not lost from the list.
        type = TFTPEntryType::Other;
    }
    return TTypeFact::Entry;
}

} // namespace

void TFTPMlsdList::ParseLine(const std::string& line) {
    // The base class's split is not used here; zero tells readers that Fields holds nothing of
    // this line.
    FieldCount = 0;
    if (line.empty())
        return;
    const std::string_view text(line);
    const std::size_t blank = text.find(' ');
    if (blank == NoPosition || blank + 1 == text.size()) {
        ++Skipped;
        return;
    }
    std::string_view facts = text.substr(0, blank);
    TFTPEntryFacts entry;
    std::string_view mode;
    while (!facts.empty()) {
        const std::size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        // The last fact may lack its ";": the whole rest is then taken and the loop ends.
        facts.remove_prefix(end == NoPosition ? facts.size() : end + 1);
        if (fact.empty())
            continue;
        // Splits at the first "=", so a value may hold more of them, as
        // "type=OS.unix=slink:/target" does.
        const std::size_t equals = fact.find('=');
        if (equals == NoPosition || equals == 0) {
            ++Skipped;
            return;
        }
        const std::string_view name = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        bool readable = true;
        if (SameLetters(name, "type")) {
            const TTypeFact kind = ReadType(value, entry.Type);
            if (kind == TTypeFact::ListedFolder)
                return;
            readable = kind == TTypeFact::Entry;
        } else if (SameLetters(name, "size")) {
            readable = ParseSize(value, entry.Size);
        } else if (SameLetters(name, "modify")) {
            readable = entry.HasModified = ParseModify(value, entry.ModifiedUtc);
        } else if (SameLetters(name, "unix.mode")) {
            // Kept until the loop ends, because the type letter that goes before the permissions
            // may come in a later fact.
            mode = value;
        }
        if (!readable) {
            ++Skipped;
            return;
        }
    }
    // The name starts right after the first blank, so further leading blanks stay part of it.
    // Without a type fact the entry counts as a file; an unknown size or time becomes an empty
    // text.
    AddEntry(AttributeText(entry.Type, mode), text.substr(blank + 1),
             entry.Size >= 0 ? std::to_string(entry.Size) : std::string(),
             entry.HasModified ? UnixDateText(entry.ModifiedUtc, ListedAt) : std::string(), entry);
}
