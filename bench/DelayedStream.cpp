/*
 * Queues timed chunks of bytes and writes them to a socket in the order they were pushed. A chunk
 * that is not yet due holds back those behind it, so due times are expected not to decrease.
 */
#include "bench/DelayedStream.h"

#include <cerrno>
#include <sys/socket.h>

namespace vesk::bench {

void TDelayedStream::Push(RelayClock::time_point due, const char* data, std::size_t size) {
    Chunks.push_back({due, std::string(data, size)});
    Waiting += size;
}

void TDelayedStream::PushEnd(RelayClock::time_point due, bool failed) {
    End = due;
    Failed = failed;
}

TDelayedStream::TFlush TDelayedStream::FlushTo(int fd, RelayClock::time_point now) {
    while (!Chunks.empty() && Chunks.front().Due <= now) {
        TChunk& chunk = Chunks.front();
        // A send may take part of a chunk: if 4 of 10 bytes go, Sent becomes 4 and the next turn
        // offers the other 6. MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE.
        const ssize_t sent = ::send(fd, chunk.Bytes.data() + chunk.Sent,
                                    chunk.Bytes.size() - chunk.Sent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? TFlush::Blocked : TFlush::Failed;
        }
        chunk.Sent += static_cast<std::size_t>(sent);
        Waiting -= static_cast<std::size_t>(sent);
        if (chunk.Sent == chunk.Bytes.size())
            Chunks.pop_front();
    }
    return Chunks.empty() && End && *End <= now ? TFlush::EndDue : TFlush::Waiting;
}

std::optional<RelayClock::time_point> TDelayedStream::NextDue() const {
    if (!Chunks.empty())
        return Chunks.front().Due;
    return End;
}

} // namespace vesk::bench
