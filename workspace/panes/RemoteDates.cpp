/*
 * Rewrites a server's listing date as the pane's text. RemoteDateText cuts the input from the
 * left, month, then day, then time or year, and the helpers turn each piece into a number or a
 * fallback value, so unreadable input still gives a text instead of an error.
 */
#include "workspace/panes/RemoteDates.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace {

constexpr std::array<std::string_view, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Only the first three letters count, so "June" is read as 6.
int MonthNumber(std::string_view date) {
    if (date.size() >= 3)
        for (std::size_t i = 0; i < MonthNames.size(); ++i)
            if (SameLetters(date.substr(0, 3), MonthNames[i]))
                return static_cast<int>(i) + 1;
    return 13;
}

// A whole decimal number, optionally signed; 0 for anything else.
int NumberOr0(std::string_view text) {
    // std::from_chars takes a minus sign but no plus sign, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

} // namespace

QString RemoteDateText(std::string_view date, int startYear, int startMonth) {
    const int month = MonthNumber(date);
    std::string_view rest = date.substr(std::min<std::size_t>(4, date.size()));

    const std::size_t blank = rest.find(' ');
    const int day = blank == std::string_view::npos ? 0 : NumberOr0(rest.substr(0, blank));
    if (blank != std::string_view::npos)
        rest.remove_prefix(blank + 1);

    int year = 0;
    std::string_view time = "00:00";
    if (rest.find(':') != std::string_view::npos) {
        time = rest;
        // With startMonth 2 and startYear 24, "Nov 30 10:15" is 9 months away and gets (24 + 99) %
        // 100 = 23. Adding 99 instead of subtracting 1 makes year 0 wrap to 99.
        const int distance = month - startMonth;
        year = distance >= 6 || distance <= -6 ? (startYear + 99) % 100 : startYear;
    } else {
        year = NumberOr0(rest) % 100;
    }

    // Three ints of at most 11 characters, two slashes, a blank and the final zero need 37 bytes,
    // so the text is never cut.
    char head[48];
    const int length = std::snprintf(head, sizeof head, "%.2d/%.2d/%.2d ", day, month, year);
    return QString::fromLatin1(head, length) +
           QString::fromUtf8(time.data(), qsizetype(time.size()));
}
