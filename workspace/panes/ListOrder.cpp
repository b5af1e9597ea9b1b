#include "workspace/panes/ListOrder.h"

#include <algorithm>
#include <limits>

namespace {

// Character codes in the order the names are compared in: letters a to z folded to upper
// case, and characters outside the basic plane (two UTF-16 units) above all others, as their
// code points are.
int OrderCode(QChar c) {
    int code = c.unicode();
    if (code >= 'a' && code <= 'z')
        return code - ('a' - 'A');
    if (code >= 0xD800)
        code += code < 0xE000 ? 0x2000 : -0x800;
    return code;
}

// The two characters at `at` as a number ("07", " 7"); -1 when they are not one.
int DateField(QStringView text, qsizetype at) {
    if (at + 2 > text.size())
        return -1;
    int value = -1;
    for (QChar c : text.mid(at, 2)) {
        if (c == u' ' && value < 0)
            continue;
        if (c < u'0' || c > u'9')
            return -1;
        value = std::max(value, 0) * 10 + (c.unicode() - '0');
    }
    return value;
}

// Year, month, day, hour and minute, 8 bits each in this order, each field as its value plus
// one (0 for a field that is not a number), years 00 to 79 as 100 to 179: one number whose
// order is the order of the dates.
int64_t DateKeyOf(QStringView text) {
    // 0-based positions of year, month, day, hour and minute.
    static constexpr qsizetype fields[] = {6, 3, 0, 9, 12};
    int64_t key = 0;
    for (qsizetype at : fields) {
        int value = DateField(text, at);
        if (at == 6 && value >= 0 && value < 80)
            value += 100;
        key = key << 8 | (value + 1);
    }
    return key;
}

// The difference of the first field, year first, in which the two dates differ.
int CompareDateKeys(int64_t a, int64_t b) {
    for (int shift = 32; shift >= 0; shift -= 8) {
        const int fa = static_cast<int>(a >> shift & 0xFF);
        const int fb = static_cast<int>(b >> shift & 0xFF);
        if (fa != fb)
            return fa - fb;
    }
    return 0;
}

bool SameKind(const TOrderKey& a, const TOrderKey& b) {
    return (a.ImageIndex == 0 && b.ImageIndex == 0) || (a.ImageIndex > 0 && b.ImageIndex > 0);
}

} // namespace

int CompareNames(QStringView x, QStringView y) {
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int cx = OrderCode(x[i]);
        const int cy = OrderCode(y[i]);
        if (cx != cy)
            return cx - cy;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int CompareDateTexts(QStringView a, QStringView b) {
    return CompareDateKeys(DateKeyOf(a), DateKeyOf(b));
}

int64_t SizeOfText(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty())
        return 0;
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    constexpr int64_t safe = largest / 10 - 1; // below it, one more digit cannot overflow
    int64_t size = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        const int digit = c.unicode() - '0';
        size = size < safe || size <= (largest - digit) / 10 ? size * 10 + digit : largest;
    }
    return size;
}

int CompareItems(int mode, const TOrderItem& a, const TOrderItem& b) {
    return CompareKeys(mode, OrderKeyOf(mode, a), OrderKeyOf(mode, b));
}

TOrderKey OrderKeyOf(int mode, const TOrderItem& item) {
    TOrderKey key{item.ImageIndex, item.Caption, 0};
    if (mode == 2 || mode == 3)
        key.Number = SizeOfText(item.SizeText);
    else if (mode == 4 || mode == 5)
        key.Number = DateKeyOf(item.DateText);
    return key;
}

int CompareKeys(int mode, const TOrderKey& a, const TOrderKey& b) {
    switch (mode) {
    case 0:
        if (SameKind(a, b))
            return CompareNames(a.Caption, b.Caption);
        return a.ImageIndex > b.ImageIndex ? 1 : 0;
    case 1:
        if (SameKind(a, b))
            return CompareNames(b.Caption, a.Caption);
        return a.ImageIndex < b.ImageIndex ? 1 : 0;
    case 2:
        return a.Number > b.Number ? 1 : 0;
    case 3:
        return a.Number < b.Number ? 1 : 0;
    case 4:
        return CompareDateKeys(a.Number, b.Number);
    case 5:
        return CompareDateKeys(b.Number, a.Number);
    default:
        return 0;
    }
}

uint8_t SortModeAfterColumnClick(uint8_t mode, int column) {
    switch (column) {
    case 0:
        return mode == 0 ? 1 : 0;
    case 1:
        return mode == 2 ? 3 : 2;
    case 2:
        return mode == 4 ? 5 : 4;
    default:
        return mode;
    }
}
