// Sending a file on a connected socket (SendFile) and the pump's write servicing.

#include "platform/Psock.h"

#include "platform/PsockLimits.h"
#include "platform/PsockPump.h"
#include "platform/SystemErrors.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

void TPowersock::SendFile(const std::string& fileName) {
    SendFile(fileName, 0, false);
}

void TPowersock::SendFile(const std::string& fileName, int64_t offset, bool textLines) {
    Status(8, "SendFile");
    int file = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        const int error = errno;
        if (file >= 0)
            ::close(file);
        throw EFileError(TFileOperation::Open, fileName, error);
    }
    FSendStart = std::clamp<int64_t>(offset, 0, info.st_size);
    BytesTotal = info.st_size - FSendStart;
    BytesSent = 0;
    FFileFailed = false;
    FFileError = 0;
    FSendShort = false;
    FSendText = textLines;
    FSendRead = 0;
    FSendLastCR = false;
    FSendLines.clear();
    FSendLinesPos = 0;
    FSendFd = file;
    try {
        // Over TLS the last records may still wait for the socket: the file is sent once they
        // have left too.
        while (!SendComplete() && !WaitCanceled() && !FFileFailed && !FSendShort &&
               FPendingError == 0 && FMode == TMode::Connected)
            Pump(2);
    } catch (...) {
        EndSend();
        throw;
    }
    const bool complete = SendComplete();
    EndSend();
    if (WaitCanceled()) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
    if (FFileFailed)
        throw EFileError(TFileOperation::Read, fileName, FFileError);
    // The peer went away before it had everything.
    if (!complete && !FSendShort && FPendingError == 0)
        FPendingError = 10054;
    CheckError();
}

bool TPowersock::SendComplete() const {
    if (FSendText)
        return FSendRead >= BytesTotal && FSendLinesPos >= FSendLines.size();
    return BytesSent >= BytesTotal;
}

void TPowersock::EndSend() {
    ::close(FSendFd);
    FSendFd = -1;
    FSendBuffer.reset();
    FSendLines = {};
    FSendLinesPos = 0;
}

// The file goes out by copies through one buffer, not by sendfile(): handing the network the
// file's own pages moves the work of reading them cold from memory to the receiver, and a server
// on this machine or near it is what sets the pace of an upload. Spans of SendSpanSize keep the
// buffer in the processor's cache while the peer copies it out; the progress events still come
// one per piece.
void TPowersock::ServiceWrite() {
    if (FSendText) {
        ServiceTextWrite();
        return;
    }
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
std::size_t TPowersock::SendSpan(std::size_t length) {
    if (!FSendBuffer)
        FSendBuffer = std::make_unique<char[]>(psock::SendSpanSize);
    ssize_t got = ::pread(FSendFd, FSendBuffer.get(), length, FSendStart + BytesSent);
    if (got <= 0) {
        (got == 0 ? FSendShort : FFileFailed) = true;
        FFileError = got < 0 ? errno : 0;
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

// Text: the file is read in spans, each converted and sent before the next is read; what the
// network does not take at once waits in FSendLines.
void TPowersock::ServiceTextWrite() {
    const uint64_t serial = FSerial;
    for (int i = 0; i < psock::MaxSpansPerPass && !SendComplete(); ++i) {
        if (FSendLinesPos >= FSendLines.size()) {
            if (!FSendBuffer)
                FSendBuffer = std::make_unique<char[]>(psock::SendSpanSize);
            const auto length = static_cast<std::size_t>(
                std::min<int64_t>(psock::SendSpanSize / 2, BytesTotal - FSendRead));
            const ssize_t got = ::pread(FSendFd, FSendBuffer.get(), length, FSendStart + FSendRead);
            if (got <= 0) {
                (got == 0 ? FSendShort : FFileFailed) = true;
                FFileError = got < 0 ? errno : 0;
                return;
            }
            FSendRead += got;
            FSendLines.clear();
            FSendLinesPos = 0;
            for (ssize_t k = 0; k < got; ++k) {
                const char c = FSendBuffer[static_cast<std::size_t>(k)];
                if (c == '\n' && !FSendLastCR)
                    FSendLines += '\r';
                FSendLines += c;
                FSendLastCR = c == '\r';
            }
        }
        const std::size_t length = FSendLines.size() - FSendLinesPos;
        const ssize_t n = SendSome(FSendLines.data() + FSendLinesPos, length, 0);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                FPendingError = SocketErrorNumber(errno);
            return;
        }
        FSendLinesPos += static_cast<std::size_t>(n);
        if (n == 0 || !CountSent(static_cast<std::size_t>(n), serial) ||
            static_cast<std::size_t>(n) < length)
            return;
    }
}

// Counts what the network took piece by piece, one OnPacketSent per piece of at most ChunkSize
// bytes. False when sending must stop: a handler cancelled, closed or destroyed the socket.
bool TPowersock::CountSent(std::size_t sent, uint64_t serial) {
    while (sent > 0) {
        const std::size_t piece = std::min(sent, psock::ChunkSize);
        BytesSent += static_cast<int64_t>(piece);
        sent -= piece;
        if (WaitCanceled()) {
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
