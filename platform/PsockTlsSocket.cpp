// TLS on a connected socket of the socket base: the handshake wait, the closing exchange, and
// the reads and writes that go through the session when there is one.

#include "platform/Psock.h"

#include "platform/PsockTls.h"

#include <sys/socket.h>

#include <cerrno>

void TPowersock::StartTls(const TTlsClientOptions& options) {
    if (FMode != TMode::Connected)
        RaiseSocketError(10057);
    RefuseClearInput();
    FTls = TTlsSession::ForControl(FFd, options);
    WaitHandshake();
}

void TPowersock::StartTls(const TPowersock& control) {
    if (FMode != TMode::Connected)
        RaiseSocketError(10057);
    if (!control.FTls)
        throw ESockError("TLS: the control connection is not protected");
    RefuseClearInput();
    FTls = TTlsSession::ForData(FFd, *control.FTls);
    WaitHandshake();
}

// A TLS server speaks only after our hello, so whatever came before it was sent in clear, by
// the server or by anyone on the way, and would otherwise pass for protected input: a reply
// ahead of the login, an entry in a listing, bytes in front of a file. None of it is delivered.
void TPowersock::RefuseClearInput() {
    char byte = 0;
    const bool waiting = !Buffered().empty() || ::recv(FFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    if (!waiting)
        return;
    FBuffer.clear();
    FBufferPos = 0;
    CloseSocket(false);
    throw ESockError(UnexpectedClearInput);
}

// The pump takes each step when the socket is ready for it (see Service); this only watches.
void TPowersock::WaitHandshake() {
    Status(8, "TLS Handshake");
    UpdateWatch();
    const auto start = std::chrono::steady_clock::now();
    FTls->StepHandshake();
    while (Handshaking()) {
        if (FTls->Failed() || FMode != TMode::Connected || FPendingError != 0) {
            const std::string error =
                FTls->Failed() ? FTls->Error() : "Negociación TLS: el servidor ha cerrado la conexión";
            CloseSocket(false);
            throw ESockError(error);
        }
        if (WaitCanceled()) {
            CloseSocket(false);
            throw EAbortError("TLS handshake aborted");
        }
        if (TimeOut > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(TimeOut)) {
            TimedOut = true;
            CloseSocket(false);
            throw ESockError("TLS handshake timed out");
        }
        Pump(2);
    }
    UpdateWatch();
}

bool TPowersock::Handshaking() const {
    return FTls && !FTls->Established();
}

bool TPowersock::TlsInputPending() const {
    return FTls && FMode == TMode::Connected && WantsRead() && FTls->InputPending();
}

bool TPowersock::TlsOutputPending() const {
    return FTls && FMode == TMode::Connected && FTls->OutputPending();
}

// Records the socket could not take at once, sent when it is writable again.
void TPowersock::FlushTlsOutput() {
    if (FTls->FlushOutput() < 0 && FPendingError == 0)
        FPendingError = SocketErrorNumber(errno);
}

bool TPowersock::CloseTls(std::chrono::milliseconds wait) {
    if (!FTls || !FTls->Established())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool sent = false;
    while (FMode == TMode::Connected && !FTls->CloseNotifyReceived() && !WaitCanceled() &&
           std::chrono::steady_clock::now() < deadline) {
        if (!sent)
            sent = FTls->SendCloseNotify();
        Pump(2);
    }
    return FTls->CloseNotifyReceived();
}

ssize_t TPowersock::ReceiveSome(char* data, std::size_t size) {
    if (FTls)
        return FTls->Receive(data, size);
    return ::recv(FFd, data, size, 0);
}

ssize_t TPowersock::SendSome(const char* data, std::size_t size, int flags) {
    if (FTls)
        return FTls->Send(data, size);
    return ::send(FFd, data, size, MSG_NOSIGNAL | flags);
}
