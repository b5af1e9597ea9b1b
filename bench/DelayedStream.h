#pragma once

// One direction of a relayed connection: the bytes read from one side wait here until their
// time comes, then go to the other side; the source's end (closed or failed) waits its turn
// after them, so it arrives as late as the bytes do.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace vesk::bench {

using RelayClock = std::chrono::steady_clock;

class TDelayedStream {
public:
    enum class TFlush {
        Waiting, // nothing more is due yet
        Blocked, // the destination takes no more now
        EndDue,  // every byte is out and the source's end is due
        Failed,  // the destination refused the bytes
    };

    void Push(RelayClock::time_point due, const char* data, std::size_t size);
    // The source closed (or failed, when `failed`); nothing is pushed after it.
    void PushEnd(RelayClock::time_point due, bool failed);

    // Writes every due byte to `fd` (non-blocking) until something stops it.
    TFlush FlushTo(int fd, RelayClock::time_point now);

    // Whether more may be read from the source: its end is not in, and the bytes waiting are
    // under `limit` (the last read may pass it by one piece).
    bool Accepts(std::size_t limit) const { return !End && Waiting < limit; }
    bool EndPushed() const { return End.has_value(); }
    bool SourceFailed() const { return Failed; }
    // When the next byte or the end is due; nothing when neither waits.
    std::optional<RelayClock::time_point> NextDue() const;

private:
    struct TChunk {
        RelayClock::time_point Due;
        std::string Bytes;
        std::size_t Sent = 0;
    };
    std::deque<TChunk> Chunks;
    std::size_t Waiting = 0;
    std::optional<RelayClock::time_point> End;
    bool Failed = false;
};

} // namespace vesk::bench
