#include "platform/PsockTls.h"

#include "platform/Psock.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <utility>

class TTlsShared {
public:
    explicit TTlsShared(SSL_CTX* context) : Context(context) {}
    ~TTlsShared() {
        if (Session != nullptr)
            SSL_SESSION_free(Session);
        SSL_CTX_free(Context);
    }
    TTlsShared(const TTlsShared&) = delete;
    TTlsShared& operator=(const TTlsShared&) = delete;

    SSL_CTX* Context;
    SSL_SESSION* Session = nullptr; // the newest session the server handed out
};

namespace {

std::string LibraryError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown TLS error";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Records gathered by Send beyond this are held back until the socket has taken the rest.
constexpr std::size_t GatherLimit = 256 * 1024;

TTlsSession* SessionOf(BIO* bio) {
    return static_cast<TTlsSession*>(BIO_get_data(bio));
}

} // namespace

int WriteToSocket(BIO* bio, const char* data, int size);
int ReadFromSocket(BIO* bio, char* data, int size);

// The library's own socket BIO writes with write(), which raises SIGPIPE on a connection the
// peer has reset; ours sends with MSG_NOSIGNAL and reads with recv. Records Send produces
// gather in the session and leave together; anything else goes out after them, at once.
int WriteToSocket(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    TTlsSession* self = SessionOf(bio);
    const std::size_t length = static_cast<std::size_t>(size);
    const bool full = !self->FGather || self->FOut.size() - self->FOutPos >= GatherLimit;
    const int flushed = full ? self->FlushOutput() : 1;
    if (flushed <= 0) {
        if (flushed == 0)
            BIO_set_retry_write(bio);
        return -1;
    }
    if (self->FGather) {
        if (self->FOutPos == self->FOut.size()) {
            self->FOut.clear();
            self->FOutPos = 0;
        }
        self->FOut.append(data, length);
        return size;
    }
    const ssize_t n = ::send(self->FFd, data, length, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

// Clear bytes that come after our hello, in a segment of their own, are refused as those that
// came before it: a TLS server's first byte opens a handshake record (22) or an alert (21).
int ReadFromSocket(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    TTlsSession* self = SessionOf(bio);
    const ssize_t n = ::recv(self->FFd, data, static_cast<std::size_t>(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    if (n > 0 && !std::exchange(self->FPeerSpoke, true) && data[0] != 22 && data[0] != 21) {
        self->FClearInput = true;
        errno = EPROTO;
        return -1;
    }
    return static_cast<int>(n);
}

namespace {

long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vesk socket");
        BIO_meth_set_write(m, WriteToSocket);
        BIO_meth_set_read(m, ReadFromSocket);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    return method;
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string NameText(const X509_NAME* name) {
    BIO* out = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<std::size_t>(length > 0 ? length : 0));
    BIO_free(out);
    return text;
}

std::string FingerprintText(const X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

bool IsAddress(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The host as the user typed it, an IPv6 address perhaps in brackets as in a URL.
std::string CheckedName(const std::string& host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

TTlsCheck CheckOf(long result) {
    switch (result) {
    case X509_V_OK:
        return TTlsCheck::Trusted;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TTlsCheck::UnknownIssuer;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TTlsCheck::NameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TTlsCheck::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TTlsCheck::NotYetValid;
    default:
        return TTlsCheck::Other;
    }
}

SSL_CTX* NewClientContext(const TTlsClientOptions& options) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        throw std::runtime_error("TLS: " + LibraryError());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // Partial writes let a file go out record by record from a buffer read again on each try.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Whole runs of records per read from the socket, not two reads per record.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 256 * 1024);
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_default_verify_paths(context);
    if (!options.CaFile.empty() &&
        SSL_CTX_load_verify_locations(context, options.CaFile.c_str(), nullptr) != 1) {
        const std::string error = LibraryError();
        SSL_CTX_free(context);
        throw std::runtime_error("TLS: cannot read the certificates in " + options.CaFile + ": " +
                                 error);
    }
    return context;
}

} // namespace

TTlsSession::TTlsSession(std::shared_ptr<TTlsShared> shared, int fd, bool keepsSessions)
    : FShared(std::move(shared)), FKeepsSessions(keepsSessions) {
    FSsl = SSL_new(FShared->Context);
    BIO* bio = FSsl != nullptr ? BIO_new(SocketMethod()) : nullptr;
    if (bio == nullptr) {
        SSL_free(FSsl);
        throw std::runtime_error("TLS: " + LibraryError());
    }
    FFd = fd;
    BIO_set_data(bio, this);
    SSL_set_bio(FSsl, bio, bio);
    SSL_set_app_data(FSsl, this);
    SSL_set_connect_state(FSsl);
    FWants = POLLOUT;
}

TTlsSession::~TTlsSession() {
    SSL_free(FSsl);
}

std::unique_ptr<TTlsSession> TTlsSession::ForControl(int fd, const TTlsClientOptions& options) {
    auto shared = std::make_shared<TTlsShared>(NewClientContext(options));
    SSL_CTX_sess_set_new_cb(shared->Context, &TTlsSession::KeepNewSession);
    std::unique_ptr<TTlsSession> session(new TTlsSession(shared, fd, true));
    SSL* ssl = session->FSsl;
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
    const std::string name = CheckedName(options.Host);
    if (IsAddress(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, name.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(check, name.c_str(), 0);
        SSL_set_tlsext_host_name(ssl, name.c_str());
    }
    return session;
}

std::unique_ptr<TTlsSession> TTlsSession::ForData(int fd, const TTlsSession& control) {
    std::unique_ptr<TTlsSession> session(new TTlsSession(control.FShared, fd, false));
    SSL_SESSION* resume = control.FShared->Session;
    if (resume == nullptr)
        resume = SSL_get_session(control.FSsl);
    // A copy: the library marks the session of a connection that ends without a TLS close as
    // not resumable, and the next data connection must still be able to resume it.
    SSL_SESSION* copy = resume != nullptr ? SSL_SESSION_dup(resume) : nullptr;
    if (copy != nullptr) {
        SSL_set_session(session->FSsl, copy);
        SSL_SESSION_free(copy);
    }
    const char* name = SSL_get_servername(control.FSsl, TLSEXT_NAMETYPE_host_name);
    if (name != nullptr)
        SSL_set_tlsext_host_name(session->FSsl, name);
    return session;
}

// Every session the server hands the control connection replaces the one before: a TLS 1.3
// server may send several tickets, and the newest is the one it expects back.
int TTlsSession::KeepNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TTlsSession*>(SSL_get_app_data(ssl));
    if (self == nullptr || !self->FKeepsSessions)
        return 0;
    if (self->FShared->Session != nullptr)
        SSL_SESSION_free(self->FShared->Session);
    self->FShared->Session = session;
    return 1;
}

void TTlsSession::StepHandshake() {
    if (FEstablished || Failed())
        return;
    ERR_clear_error();
    const int rc = SSL_do_handshake(FSsl);
    if (rc == 1) {
        FEstablished = true;
        FWants = 0;
        return;
    }
    if (FClearInput) {
        FError = TPowersock::UnexpectedClearInput;
        ERR_clear_error();
        return;
    }
    switch (SSL_get_error(FSsl, rc)) {
    case SSL_ERROR_WANT_READ:
        FWants = POLLIN;
        break;
    case SSL_ERROR_WANT_WRITE:
        FWants = POLLOUT;
        break;
    case SSL_ERROR_SYSCALL:
        FError = "Negociación TLS: el servidor ha cerrado la conexión";
        ERR_clear_error();
        break;
    default:
        FError = "TLS handshake failed: " + LibraryError();
        break;
    }
}

// Record after record until the span is full, so a file gets large writes, not one per record.
ssize_t TTlsSession::Receive(char* data, std::size_t size) {
    // The end was seen by the read before, which still had data to hand out; the library, after
    // an end without a TLS close, would now report a failure instead.
    if (FEnded)
        return 0;
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ReceiveRecord(data + total, size - total);
        FEnded = n == 0;
        if (n <= 0)
            return total > 0 ? static_cast<ssize_t>(total) : n;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

ssize_t TTlsSession::ReceiveRecord(char* data, std::size_t size) {
    ERR_clear_error();
    std::size_t got = 0;
    const int rc = SSL_read_ex(FSsl, data, size, &got);
    if (rc == 1)
        return static_cast<ssize_t>(got);
    const int error = SSL_get_error(FSsl, rc);
    switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        FCloseNotify = true;
        return 0;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        if (errno == 0 || errno == EAGAIN)
            return 0;
        return -1;
    default:
        // The end of the data without a TLS close: the caller decides whether it counts.
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return 0;
        }
        FError = LibraryError();
        errno = ECONNRESET;
        return -1;
    }
}

// Record after record until the span is out or the socket is full: each call of the library
// takes one record, and a span read from the file should not be read again for the next one.
// The records gather and leave in one write; what the socket does not take at once stays
// pending (OutputPending) and goes first next time.
ssize_t TTlsSession::Send(const char* data, std::size_t size) {
    std::size_t total = 0;
    ssize_t n = 0;
    FGather = true;
    while (total < size) {
        n = SendRecord(data + total, size - total);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    FGather = false;
    const int saved = errno;
    if (FlushOutput() < 0 && total == 0)
        return -1;
    errno = saved;
    return total > 0 ? static_cast<ssize_t>(total) : n;
}

int TTlsSession::FlushOutput() {
    while (FOutPos < FOut.size()) {
        const ssize_t n = ::send(FFd, FOut.data() + FOutPos, FOut.size() - FOutPos, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
        FOutPos += static_cast<std::size_t>(n);
    }
    FOut.clear();
    FOutPos = 0;
    return 1;
}

ssize_t TTlsSession::SendRecord(const char* data, std::size_t size) {
    if (size == 0)
        return 0;
    ERR_clear_error();
    std::size_t written = 0;
    const int rc = SSL_write_ex(FSsl, data, size, &written);
    if (rc == 1)
        return static_cast<ssize_t>(written);
    switch (SSL_get_error(FSsl, rc)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        if (errno == 0 || errno == EAGAIN)
            errno = EPIPE;
        return -1;
    default:
        FError = LibraryError();
        errno = ECONNRESET;
        return -1;
    }
}

// The end of the data counts as input: a read that handed out the last bytes and then met the
// peer's TLS close reports that close only on the next read, and a peer that waits for our
// close before it closes TCP leaves poll nothing to see until then.
bool TTlsSession::InputPending() const {
    return FEstablished && (FEnded || SSL_has_pending(FSsl) == 1);
}

bool TTlsSession::SendCloseNotify() {
    if (!FEstablished)
        return true;
    ERR_clear_error();
    const int rc = SSL_shutdown(FSsl);
    if (rc >= 0)
        return true;
    const int error = SSL_get_error(FSsl, rc);
    ERR_clear_error();
    return error != SSL_ERROR_WANT_WRITE;
}

std::string TTlsSession::Description() const {
    const char* cipher = SSL_get_cipher_name(FSsl);
    return std::string(SSL_get_version(FSsl)) + ", " + (cipher != nullptr ? cipher : "?");
}

bool TTlsSession::Resumed() const {
    return SSL_session_reused(FSsl) == 1;
}

bool TTlsSession::HasResumableSession() const {
    return FShared->Session != nullptr && SSL_SESSION_is_resumable(FShared->Session) == 1;
}

TTlsCertificate TTlsSession::PeerCertificate() const {
    TTlsCertificate info;
    const X509* certificate = SSL_get0_peer_certificate(FSsl);
    const long result = SSL_get_verify_result(FSsl);
    info.Check = CheckOf(result);
    info.CheckText = X509_verify_cert_error_string(result);
    if (certificate == nullptr) {
        info.Check = TTlsCheck::Other;
        info.CheckText = "the server sent no certificate";
        return info;
    }
    info.Subject = NameText(X509_get_subject_name(certificate));
    info.Issuer = NameText(X509_get_issuer_name(certificate));
    info.NotBefore = TimeText(X509_get0_notBefore(certificate));
    info.NotAfter = TimeText(X509_get0_notAfter(certificate));
    info.Fingerprint = FingerprintText(certificate);
    return info;
}
