// Sending a file on a connected socket (SendFile) and the pump's write servicing.

#include "platform/Psock.h"

#include "platform/PsockLimits.h"
#include "platform/PsockPump.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

void TPowersock::SendFile(const std::string& fileName) {
    Status(8, "SendFile");
    int file = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        if (file >= 0)
            ::close(file);
        throw std::runtime_error("Cannot open file " + fileName);
    }
    BytesTotal = info.st_size;
    BytesSent = 0;
    FFileFailed = false;
    FSendFd = file;
    try {
        // Over TLS the last records may still wait for the socket: the file is sent once they
        // have left too.
        while ((BytesSent < BytesTotal || TlsOutputPending()) && !Canceled && !FFileFailed &&
               FPendingError == 0 && FMode == TMode::Connected)
            Pump(2);
    } catch (...) {
        EndSend();
        throw;
    }
    EndSend();
    if (Canceled) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
    if (FFileFailed)
        throw std::runtime_error("Cannot read file " + fileName);
    // The peer went away before it had everything.
    if (BytesSent < BytesTotal && FPendingError == 0)
        FPendingError = 10054;
    CheckError();
}

void TPowersock::EndSend() {
    ::close(FSendFd);
    FSendFd = -1;
    FSendBuffer.reset();
}

// Large spans cost few system calls; the progress events still come one per piece.
void TPowersock::ServiceWrite() {
    const uint64_t serial = FSerial;
    for (int i = 0; i < psock::MaxSpansPerPass && BytesSent < BytesTotal; ++i) {
        const auto length = static_cast<std::size_t>(
            std::min<int64_t>(psock::SendSpanSize, BytesTotal - BytesSent));
        const std::size_t sent = SendSpan(length);
        if (sent == 0 || !CountSent(sent, serial) || sent < length)
            return;
    }
}

// Hands up to length bytes of the file, from the offset BytesSent, to the network; returns how
// many it took, 0 when it takes none for now or something failed (noted for the wait).
// Measured on loopback: pread and send of large spans beat sendfile in wall time.
std::size_t TPowersock::SendSpan(std::size_t length) {
    if (!FSendBuffer)
        FSendBuffer = std::make_unique<char[]>(psock::SendSpanSize);
    ssize_t got = ::pread(FSendFd, FSendBuffer.get(), length, BytesSent);
    if (got <= 0) {
        FFileFailed = true;
        return 0;
    }
    // Let the kernel join what follows into full segments, except after the last piece.
    const bool more = BytesSent + got < BytesTotal;
    ssize_t n = SendSome(FSendBuffer.get(), static_cast<std::size_t>(got), more ? MSG_MORE : 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            FPendingError = SocketErrorNumber(errno);
        return 0;
    }
    return static_cast<std::size_t>(n);
}

// Counts what the network took piece by piece, one OnPacketSent per piece of at most ChunkSize
// bytes. False when sending must stop: a handler cancelled, closed or destroyed the socket.
bool TPowersock::CountSent(std::size_t sent, uint64_t serial) {
    while (sent > 0) {
        const std::size_t piece = std::min(sent, psock::ChunkSize);
        BytesSent += static_cast<int64_t>(piece);
        sent -= piece;
        if (Canceled) {
            BytesSent += static_cast<int64_t>(sent);
            return false;
        }
        if (OnPacketSent) {
            OnPacketSent();
            if (!TSocketPump::IsAlive(this, serial) || FMode != TMode::Connected || FSendFd < 0)
                return false;
        }
    }
    return true;
}
