/*
 * Turns byte counts and clock readings into the texts, bar positions and smoothed rates of a
 * transfer. The free functions keep no state. TCommandProgress keeps one slot per session, which
 * the Transfer calls update and Command clears once that file's bytes are in its own count. Sample
 * then sums the slots and feeds two rate meters; Done, Speed and TimeLeft read what the last
 * Sample left, so it has to run before them.
 */
#include "workspace/dialogs/ProgressFigures.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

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
    // Being past RateDelayMs also rules out a division by zero. 5,120,000 bytes in 2500 ms are
    // 5000 KB in 2.5 s: 2000.0 KB/s.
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

QString RateText(double bytesPerSecond, const QLocale& locale) {
    return OneDecimal(bytesPerSecond / 1024.0, locale) + QStringLiteral(" KB/s");
}

QString AmountText(int64_t bytes, int64_t total, const QLocale& locale) {
    static const char* const Units[] = {"KB", "MB", "GB"};
    double scale = 1024.0;
    int unit = 0;
    // The larger count picks the unit for both amounts, and also serves when the total is -1.
    // 1,048,575 bytes still read as KB; 1,048,576 become 1.0 MB.
    for (const int64_t size = std::max(total, bytes); unit < 2 && double(size) >= scale * 1024.0;
         ++unit)
        scale *= 1024.0;
    const QString name = QLatin1Char(' ') + QLatin1String(Units[unit]);
    const QString moved = OneDecimal(double(std::max<int64_t>(bytes, 0)) / scale, locale) + name;
    if (total < 0)
        return moved;
    return moved + QStringLiteral(" de ") + OneDecimal(double(total) / scale, locale) + name;
}

QString TimeLeftText(int64_t remaining, double bytesPerSecond) {
    // Written as a negation so that NaN is turned away along with zero and negative rates.
    if (!(bytesPerSecond > 0.0))
        return {};
    const double seconds = double(std::max<int64_t>(remaining, 0)) / bytesPerSecond;
    // Rounds to the nearest second; the cap keeps a tiny rate from overflowing the cast. 3725.4 s
    // becomes 3725, shown as 1:02:05.
    const auto whole = static_cast<int64_t>(std::min(seconds + 0.5, 1e9));
    return QStringLiteral("Tiempo restante: %1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString FileCountText(int finished, int files, int inFlight) {
    QString text = QStringLiteral("Archivo %1 de %2").arg(finished).arg(files);
    if (inFlight > 1)
        text += QStringLiteral(" (%1 en curso)").arg(inFlight);
    return text;
}

QString BarPercentText(int value, int maximum) {
    if (maximum <= 0)
        return {};
    // Widened first, since value * 100 overflows an int from about 21 million on. The division
    // rounds down, so 100% needs a full bar.
    const int64_t percent = int64_t{std::clamp(value, 0, maximum)} * 100 / maximum;
    return QString::number(percent) + QLatin1Char('%');
}

int BarShift(int64_t total) {
    int shift = 0;
    // 5,368,709,120 bytes halve to 2,684,354,560, still above INT_MAX, then to 1,342,177,280:
    // shift 2.
    while ((total >> shift) > INT_MAX)
        ++shift;
    return shift;
}

int BarPosition(int64_t bytes, int64_t total, int shift) {
    return static_cast<int>(std::clamp<int64_t>(bytes, 0, std::max<int64_t>(total, 0)) >> shift);
}

void TRateMeter::Sample(int64_t bytes, int64_t nowMs) {
    if (!Started) {
        Started = true;
        StartMs = LastMs = nowMs;
        StartBytes = LastBytes = bytes;
        return;
    }
    // A sample with no time passed is dropped before LastBytes changes, so its bytes count in the
    // next one.
    const int64_t span = nowMs - LastMs;
    if (span <= 0)
        return;
    const double rate = double(std::max<int64_t>(bytes - LastBytes, 0)) * 1000.0 / double(span);
    LastMs = nowMs;
    LastBytes = std::max(bytes, LastBytes);
    if (Warm) {
        // The weight grows with the time covered: about 0.02 for 100 ms, 0.63 for 5000 ms.
        Average += (1.0 - std::exp(-double(span) / TimeConstantMs)) * (rate - Average);
        return;
    }
    // The clock starts with the data: a wait before the first byte is no part of the pace.
    if (LastBytes == StartBytes) {
        StartMs = nowMs;
        return;
    }
    if (nowMs - StartMs < WarmUpMs)
        return;
    Warm = true;
    Average = double(LastBytes - StartBytes) * 1000.0 / double(nowMs - StartMs);
}

// Grows Slots up to the session asked for, so the pointer holds only until the next growth. Null
// outside 1 to MaxSessions.
TCommandProgress::TSlot* TCommandProgress::SlotOf(int session) {
    if (session < 1 || session > MaxSessions)
        return nullptr;
    if (static_cast<std::size_t>(session) > Slots.size())
        Slots.resize(static_cast<std::size_t>(session));
    return &Slots[static_cast<std::size_t>(session - 1)];
}

void TCommandProgress::FileStarted(int session) {
    if (TSlot* slot = SlotOf(session))
        *slot = TSlot{true, false, 0, -1, 0};
}

void TCommandProgress::TransferStarted(int session, int64_t total, int64_t nowMs) {
    TSlot* slot = SlotOf(session);
    if (!slot || !slot->File)
        return;
    slot->Running = true;
    slot->Bytes = 0;
    slot->Total = total < 0 ? -1 : total;
    slot->StartedMs = nowMs;
}

void TCommandProgress::TransferBytes(int session, int64_t bytes) {
    if (session < 1 || static_cast<std::size_t>(session) > Slots.size())
        return;
    TSlot& slot = Slots[static_cast<std::size_t>(session - 1)];
    // Counts are running totals of one transfer: 100 and then 250 add 150 to MovedBytes, while a
    // repeated or lower count adds nothing.
    if (!slot.Running || bytes <= slot.Bytes)
        return;
    MovedBytes += bytes - slot.Bytes;
    slot.Bytes = bytes;
}

void TCommandProgress::TransferStopped(int session, int64_t bytes) {
    // Must come before Running is cleared, as TransferBytes ignores a stopped slot. File and Bytes
    // stay set, so DoneNow goes on counting the file until Command takes it over.
    TransferBytes(session, bytes);
    if (session >= 1 && static_cast<std::size_t>(session) <= Slots.size())
        Slots[static_cast<std::size_t>(session - 1)].Running = false;
}

void TCommandProgress::Command(int files, int finished, int64_t done, int64_t total, int endedBy) {
    CommandFiles = files;
    CommandFinished = finished;
    CommandDone = done;
    CommandTotal = total;
    // Cleared in the same call that stores `done`, which now holds this file's bytes; a slot left
    // at 300 would add them a second time.
    if (endedBy >= 1 && static_cast<std::size_t>(endedBy) <= Slots.size())
        Slots[static_cast<std::size_t>(endedBy - 1)] = TSlot{};
}

int64_t TCommandProgress::DoneNow() const {
    int64_t done = CommandDone;
    for (const TSlot& slot : Slots)
        if (slot.File)
            done += slot.Total < 0 ? slot.Bytes : std::min(slot.Bytes, slot.Total);
    return CommandTotal < 0 ? done : std::min(done, CommandTotal);
}

void TCommandProgress::Sample(int64_t nowMs) {
    // The maximum keeps the figure from falling when a file starts again from zero; only a smaller
    // known total can lower it.
    DoneShown = std::max(DoneShown, DoneNow());
    if (CommandTotal >= 0)
        DoneShown = std::min(DoneShown, CommandTotal);
    Moved.Sample(MovedBytes, nowMs);
    Pace.Sample(DoneShown, nowMs);
}

TCommandProgress::TRunning TCommandProgress::Running() const {
    TRunning running;
    bool known = true;
    int64_t total = 0;
    for (const TSlot& slot : Slots) {
        if (!slot.Running)
            continue;
        running.StartedMs =
            running.Count == 0 ? slot.StartedMs : std::min(running.StartedMs, slot.StartedMs);
        ++running.Count;
        running.Bytes += slot.Bytes;
        known = known && slot.Total >= 0;
        total += std::max<int64_t>(slot.Total, 0);
    }
    // A single unknown size makes the whole sum unknown. With nothing running the total is 0, so
    // callers check Count first.
    running.Total = known ? total : -1;
    return running;
}

QString TCommandProgress::TimeLeft() const {
    if (CommandTotal < 0 || !Pace.Ready())
        return {};
    return TimeLeftText(CommandTotal - DoneShown, Pace.BytesPerSecond());
}

uint32_t TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits: from 4,294,967,000 to a wrapped 200, the unsigned difference
    // is 496 ms.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
