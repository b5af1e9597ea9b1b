#include "platform/SplicePipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace psock {

namespace {

// bench/transfer's 1 GiB download took as long through a pipe of 128 KiB as through the buffer,
// and a third longer through one of 64 KiB.
constexpr int MinimumRoom = 256 * 1024;

} // namespace

bool TSplicePipe::Open(std::size_t span) {
    Close();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    FRead = ends[0];
    FWrite = ends[1];
    // The default room (64 KiB) is slow. Where the system allows less than the span (a lower
    // pipe-max-size, or a user past the quota of pipe memory), the largest half of it allowed,
    // down to MinimumRoom; below that the buffer is no slower.
    int room = ::fcntl(FWrite, F_GETPIPE_SZ);
    for (auto ask = static_cast<int>(span); ask >= MinimumRoom && room < ask; ask /= 2)
        room = std::max(room, ::fcntl(FWrite, F_SETPIPE_SZ, ask));
    if (room < MinimumRoom) {
        Close();
        return false;
    }
    FCapacity = static_cast<std::size_t>(room);
    return true;
}

void TSplicePipe::Close() {
    if (FRead >= 0)
        ::close(FRead);
    if (FWrite >= 0)
        ::close(FWrite);
    FRead = FWrite = -1;
    FCapacity = 0;
}

ssize_t TSplicePipe::FromSocket(int socket, std::size_t size) {
    return ::splice(socket, nullptr, FWrite, nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
}

bool TSplicePipe::ToFile(int file, std::size_t& size) {
    while (size > 0) {
        const ssize_t n = ::splice(FRead, nullptr, file, nullptr, size, SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Like a write, a move that takes nothing and names no error has found the disk full.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t TSplicePipe::TakeOut(char* data, std::size_t size) {
    ssize_t n = 0;
    do
        n = ::read(FRead, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

} // namespace psock
