#include "platform/SplicePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace psock {

namespace {

constexpr int MinimumRoom = 64 * 1024;

} // namespace

bool TSplicePipe::Open(std::size_t span) {
    Close();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    FRead = ends[0];
    FWrite = ends[1];
    // The default room (64 KiB) would split each span in four. A user past the system's quota of
    // pipe memory gets pipes of a page or so, which would cost a call per page: the buffer is
    // better then.
    ::fcntl(FWrite, F_SETPIPE_SZ, static_cast<int>(span));
    const int room = ::fcntl(FWrite, F_GETPIPE_SZ);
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
