#pragma once

// A pipe that moves a plain socket's bytes into a file inside the kernel (splice(2)): the bytes
// are copied once, into the file's pages, instead of once into a buffer of ours and once more
// into the file.

#include <cstddef>
#include <sys/types.h>

namespace psock {

class TSplicePipe {
public:
    TSplicePipe() = default;
    TSplicePipe(const TSplicePipe&) = delete;
    TSplicePipe& operator=(const TSplicePipe&) = delete;
    ~TSplicePipe() { Close(); }

    // Opens the pipe, asking room for span bytes; false where the system gives none or too little.
    bool Open(std::size_t span);
    void Close();
    bool IsOpen() const { return FRead >= 0; }
    // What one FromSocket may take: the pipe's room.
    std::size_t Capacity() const { return FCapacity; }

    // Like recv(2) on a non-blocking socket, into the pipe, which must be empty. EINVAL: the
    // socket cannot be spliced, and nothing was taken from it.
    ssize_t FromSocket(int socket, std::size_t size);
    // Moves size bytes, all the pipe holds, to the file at its position. On failure returns
    // false with errno set; EINVAL: the file takes no splice, and the bytes are still in the pipe
    // for TakeOut.
    bool ToFile(int file, std::size_t& size);
    // Reads up to size bytes back out of the pipe.
    ssize_t TakeOut(char* data, std::size_t size);

private:
    int FRead = -1;
    int FWrite = -1;
    std::size_t FCapacity = 0;
};

} // namespace psock
