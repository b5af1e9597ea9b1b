/*
 * Moves bytes between a connected socket and its callers. Received input gathers in FBuffer, from
 * which ReadLn and Read take it, or goes straight to a file while a capture is open. SendAll and
 * ReadLn look blocking but loop around Pump, which calls ServiceRead and may run handlers that
 * close the socket, so both test the mode again on each turn. ServiceRead has to allow for more: a
 * handler may destroy the object under it.
 */
#include "platform/Psock.h"

#include "platform/PsockLimits.h"
#include "platform/PsockPump.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

// The view points into FBuffer and is valid only until the buffer next changes; callers copy what
// they need before Consume.
std::string_view TPowersock::Buffered() const {
    return std::string_view(FBuffer).substr(FBufferPos);
}

void TPowersock::Consume(std::size_t count) {
    FBufferPos += count;
    if (FBufferPos >= FBuffer.size()) {
        FBuffer.clear();
        FBufferPos = 0;
    } else if (FBufferPos >= 64 * 1024 && FBufferPos * 2 >= FBuffer.size()) {
        FBuffer.erase(0, FBufferPos);
        FBufferPos = 0;
    }
    UpdateWatch();
}

void TPowersock::Write(const std::string& text) {
    Status(8, "Write");
    if (!Canceled)
        SendAll(text);
}

void TPowersock::Writeln(const std::string& text) {
    Status(8, "Writeln");
    if (!Canceled)
        SendAll(text + "\r\n");
}

void TPowersock::SendAll(std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Tested before each send because a handler run by Pump may have closed the socket. The
        // noted error is preferred, with 10057 when there is none.
        if (FMode != TMode::Connected)
            RaiseSocketError(FPendingError != 0 ? FPendingError : 10057);
        ssize_t n = SendSome(data.data() + sent, data.size() - sent, 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            RaiseSocketError(SocketErrorNumber(errno));
        if (WaitCanceled()) {
            Canceled = false;
            throw EAbortError("Socket send aborted");
        }
        if (PastDeadline())
            throw ESockError("Socket send timed out");
        Status(4, "Sending Buffer");
        Pump(2);
    }
}

std::string TPowersock::ReadLn() {
    Status(8, "ReadLn");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Without a LineTimeOut the bound is the clock's maximum, so the comparison below needs no
    // special case.
    const Clock::time_point bound =
        LineTimeOut > 0 ? start + std::chrono::milliseconds(LineTimeOut) : Clock::time_point::max();
    while (true) {
        if (Canceled)
            throw EAbortError("Socket readln aborted");
        std::string_view data = Buffered();
        std::size_t lineFeed = data.find('\n');
        // The line feed is not counted, but a carriage return is. With a limit of 10, ten bytes
        // and a line feed pass, while eleven bytes fail even before a line feed arrives.
        if (MaxLineLength != 0 &&
            (lineFeed == std::string_view::npos ? data.size() : lineFeed) > MaxLineLength) {
            // What follows an over-long line can no longer be told apart: drop the connection.
            CloseSocket(true);
            throw ESockError("Line too long");
        }
        if (lineFeed != std::string_view::npos) {
            std::string line(data.substr(0, lineFeed + 1));
            Consume(lineFeed + 1);
            return line;
        }
        // Checked after the buffer, so complete lines received before the peer closed are still
        // delivered.
        if (FMode != TMode::Connected) {
            CheckError();
            throw ESockError("El servidor ha cerrado la conexión");
        }
        const Clock::time_point now = Clock::now();
        // The grace runs from the later of the cancel and the start of this wait, so a line asked
        // for after the cancel still gets the full grace.
        if (CommandCanceled() && now >= std::max(start, FCommandCancel->At) + CancelGrace)
            EndLineWait(true, "orden cancelada");
        if (now >= bound)
            EndLineWait(false,
                        "sin respuesta en " + std::to_string((LineTimeOut + 999) / 1000) + " s");
        if (PastDeadline())
            throw ESockError("Socket readln timed out");
        Pump(2);
    }
}

// Always throws. Closing first keeps a late answer from being read as the reply to the next
// command.
void TPowersock::EndLineWait(bool canceled, const std::string& reason) {
    if (CloseUnansweredLines && FMode == TMode::Connected) {
        Status(1, "Se cierra la conexión (" + reason + ")");
        CloseSocket(true);
    }
    if (canceled)
        throw EAbortError("Socket readln aborted");
    throw ESockError("Socket readln timed out");
}

std::string TPowersock::Read(int count) {
    Status(8, "Read( " + std::to_string(count) + " )");
    if (Canceled) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
    std::string_view data = Buffered();
    // Takes what is buffered without waiting: asking for 10 with 4 there gives 4, and a count of
    // zero or less takes everything.
    std::size_t n = count <= 0 ? data.size() : std::min<std::size_t>(count, data.size());
    std::string text(data.substr(0, n));
    Consume(n);
    return text;
}

void TPowersock::ServiceRead() {
    // Copied to the stack because FSerial cannot be read once a handler has destroyed the object.
    const uint64_t serial = FSerial;
    for (int i = 0; i < psock::MaxChunksPerPass; ++i) {
        const bool capturing = FCaptureFd >= 0;
        // Tested before the read, so the buffer can pass the cap by up to one chunk less a byte.
        if (!capturing && Buffered().size() >= psock::BufferCap)
            return;
        ssize_t n = 0;
        std::size_t wanted = psock::ChunkSize;
        bool spliced = false;
        if (capturing) {
            if (i >= psock::MaxSpansPerPass)
                return; // the other sockets' turn
            wanted = FSplice.IsOpen() ? FSplice.Capacity() : psock::CaptureSpanSize;
            n = ReceiveCaptured(wanted, spliced);
        } else {
            std::size_t old = FBuffer.size();
            FBuffer.resize(old + psock::ChunkSize);
            n = ReceiveSome(FBuffer.data() + old, psock::ChunkSize);
            // Cuts the buffer back to what arrived; a failed read counts as 0 and leaves the
            // earlier input as it was.
            FBuffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        }
        if (n == 0) {
            MarkPeerClosed(0);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                MarkPeerClosed(SocketErrorNumber(errno));
            return;
        }
        if (capturing) {
            const auto size = static_cast<std::size_t>(n);
            if (!(spliced ? StoreSpliced(size) : WriteCaptured(FCaptureBuffer.get(), size)))
                return;
            if (!CountReceived(static_cast<std::size_t>(n), serial))
                return;
        } else {
            BytesRecvd += n;
            if (ReceiveHook)
                ReceiveHook();
        }
        // IsAlive comes first: FMode may be read only if the object still exists.
        if (!TSocketPump::IsAlive(this, serial) || FMode != TMode::Connected)
            return;
        // Drained for now; poll reports the rest. TLS hands out one record per read, so there
        // only a read that finds nothing says the socket is drained.
        if (static_cast<std::size_t>(n) < wanted && !FTls)
            return;
    }
}

// Counts what went into the file piece by piece, one OnPacketRecvd per piece of at most
// ChunkSize bytes. False when reading must stop: a handler cancelled, closed or destroyed it.
bool TPowersock::CountReceived(std::size_t received, uint64_t serial) {
    while (received > 0) {
        const std::size_t piece = std::min(received, psock::ChunkSize);
        BytesRecvd += static_cast<int64_t>(piece);
        received -= piece;
        if (WaitCanceled()) {
            // The whole span is already in the file, so the rest is counted without events. If
            // 40000 bytes came and the cancel shows at the first piece of 16383, the other 23617
            // are added here.
            BytesRecvd += static_cast<int64_t>(received);
            return false;
        }
        if (OnPacketRecvd) {
            OnPacketRecvd();
            if (!TSocketPump::IsAlive(this, serial) || FMode != TMode::Connected || FCaptureFd < 0)
                return false;
        }
    }
    return true;
}
