#pragma once

// What the progress dialog shows for a transfer, worked out from the byte counts and the time.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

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

// "%.1f KB/s" of `bytesPerSecond`.
QString RateText(double bytesPerSecond, const QLocale& locale = QLocale());
// "12,5 MB de 40,0 MB", in the unit that suits `total` (KB, MB or GB); only the bytes where the
// total is unknown (negative).
QString AmountText(int64_t bytes, int64_t total, const QLocale& locale = QLocale());
// "Tiempo restante: H:MM:SS" for `remaining` bytes at `bytesPerSecond`; empty without a rate.
QString TimeLeftText(int64_t remaining, double bytesPerSecond);
// "Archivo N de M", N the files finished, and "(K en curso)" while several move at once.
QString FileCountText(int finished, int files, int inFlight);
// The percentage a bar at `value` of `maximum` shows, never more than its fill.
QString BarPercentText(int value, int maximum);

// A progress bar holds an int: totals beyond it are shown in units of 2^BarShift bytes.
int BarShift(int64_t total);
// The bar position for `bytes` in those units, never beyond the scaled total.
int BarPosition(int64_t bytes, int64_t total, int shift);

// A rate smoothed as command-line downloaders do: an exponential moving average of the bytes
// per second between samples, each sample weighted by the time it covers, so that a pause or a
// burst fades within a few seconds. It says nothing until WarmUpMs of data exist: the first
// seconds of a command (logins, the first folder's listing) tell little of the rest, and its
// start is the plain average over them.
class TRateMeter {
public:
    static constexpr int64_t WarmUpMs = 3000;
    static constexpr double TimeConstantMs = 5000.0;

    // `bytes` is a running total; `nowMs` a clock that only goes forward.
    void Sample(int64_t bytes, int64_t nowMs);
    bool Ready() const { return Warm; }
    double BytesPerSecond() const { return Warm ? Average : 0.0; }

private:
    bool Started = false;
    bool Warm = false;
    int64_t StartMs = 0;
    int64_t StartBytes = 0;
    int64_t LastMs = 0;
    int64_t LastBytes = 0;
    double Average = 0.0;
};

// The figures of one transfer command as its sessions report them: which file each session is
// moving, the bytes of its data transfer, and the command's own count of files and bytes. Each
// report only stores a number; the sums over the sessions are made when the figures are shown.
class TCommandProgress {
public:
    static constexpr int MaxSessions = 64;

    // A session begins a file of the command; its next data transfer is that file's.
    void FileStarted(int session);
    // A session's data transfer starts: `total` bytes, negative where unknown. A transfer of a
    // session not moving a file of the command (a folder's listing) is not the command's.
    void TransferStarted(int session, int64_t total, int64_t nowMs);
    void TransferBytes(int session, int64_t bytes);
    // Its data phase is over, `bytes` moved in all.
    void TransferStopped(int session, int64_t bytes);
    // The command as far as its walk has reached: `files` files of `total` bytes (-1: unknown),
    // `finished` of them over with `done` bytes; `endedBy` the session whose file has just ended
    // (0: none), whose bytes are in `done` from now on.
    void Command(int files, int finished, int64_t done, int64_t total, int endedBy);
    void InFlight(int count) { FilesInFlight = count; }
    // Takes the figures that vary with time; once per repaint.
    void Sample(int64_t nowMs);

    // The files moving now, together.
    struct TRunning {
        int Count = 0;
        int64_t Bytes = 0;
        int64_t Total = -1;    // -1: one of them has no known size
        int64_t StartedMs = 0; // of the earliest
    };
    TRunning Running() const;

    int Files() const { return CommandFiles; }
    int Finished() const { return CommandFinished; }
    int InFlightCount() const { return FilesInFlight; }
    int64_t Total() const { return CommandTotal; }
    // The command's bytes over: the files ended and the parts moved of those running; it never
    // goes back nor past the total.
    int64_t Done() const { return DoneShown; }
    // Bytes moved by every session, per second; nothing before the meter's warm-up.
    const TRateMeter& Speed() const { return Moved; }
    // The time left at the pace the command's bytes are done; empty while unknown.
    QString TimeLeft() const;

private:
    struct TSlot {
        bool File = false;    // moving a file of the command
        bool Running = false; // in its data phase
        int64_t Bytes = 0;
        int64_t Total = -1;
        int64_t StartedMs = 0;
    };
    TSlot* SlotOf(int session);
    int64_t DoneNow() const;

    std::vector<TSlot> Slots;
    int CommandFiles = 0;
    int CommandFinished = 0;
    int64_t CommandDone = 0;
    int64_t CommandTotal = 0;
    int FilesInFlight = 0;
    int64_t MovedBytes = 0;
    int64_t DoneShown = 0;
    TRateMeter Moved;
    TRateMeter Pace;
};

// A millisecond tick counter that wraps around after 2^32 ms; differences of two readings
// taken as unsigned 32-bit stay right across the wrap.
uint32_t TickCount();
