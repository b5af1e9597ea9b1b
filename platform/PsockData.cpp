#include "platform/Psock.h"

#include "platform/ListenPort.h"
#include "platform/PsockAddress.h"
#include "platform/PsockLimits.h"
#include "platform/PsockPump.h"
#include "platform/SystemErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

// Every IPv4 address, or the numeric address given.
bool ListenAddress(const std::string& bindAddress, psock::TAddress& address) {
    if (!bindAddress.empty())
        return psock::ParseNumericAddress(bindAddress, address);
    address = psock::TAddress{};
    auto& any = *reinterpret_cast<sockaddr_in*>(&address.Storage);
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    address.Length = sizeof any;
    return true;
}

// Any port (0): the system's own choice passes over every port a closed connection still holds
// in TIME_WAIT, and after thousands of short data connections (an upload of small files in
// active mode) each choice takes milliseconds and at last fails. A port picked at random takes
// them; the system's choice remains for when the picks find only ports in use.
bool BindListener(int fd, psock::TAddress& local, int port) {
    if (port == 0 && psock::BindEphemeralPort(fd, local))
        return true;
    local.SetPort(port);
    return ::bind(fd, local.Raw(), local.Length) == 0;
}

} // namespace

void TPowersock::Listen() {
    Status(8, "Listening");
    psock::TAddress local;
    if (!ListenAddress(BindAddress, local))
        RaiseSocketError(10022);
    OpenSocket(local.Family());
    // A port a closed connection of ours still holds in TIME_WAIT takes a listener; a port another
    // socket listens on, or one in use without this option, still refuses it.
    const int on = 1;
    ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (Port < 0 || Port > 65535 || !BindListener(FFd, local, Port) || ::listen(FFd, 1) != 0) {
        int error = Port < 0 || Port > 65535 ? EINVAL : errno;
        CloseSocket(false);
        RaiseSocketError(SocketErrorNumber(error));
    }
    FMode = TMode::Listening;
    UpdateWatch();
}

void TPowersock::ServiceListen(short revents) {
    if ((revents & POLLERR) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &length);
        FPendingError = SocketErrorNumber(error != 0 ? error : EINVAL);
        return;
    }
    FIncoming = true;
}

void TPowersock::Accept() {
    AcceptUnless({});
}

bool TPowersock::AcceptUnless(const std::function<bool()>& giveUp) {
    while (true) {
        if (WaitCanceled())
            throw ESockError("Accepting Canceled");
        if (FMode != TMode::Listening || FPendingError != 0) {
            FPendingError = 0;
            throw ESockError("Error creating Data Connection");
        }
        if (!FIncoming) {
            // A connection already waiting goes first: the server may have connected and then
            // replied before this wait had its turn to notice.
            if (giveUp && giveUp() && !ConnectionWaiting())
                return false;
            Pump(2);
            continue;
        }
        Status(4, "Accepting");
        psock::TAddress peer;
        peer.Length = sizeof peer.Storage;
        int fd = ::accept4(FFd, peer.Raw(), &peer.Length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        FIncoming = false;
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                throw ESockError("Error creating Data Connection");
            UpdateWatch();
            continue;
        }
        // Only the server we talk to may deliver data; anyone else is turned away.
        if (!AcceptFrom.empty() && peer.Text() != AcceptFrom) {
            ::close(fd);
            UpdateWatch();
            continue;
        }
        CloseSocket(false);
        FFd = fd;
        ApplyLinger();
        FMode = TMode::Connected;
        IsConnected = true;
        FPeerClosed = false;
        FPendingError = 0;
        BytesRecvd = 0;
        BytesSent = 0;
        UpdateWatch();
        return true;
    }
}

bool TPowersock::ConnectionWaiting() const {
    pollfd listening{FFd, POLLIN, 0};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
}

std::string TPowersock::LocalAddressText() const {
    psock::TAddress local;
    std::string text =
        psock::LocalAddressOf(FFd, local) && local.Family() == AF_INET ? local.Text() : "0.0.0.0";
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string TPowersock::LocalAddress() const {
    psock::TAddress local;
    return psock::LocalAddressOf(FFd, local) ? local.Text() : std::string();
}

int TPowersock::LocalPort() const {
    psock::TAddress local;
    return psock::LocalAddressOf(FFd, local) ? local.Port() : 0;
}

std::string TPowersock::PeerAddress() const {
    psock::TAddress peer;
    return psock::PeerAddressOf(FFd, peer) ? peer.Text() : std::string();
}

bool TPowersock::IsIPv6() const {
    return FFd >= 0 && FFamily == AF_INET6;
}

std::string TPowersock::PortText() const {
    const int port = LocalPort();
    char text[16] = {};
    std::snprintf(text, sizeof text, ",%d,%d", port / 256, port % 256);
    return text;
}

void TPowersock::Close() {
    Status(4, "Request Close Socket");
    CloseSocket(false);
}

void TPowersock::CaptureFile(const std::string& fileName) {
    CaptureFile(fileName, 0, false);
}

namespace {

void KeepFirstBytes(int file, const std::string& fileName, int64_t offset) {
    if (::ftruncate(file, offset) != 0 || ::lseek(file, offset, SEEK_SET) < 0) {
        const int error = errno;
        ::close(file);
        throw EFileError(TFileOperation::Write, fileName, error);
    }
}

// The file to capture into: new or emptied, or kept up to offset to go on from there.
int OpenCaptureFile(const std::string& fileName, int64_t offset) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? 0 : O_TRUNC);
    const int file = ::open(fileName.c_str(), flags, 0666);
    if (file < 0)
        throw EFileError(TFileOperation::Create, fileName, errno);
    if (offset > 0)
        KeepFirstBytes(file, fileName, offset);
    return file;
}

} // namespace

void TPowersock::CaptureFile(const std::string& fileName, int64_t offset, bool textLines) {
    Status(8, "CaptureFile");
    CaptureOpened(OpenCaptureFile(fileName, offset), fileName, textLines);
}

void TPowersock::CaptureInto(int file, const std::string& fileName, int64_t offset,
                             bool textLines) {
    Status(8, "CaptureFile");
    const int own = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        throw EFileError(TFileOperation::Write, fileName, errno);
    KeepFirstBytes(own, fileName, offset);
    CaptureOpened(own, fileName, textLines);
}

// Takes the file over: it is closed whatever happens.
void TPowersock::CaptureOpened(int file, const std::string& fileName, bool textLines) {
    BytesRecvd = 0;
    FFileFailed = false;
    FFileError = 0;
    FCaptureFd = file;
    FCaptureText = textLines;
    FCaptureCR = false;
    std::string_view waiting = Buffered();
    if (!waiting.empty() && WriteCaptured(waiting.data(), waiting.size())) {
        BytesRecvd = static_cast<int64_t>(waiting.size());
        Consume(waiting.size());
    }
    FCaptureBuffer = std::make_unique<char[]>(psock::CaptureSpanSize);
    // Text is converted on its way, and TLS is read through the library: both pass through
    // FCaptureBuffer.
    if (!FTls && !textLines)
        FSplice.Open(psock::SplicePipeSize);
    UpdateWatch();
    try {
        while (FMode == TMode::Connected && !WaitCanceled() && !FFileFailed)
            Pump(2);
        // A CR that ended the stream has no LF to come: it is data.
        if (FCaptureCR && !WaitCanceled() && !FFileFailed) {
            FCaptureText = false;
            WriteCaptured("\r", 1);
        }
    } catch (...) {
        FCaptureFd = -1;
        FCaptureBuffer.reset();
        FSplice.Close();
        FCaptureLines = {};
        ::close(file);
        throw;
    }
    FCaptureFd = -1;
    FCaptureBuffer.reset();
    FSplice.Close();
    FCaptureLines = {};
    UpdateWatch();
    const bool closeFailed = ::close(file) != 0;
    if (closeFailed && !FFileFailed)
        FFileError = errno;
    if (WaitCanceled()) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
    if (FFileFailed || closeFailed)
        throw EFileError(TFileOperation::Write, fileName, FFileError);
    CheckError();
}

// A span of the capture: spliced where the pipe is open, else received into FCaptureBuffer. A
// socket or file that takes no splice closes the pipe, and the capture goes on through the
// buffer.
ssize_t TPowersock::ReceiveCaptured(std::size_t wanted, bool& spliced) {
    if (FSplice.IsOpen()) {
        const ssize_t n = FSplice.FromSocket(FFd, wanted);
        if (n >= 0 || errno != EINVAL) {
            spliced = n > 0;
            return n;
        }
        FSplice.Close();
    }
    return ReceiveSome(FCaptureBuffer.get(), std::min(wanted, psock::CaptureSpanSize));
}

bool TPowersock::StoreSpliced(std::size_t size) {
    if (FSplice.ToFile(FCaptureFd, size))
        return true;
    if (errno != EINVAL) {
        FFileError = errno;
        FFileFailed = true;
        return false;
    }
    // A file that takes no splice (opened for appending, or on a file system without it): what
    // the pipe holds goes through the buffer, and so does the rest of the capture.
    while (size > 0) {
        const ssize_t n =
            FSplice.TakeOut(FCaptureBuffer.get(), std::min(size, psock::CaptureSpanSize));
        if (n <= 0) {
            FFileError = n < 0 ? errno : EIO;
            FFileFailed = true;
            return false;
        }
        if (!WriteCaptured(FCaptureBuffer.get(), static_cast<std::size_t>(n)))
            return false;
        size -= static_cast<std::size_t>(n);
    }
    FSplice.Close();
    return true;
}

// Straight to the file, without a second buffer: each span received is copied once more only
// by the kernel, into the file's pages. Text is converted on the way, the CR of a CR LF split
// between two spans held back until the next one shows what follows it.
bool TPowersock::WriteCaptured(const char* data, std::size_t size) {
    if (FCaptureText) {
        FCaptureLines.clear();
        FCaptureLines.reserve(size + 1);
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (FCaptureCR && c != '\n')
                FCaptureLines += '\r';
            FCaptureCR = c == '\r';
            if (!FCaptureCR)
                FCaptureLines += c;
        }
        data = FCaptureLines.data();
        size = FCaptureLines.size();
    }
    while (size > 0) {
        const ssize_t n = ::write(FCaptureFd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing and names no error has found the disk full.
            FFileError = n < 0 ? errno : ENOSPC;
            FFileFailed = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
