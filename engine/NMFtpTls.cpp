// FTP over TLS (RFC 4217): protecting the control connection before the login, trusting the
// server's certificate, protecting every data connection with the control connection's session.

#include "engine/NMFtp.h"

#include "platform/PsockTls.h"

#include <chrono>
#include <utility>

namespace {

// Long enough for a TLS 1.3 server's tickets, which follow its handshake, to arrive.
constexpr std::chrono::seconds ResumableSessionWait{2};

TCertificateProblem ProblemOf(TTlsCheck check) {
    switch (check) {
    case TTlsCheck::Trusted:
        return TCertificateProblem::None;
    case TTlsCheck::UnknownIssuer:
        return TCertificateProblem::UnknownIssuer;
    case TTlsCheck::NameMismatch:
        return TCertificateProblem::NameMismatch;
    case TTlsCheck::Expired:
        return TCertificateProblem::Expired;
    case TTlsCheck::NotYetValid:
        return TCertificateProblem::NotYetValid;
    case TTlsCheck::Other:
        break;
    }
    return TCertificateProblem::Other;
}

TCertificateInfo InfoOf(const TTlsCertificate& certificate) {
    TCertificateInfo info;
    info.Subject = certificate.Subject;
    info.Issuer = certificate.Issuer;
    info.NotBefore = certificate.NotBefore;
    info.NotAfter = certificate.NotAfter;
    info.Fingerprint = certificate.Fingerprint;
    info.Problem = ProblemOf(certificate.Check);
    info.Detail = certificate.CheckText;
    return info;
}

} // namespace

void TNMFTP::SecureControlConnection() {
    FSessionAwaited = false;
    try {
        HandshakeControlConnection();
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError& error) {
        // The server (or something on the way) broke the protection off: to the user that is TLS
        // refused, as when the server refuses "AUTH TLS".
        ConnectionFailed(TConnectFailure::Tls, error.what());
        throw;
    }
    Status(1, "TLS: " + Tls()->Description());
    TrustCertificate();
}

// Bounded even without a TimeOut, as a data connection's handshake is: a server that takes
// "AUTH TLS" and then stays silent must not hold the connect until the user gives up.
void TNMFTP::HandshakeControlConnection() {
    const int bound = TimeOut > 0 ? TimeOut : DataConnectTimeOut;
    struct TRestore {
        int& Value;
        int Saved;
        ~TRestore() { Value = Saved; }
    } restore{TimeOut, TimeOut};
    TimeOut = bound;
    try {
        // The server may have hung up right after its "234", before the handshake could start.
        if (!IsConnected)
            throw ESockError("Negociación TLS: el servidor ha cerrado la conexión");
        StartTls(TTlsClientOptions{CaFile, Host});
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError& error) {
        const std::string text = TimedOut
                                     ? "TLS: the server did not answer the TLS handshake within " +
                                           std::to_string((bound + 999) / 1000) + " s"
                                     : std::string("TLS: ") + error.what();
        Status(1, text);
        throw ESockError(text, error.ErrorNumber());
    }
}

// The certificate is judged before anything of the login goes out. A refusal closes the
// connection without a word more to the server.
void TNMFTP::TrustCertificate() {
    TCertificateInfo info = InfoOf(Tls()->PeerCertificate());
    const bool pinned =
        !TrustedFingerprint.empty() && SameFingerprint(TrustedFingerprint, info.Fingerprint);
    if (pinned || (!FingerprintOnly && info.Problem == TCertificateProblem::None))
        return;
    if (FingerprintOnly) {
        info.Problem = TCertificateProblem::Other;
        info.Detail = "fingerprint is not the one given";
    }
    info.Changed = !TrustedFingerprint.empty();
    TCertificateTrust answer = TCertificateTrust::Refuse;
    if (!FingerprintOnly && OnCertificateCheck)
        answer = OnCertificateCheck(info);
    if (answer == TCertificateTrust::Always)
        TrustedFingerprint = info.Fingerprint;
    if (answer != TCertificateTrust::Refuse) {
        Status(1, "TLS: certificate trusted by the user (SHA-256 " + info.Fingerprint + ")");
        return;
    }
    ECertificateRefused refused(info);
    Status(1, refused.what());
    DropSession();
    throw refused;
}

void TNMFTP::RequestAuthTls() {
    Status(1, "AUTH TLS");
    try {
        Transaction("AUTH TLS");
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError& error) {
        // Hanging up instead of answering refuses TLS as plainly as a "534" does.
        Status(1, std::string("TLS: ") + error.what());
        ConnectionFailed(TConnectFailure::Tls, std::string("TLS: ") + error.what());
        throw;
    }
    if (ReplyNumber < 200 || ReplyNumber > 399) {
        ConnectionFailed(TConnectFailure::Tls, LastReply);
        throw FTPException(LastReply);
    }
    SecureControlConnection();
}

// Every data connection protected, with no size limit on the protection buffer (RFC 4217).
void TNMFTP::ProtectDataChannel() {
    for (const char* command : {"PBSZ 0", "PROT P"}) {
        Status(1, command);
        Transaction(command);
        if (ReplyNumber < 200 || ReplyNumber > 299) {
            ConnectionFailed(TConnectFailure::Tls, LastReply);
            throw FTPException(LastReply);
        }
    }
}

void TNMFTP::SecureDataConnection() {
    if (Security == TFtpSecurity::None || !DataSocket || !Tls())
        return;
    AwaitResumableSession();
    // Bounded even without a TimeOut: a server that never answers must not hold the session.
    DataSocket->TimeOut = TimeOut > 0 ? TimeOut : DataConnectTimeOut;
    DataSocket->StartTls(*this);
    const TTlsSession& data = *DataSocket->Tls();
    const bool resumed = data.Resumed();
    Status(1, "TLS data connection: " + data.Description() +
                  (resumed ? ", session resumed" : ", session not resumed"));
    // Without resumption nothing ties this connection to the server already trusted.
    if (!resumed && data.PeerCertificate().Fingerprint != Tls()->PeerCertificate().Fingerprint) {
        DataSocket->Close();
        throw ESockError("TLS: the data connection's certificate is not the server's");
    }
}

// A TLS 1.3 server hands out its sessions after the handshake; the replies read since have
// usually brought them, but the first data connection makes sure, within a bound.
void TNMFTP::AwaitResumableSession() {
    if (std::exchange(FSessionAwaited, true))
        return;
    const auto deadline = std::chrono::steady_clock::now() + ResumableSessionWait;
    while (!Tls()->HasResumableSession() && IsConnected && !Canceled && !CommandCanceled() &&
           std::chrono::steady_clock::now() < deadline)
        Pump(2);
}

// The server tells a complete upload from a cut one by our TLS close.
void TNMFTP::EndProtectedUpload() {
    if (!DataSocket->Tls() || Canceled || DataSocket->Canceled || !DataSocket->IsConnected)
        return;
    if (!DataSocket->CloseTls(TlsCloseWait))
        Status(1, "TLS: no TLS close from the server after the upload");
}

// Data cut short and data complete look alike without the server's TLS close: the size the
// server announced, or failing that the closing reply, has to tell them apart.
void TNMFTP::NoteUnclosedData() {
    const TTlsSession* data = DataSocket->Tls();
    if (data == nullptr || data->CloseNotifyReceived() || !DataSocket->PeerClosed())
        return;
    FDataUnclosed = true;
    FUnclosedReceived = DataSocket->BytesRecvd;
    FUnclosedAnnounced = TransferTotal;
    Status(1, "TLS: the data ended without a TLS close; it counts only if the server's reply "
              "reports success");
}

// Cutting the connection is all it takes to end a protected download early, so without the
// server's TLS close a download counts only when the size the server announced came whole (a
// server that converts line ends and skips the close fails here: the stricter side). Without
// a size, a binary file could have been cut anywhere; a listing or a text file keeps the
// closing reply as the judge.
bool TNMFTP::JudgeUnclosedData(TCmdType type) {
    if (!std::exchange(FDataUnclosed, false))
        return true;
    const bool binary = FTypeKnown && !FTextType;
    const bool sized = FUnclosedAnnounced > 0;
    if (type != tcRetr || (sized ? FUnclosedReceived == FUnclosedAnnounced : !binary)) {
        Status(1, "TLS: the server reports success; the data without a TLS close counts");
        return true;
    }
    const std::string received = std::to_string(FUnclosedReceived);
    const std::string message = sized ? "Transferencia incompleta: recibidos " + received + " de " +
                                            std::to_string(FUnclosedAnnounced) + " bytes"
                                      : "Transferencia incompleta: recibidos " + received +
                                            " bytes sin el cierre TLS del servidor";
    Status(1, "TLS: the data without a TLS close does not count: " + message);
    bool handled = false;
    if (OnFailure)
        OnFailure(handled, type);
    if (!handled)
        throw ETransferIncomplete(message);
    return false;
}
