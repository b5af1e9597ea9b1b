#pragma once

// What the progress dialog shows for a transfer, worked out from the byte counts and the time.

#include <QLocale>
#include <QString>

#include <cstdint>

// The ticks a transfer may run before its rate is shown: a rate over a shorter time says little.
inline constexpr uint32_t RateDelayMs = 2000;

struct TProgressFigures {
    QString Rate;          // "%.1f KB/s"; empty for the first RateDelayMs
    bool HasTotal = false; // false: the size is unknown and the rest keeps what it showed
    QString Percent;       // "50%"
    QString Amount;        // "%1.1f KB de %1.1f KB"
};

// Figures for `bytes` moved of `total` (0: unknown) after `elapsedMs`, in the locale's decimal
// separator.
TProgressFigures ProgressFigures(int64_t bytes, int64_t total, uint32_t elapsedMs,
                                 const QLocale& locale = QLocale());

// "Tiempo restante: H:MM:SS" for `remaining` bytes at the pace of `moved` bytes in `elapsedMs`;
// empty for the first RateDelayMs and while nothing has moved, as the pace says little then.
QString TimeLeftText(int64_t remaining, int64_t moved, int64_t elapsedMs);

// A progress bar holds an int: totals beyond it are shown in units of 2^BarShift bytes.
int BarShift(int64_t total);
// The bar position for `bytes` in those units, never beyond the scaled total.
int BarPosition(int64_t bytes, int64_t total, int shift);

// A millisecond tick counter that wraps around after 2^32 ms; differences of two readings
// taken as unsigned 32-bit stay right across the wrap.
uint32_t TickCount();
