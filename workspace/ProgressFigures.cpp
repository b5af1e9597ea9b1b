/*
 * Turns byte counts and elapsed milliseconds into the texts and the bar position of a transfer's
 * progress. The shift that BarShift finds for a total must scale both the bar's range and, through
 * BarPosition, its value.
 */
#include "workspace/ProgressFigures.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

// One decimal, no group separator, the locale's decimal separator.
QString OneDecimal(double value, QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 1);
}

} // namespace

TProgressFigures ProgressFigures(int64_t bytes, int64_t total, uint32_t elapsedMs,
                                 const QLocale& locale) {
    TProgressFigures figures;
    if (elapsedMs > RateDelayMs) {
        const double rate = (double(bytes) / 1024.0) / (double(elapsedMs) / 1000.0);
        figures.Rate = OneDecimal(rate, locale) + QStringLiteral(" KB/s");
    }
    // A total of zero gives just the rate, and the division below never sees it.
    if (total == 0)
        return figures;
    figures.HasTotal = true;
    figures.Percent = QString::number(bytes * 100 / total) + QLatin1Char('%');
    figures.Amount = OneDecimal(double(bytes) / 1024.0, locale) + QStringLiteral(" KB de ") +
                     OneDecimal(double(total) / 1024.0, locale) + QStringLiteral(" KB");
    return figures;
}

// Halves the total until it fits an int: 4294967296 needs a shift of 2, as one halving leaves
// 2147483648, still one above INT_MAX.
int BarShift(int64_t total) {
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    return shift;
}

int BarPosition(int64_t bytes, int64_t total, int shift) {
    return static_cast<int>(std::clamp<int64_t>(bytes, 0, std::max<int64_t>(total, 0)) >> shift);
}

uint32_t TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
