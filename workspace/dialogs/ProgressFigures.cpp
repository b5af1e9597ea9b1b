#include "workspace/dialogs/ProgressFigures.h"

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
    if (total == 0)
        return figures;
    figures.HasTotal = true;
    figures.Percent = QString::number(bytes * 100 / total) + QLatin1Char('%');
    figures.Amount = OneDecimal(double(bytes) / 1024.0, locale) + QStringLiteral(" KB de ") +
                     OneDecimal(double(total) / 1024.0, locale) + QStringLiteral(" KB");
    return figures;
}

QString TimeLeftText(int64_t remaining, int64_t moved, int64_t elapsedMs) {
    if (elapsedMs <= int64_t{RateDelayMs} || moved <= 0)
        return {};
    // In double: bytes times milliseconds of a long transfer leave 64 bits behind.
    const double seconds =
        double(std::max<int64_t>(remaining, 0)) * double(elapsedMs) / double(moved) / 1000.0;
    const auto whole = static_cast<int64_t>(std::min(seconds + 0.5, 1e9));
    return QStringLiteral("Tiempo restante: %1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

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
