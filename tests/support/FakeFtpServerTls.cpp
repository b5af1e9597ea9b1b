// The scripted server's TLS mode: the server's side of the handshakes, and the reads and writes
// of a protected connection, on the non-blocking descriptors the other steps use.

#include "tests/support/FakeFtpServer.h"

#include "tests/support/LoopbackSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace vesk::test {

namespace {

// Bounds a whole handshake and not each wait in it: HandshakeTls makes one deadline from it before
// its loop. The timeout message there spells out the same 20 s and has to change with it.
constexpr auto HandshakeBound = std::chrono::seconds(20);

// Takes the oldest entry of this thread's OpenSSL error queue and drops the rest, so that a later
// failure is not reported with this one's text. An empty queue gives code 0, which is worded as
// the peer having closed.
std::string LibraryError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return code == 0 ? std::string("the peer closed the connection") : text;
}

// The library's own socket BIO writes with write(), which raises SIGPIPE in the test process
// when the client has gone; this one sends with MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int size) {
    // A retry flag left from an earlier call would make a real failure look like a wait, so the
    // flags are cleared first and set again only for EAGAIN, EWOULDBLOCK or EINTR.
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    // The data pointer holds the descriptor's number itself, put there by SocketBio; it points to
    // no memory and must not be dereferenced or freed.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::recv(fd, data, static_cast<std::size_t>(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

// OpenSSL flushes the BIO during a handshake and does not go on unless that succeeds. Nothing is
// buffered here, so a flush has nothing to do and reports 1; other commands get 0.
long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// The method table is built on the first call and shared from then on; the initialisation of a
// local static is thread-safe, so several servers may get here at once. No destroy callback is
// set, so freeing the BIO leaves the descriptor open.
BIO* SocketBio(int fd) {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "fake server");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    BIO* bio = BIO_new(method);
    if (bio == nullptr)
        throw std::runtime_error("TLS: " + LibraryError());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    return bio;
}

SSL_CTX* ServerContext(const std::string& pemFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, pemFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, pemFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // SSL_CTX_free ignores null, so this branch serves a failed SSL_CTX_new as well as an
        // unusable PEM file.
        SSL_CTX_free(context);
        throw std::runtime_error("TLS: cannot use " + pemFile + ": " + LibraryError());
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Partial writes let SSL_write_ex report fewer bytes than asked, as send does. The moving
    // buffer lets a write be retried with the same bytes at another address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

} // namespace

// Owns the contexts and the connections made from them. A null control or data means that
// connection is still plain, which is what ReceiveSome and SendSome decide by.
struct FakeFtpServer::TlsParts {
    SSL_CTX* context = nullptr;
    SSL_CTX* otherContext = nullptr; // its own ticket keys: nothing of the first resumes here
    SSL* control = nullptr;
    SSL* data = nullptr;

    ~TlsParts() {
        SSL_free(data);
        SSL_free(control);
        SSL_CTX_free(otherContext);
        SSL_CTX_free(context);
    }
};

// Defined here because TlsParts is complete only in this file, while the header's unique_ptr has
// to be destructible wherever the header is included.
void FakeFtpServer::TlsPartsDeleter::operator()(TlsParts* parts) const {
    delete parts;
}

void FakeFtpServer::UseTls(const std::string& pemFile, const std::string& otherPemFile) {
    // The worker thread uses tls without a lock, so it may change only before that thread exists.
    if (worker.joinable()) {
        throw std::logic_error("FakeFtpServer: TLS must be set up before Start()");
    }
    tls.reset(new TlsParts);
    tls->context = ServerContext(pemFile);
    if (!otherPemFile.empty()) {
        tls->otherContext = ServerContext(otherPemFile);
    }
}

FakeFtpServer& FakeFtpServer::ControlTls() {
    // RequireControl runs when the step is played, not when the script is written: there is no
    // connection yet at that time.
    return Add("ControlTls", [this] { HandshakeTls(RequireControl(), false, false); });
}

FakeFtpServer& FakeFtpServer::DataTls(bool otherCertificate) {
    return Add(otherCertificate ? "DataTls (other certificate)" : "DataTls",
               [this, otherCertificate] { HandshakeTls(RequireData(), true, otherCertificate); });
}

FakeFtpServer& FakeFtpServer::DataTlsClose() {
    return Add("DataTlsClose", [this] {
        RequireData();
        if (!tls || tls->data == nullptr) {
            throw std::runtime_error("the data connection is not protected");
        }
        // A result of 0 means our close was sent and the client's has not arrived, which is enough
        // here; only a negative result fails the step.
        if (SSL_shutdown(tls->data) < 0) {
            throw std::runtime_error("TLS close failed: " + LibraryError());
        }
    });
}

FakeFtpServer& FakeFtpServer::DataWriteTlsClosed(std::string bytes) {
    return Add("DataWriteTlsClosed " + std::to_string(bytes.size()) + " bytes", [this, bytes] {
        const int fd = RequireData();
        if (!tls || tls->data == nullptr) {
            throw std::runtime_error("the data connection is not protected");
        }
        // Corking makes the kernel hold back a partly filled segment, so the data record and the
        // close alert leave together once the cork is removed below.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        WriteAll(fd, bytes);
        if (SSL_shutdown(tls->data) < 0) {
            throw std::runtime_error("TLS close failed: " + LibraryError());
        }
        on = 0;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    });
}

bool FakeFtpServer::DataTlsClosed() const {
    std::lock_guard lock(mutex);
    return dataTlsClosed;
}

void FakeFtpServer::HandshakeTls(int fd, bool data, bool otherCertificate) {
    if (!tls || (otherCertificate && tls->otherContext == nullptr)) {
        throw std::runtime_error("UseTls was not given the certificate for this step");
    }
    // A reference into TlsParts, so the new connection has an owner at once and is freed even if
    // the handshake throws.
    SSL*& ssl = data ? tls->data : tls->control;
    SSL_free(ssl);
    // Connections made from the same context share its session cache and ticket keys, which is
    // what lets a data connection resume the control connection's session.
    ssl = SSL_new(otherCertificate ? tls->otherContext : tls->context);
    if (ssl == nullptr) {
        throw std::runtime_error("TLS: " + LibraryError());
    }
    BIO* bio = SocketBio(fd);
    // The connection takes over the BIO, with one reference for both directions, so it must not be
    // freed here.
    SSL_set_bio(ssl, bio, bio);
    SSL_set_accept_state(ssl);
    if (data) {
        std::lock_guard lock(mutex);
        dataTlsClosed = false;
    }
    const auto deadline = Clock::now() + HandshakeBound;
    for (;;) {
        // SSL_get_error also looks at the error queue, where a stale entry would turn a mere wait
        // into a failed handshake.
        ERR_clear_error();
        const int rc = SSL_do_handshake(ssl);
        if (rc == 1) {
            return;
        }
        const int error = SSL_get_error(ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            throw std::runtime_error("TLS handshake failed: " + LibraryError());
        }
        const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        switch (WaitForFd(fd, events, deadline, wakeFds[0])) {
        case WaitResult::TimedOut:
            throw std::runtime_error("the client did not finish the TLS handshake within 20 s");
        case WaitResult::Woken:
            throw std::runtime_error("stopped during the TLS handshake");
        case WaitResult::Ready:
            break;
        }
    }
}

// Without the reset to null, the next data connection would be read and written through the old
// one's TLS state. SSL_free sends no close alert, so the client sees only what happens to the TCP
// connection.
void FakeFtpServer::ForgetDataTls() {
    if (tls) {
        SSL_free(tls->data);
        tls->data = nullptr;
    }
}

ssize_t FakeFtpServer::ReceiveSome(int fd, char* buffer, std::size_t size) {
    SSL* ssl = !tls ? nullptr : fd == controlFd ? tls->control : fd == dataFd ? tls->data : nullptr;
    if (ssl == nullptr) {
        return ::recv(fd, buffer, size, 0);
    }
    ERR_clear_error();
    std::size_t got = 0;
    if (SSL_read_ex(ssl, buffer, size, &got) == 1) {
        return static_cast<ssize_t>(got);
    }
    switch (SSL_get_error(ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        // Waits in either direction become EAGAIN, so callers can treat a protected descriptor
        // like a plain non-blocking one.
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        // The client's TLS close: answered with ours, as a complete upload expects.
        if (ssl == tls->data) {
            std::lock_guard lock(mutex);
            dataTlsClosed = true;
        }
        SSL_shutdown(ssl);
        return 0;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // A reset stays an error and is kept apart from an end of data, which returns 0; EPIPE is
        // reported as the same ECONNRESET.
        if (errno == ECONNRESET || errno == EPIPE) {
            errno = ECONNRESET;
            return -1;
        }
        return 0; // the end of TCP without a TLS close
    default:
        ERR_clear_error();
        return 0; // the end of TCP without a TLS close, in the library's newer words
    }
}

ssize_t FakeFtpServer::SendSome(int fd, const char* data, std::size_t size) {
    SSL* ssl = !tls ? nullptr : fd == controlFd ? tls->control : fd == dataFd ? tls->data : nullptr;
    if (ssl == nullptr) {
        return ::send(fd, data, size, MSG_NOSIGNAL);
    }
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(ssl, data, size, &written) == 1) {
        return static_cast<ssize_t>(written);
    }
    const int error = SSL_get_error(ssl, 0);
    // A TLS write can also have to wait for incoming bytes, so both waits are reported as EAGAIN.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    ERR_clear_error();
    errno = EPIPE;
    return -1;
}

} // namespace vesk::test
