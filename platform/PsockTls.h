#pragma once

// TLS for the socket base: one client session over one non-blocking descriptor, stepped by the
// pump like every other socket (no thread, no blocking call). OpenSSL 3, at least TLS 1.2, no
// renegotiation. Whether to trust the server's certificate is not decided here: the session
// records what the check against the trust store and the host found, and the caller judges.
//
// A data connection takes its context and the session to resume from the control connection's
// TTlsSession; the control connection keeps the newest session the server handed out (TLS 1.3
// tickets arrive after the handshake and are read with the control connection's replies).

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

struct bio_st;
struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

struct TTlsClientOptions {
    std::string CaFile; // certificates trusted besides the system's; empty: none
    std::string Host;   // the name or address the user typed, checked against the certificate
};

// What the check against the trust store and the host found.
enum class TTlsCheck { Trusted, UnknownIssuer, NameMismatch, Expired, NotYetValid, Other };

// The server's certificate as shown to the user, and what the check found.
struct TTlsCertificate {
    std::string Subject;
    std::string Issuer;
    std::string NotBefore; // "2026-12-15 22:57:47 UTC"
    std::string NotAfter;
    std::string Fingerprint; // SHA-256, uppercase hex pairs joined by colons
    TTlsCheck Check = TTlsCheck::Other;
    std::string CheckText; // the library's words for what the check found
};

// What a control connection shares with its data connections.
class TTlsShared;

class TTlsSession {
public:
    // A session for the control connection: a new context with the system's trust store and
    // options.CaFile. Throws std::runtime_error when the context cannot be made.
    static std::unique_ptr<TTlsSession> ForControl(int fd, const TTlsClientOptions& options);
    // A session for a data connection that resumes control's newest session.
    static std::unique_ptr<TTlsSession> ForData(int fd, const TTlsSession& control);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    // One step of the handshake; afterwards Established(), Failed() or Wants() tell the state.
    void StepHandshake();
    bool Established() const { return FEstablished; }
    bool Failed() const { return !FError.empty(); }
    const std::string& Error() const { return FError; }
    // poll events the handshake waits for (0 once it is over).
    short Wants() const { return FWants; }

    // Like recv and send on a non-blocking socket: bytes moved, 0 at the end of the data, -1
    // with errno EAGAIN when nothing can move for now, -1 with another errno on failure.
    ssize_t Receive(char* data, std::size_t size);
    ssize_t Send(const char* data, std::size_t size);
    // Decrypted or undecrypted input held inside the library, or the end of the data already
    // met and not yet reported, which poll cannot see.
    bool InputPending() const;
    // The peer ended its data with a TLS close (close_notify).
    bool CloseNotifyReceived() const { return FCloseNotify; }
    // Sends our TLS close; true once it is on its way (false: try again when writable).
    bool SendCloseNotify();
    // Records Send has taken but the socket has not yet: they go out before anything else.
    bool OutputPending() const { return FOutPos < FOut.size(); }
    // Hands pending records to the socket: 1 when none are left, 0 when the socket is full
    // (try again when writable), -1 with errno on failure.
    int FlushOutput();

    // "TLSv1.3, TLS_AES_256_GCM_SHA384"
    std::string Description() const;
    bool Resumed() const;
    // A session the next data connection can resume has come from the server.
    bool HasResumableSession() const;
    TTlsCertificate PeerCertificate() const;

private:
    TTlsSession(std::shared_ptr<TTlsShared> shared, int fd, bool keepsSessions);
    static int KeepNewSession(ssl_st* ssl, ssl_session_st* session);
    friend int WriteToSocket(bio_st* bio, const char* data, int size);
    friend int ReadFromSocket(bio_st* bio, char* data, int size);
    ssize_t ReceiveRecord(char* data, std::size_t size);
    ssize_t SendRecord(const char* data, std::size_t size);

    std::shared_ptr<TTlsShared> FShared;
    ssl_st* FSsl = nullptr;
    bool FKeepsSessions = false;
    bool FEstablished = false;
    bool FCloseNotify = false;
    bool FEnded = false;      // the peer's data has ended
    bool FPeerSpoke = false;  // the first bytes of the peer have been read
    bool FClearInput = false; // ... and they opened no TLS record
    short FWants = 0;
    std::string FError;
    int FFd = -1;
    // While Send runs, records gather here, so that a span of a file leaves in one large write
    // instead of one per record; FOutPos marks what the socket has taken.
    bool FGather = false;
    std::string FOut;
    std::size_t FOutPos = 0;
};
