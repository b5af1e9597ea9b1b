#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace vesk::test {

// A scripted FTP server for exact reply sequences: it accepts one control connection on
// 127.0.0.1 (or ::1 when made with AF_INET6) and plays its steps in order on a thread of its own,
// recording every line the client sends. Every wait inside it is bounded, and destruction never
// hangs. A script that fails closes the control connection, so a client waiting for a reply notices
// at once.
class FakeFtpServer {
public:
    explicit FakeFtpServer(int family = AF_INET);
    ~FakeFtpServer();

    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    int Port() const { return port; }

    // The reply to "FEAT", sent as soon as the line arrives wherever the script stands, so that
    // scripts need not follow the client's question after the login; the line is still
    // recorded. By default "502": a server without features. Empty: "FEAT" is a line like any
    // other, for the script to Expect. Called before Start().
    FakeFtpServer& Features(std::string reply);

    // Script steps, played in order once Start() is called.
    FakeFtpServer& Send(std::string bytes);
    // One TCP write per piece, with a short pause between, to split a reply.
    FakeFtpServer& SendPieces(std::vector<std::string> pieces);
    // Reads the next client line (CRLF stripped); it must start with prefix.
    FakeFtpServer& Expect(std::string prefix);
    FakeFtpServer& Delay(std::chrono::milliseconds ms);
    // Waits for the client's next bytes on the control connection and drops them: what the
    // client sends that is no line (the start of its TLS handshake), to order the next step by.
    FakeFtpServer& ExpectClientBytes();
    FakeFtpServer& CloseControl();
    // Takes the client's next control connection, the current one closed first: a server that
    // dropped a session and is connected to again. Lines keep being recorded in one transcript.
    FakeFtpServer& AcceptNextControl();
    // Connects to the address of the last "PORT h1,h2,h3,h4,p1,p2" or "EPRT |f|address|port|"
    // line the client sent; only loopback addresses (127.0.0.0/8, ::1) are accepted.
    FakeFtpServer& DataConnect();
    FakeFtpServer& DataWrite(std::string bytes);
    FakeFtpServer& DataClose();
    // Closes the data connection with a reset (SO_LINGER 0) instead of a normal close.
    FakeFtpServer& DataReset();
    // Reads until EOF, records the bytes, closes.
    FakeFtpServer& DataReceiveAll();
    // Like DataReceiveAll, but a reset by the client ends the data as well as a close does: for
    // a client that breaks a transfer off.
    FakeFtpServer& DataAwaitEnd();
    FakeFtpServer& DataSend(std::string bytes);
    FakeFtpServer& DataReceive();

    // Passive mode. Called before Start(): opens a listening port on the server's loopback
    // address for the client's data connection and returns it, for the "229"/"227" reply the
    // script sends. With acceptQueueFull the port's queue is filled at once, so a client's
    // connection to it is never completed: a server that never accepts.
    int OpenPassivePort(bool acceptQueueFull = false);
    // Takes the client's connection on the passive port (bounded); the data steps then use it.
    FakeFtpServer& DataAccept();

    // Reads until the client closes the control connection (bounded). With quiet, any byte
    // the client sends first fails the step: nothing more may come.
    FakeFtpServer& ExpectControlClose(bool quiet = true);

    // TLS (FakeFtpServerTls.cpp). Called before Start(): the PEM files (certificate and key)
    // the server shows; other is shown by a data connection opened with DataTls(true).
    void UseTls(const std::string& pemFile, const std::string& otherPemFile = "");
    // The server's side of a TLS handshake on the control connection; later control steps go
    // through it.
    FakeFtpServer& ControlTls();
    // The server's side of a TLS handshake on the data connection, which may resume the control
    // connection's session; with otherCertificate it shows the other certificate and resumes
    // nothing. Later data steps go through it; DataClose then ends TCP without a TLS close.
    FakeFtpServer& DataTls(bool otherCertificate = false);
    // Sends the TLS close on the data connection.
    FakeFtpServer& DataTlsClose();
    // Writes the bytes and the TLS close after them in one TCP segment.
    FakeFtpServer& DataWriteTlsClosed(std::string bytes);
    // A protected data connection that DataReceiveAll ended with the client's TLS close before
    // its TCP close (the server then answered with its own).
    bool DataTlsClosed() const;

    void Start();
    // True once the script has finished, successfully or not.
    bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Every line the client sent, in order. After the script ends the server keeps reading
    // and recording lines, answering nothing, until the client closes.
    std::vector<std::string> Lines() const;
    std::string DataReceived() const;
    // Empty when the script went as written; otherwise says which step failed and why.
    std::string Failure() const;

private:
    using Step = std::function<void()>;

    FakeFtpServer& Add(std::string description, Step step);
    void Run();
    void AcceptControl();
    void DrainControl();
    bool ReadAvailable();
    void RecordCompleteLines();
    std::string ReadLine();
    void WriteAll(int fd, const std::string& bytes);
    void Pause(std::chrono::milliseconds ms);
    void ConnectData();
    void AcceptData();
    void ReceiveData(bool resetEnds = false);
    void CloseData(bool reset);
    void AwaitControlClose(bool quiet);
    // Like recv and send, through TLS once the descriptor's handshake is done.
    ssize_t ReceiveSome(int fd, char* buffer, std::size_t size);
    ssize_t SendSome(int fd, const char* data, std::size_t size);
    void HandshakeTls(int fd, bool data, bool otherCertificate);
    void ForgetDataTls();
    int RequireControl() const;
    int RequireData() const;
    static void CloseFd(int& fd);

    // Owned by the worker thread once Start() has run.
    int family;
    int listenFd = -1;
    int controlFd = -1;
    int dataFd = -1;
    int port = 0;
    int passiveFd = -1;
    int fillerFd = -1; // the connection that fills a passive port's queue
    int wakeFds[2] = {-1, -1};
    std::string pending;            // control bytes after the last complete line
    std::deque<std::string> unread; // recorded lines no Expect has consumed yet
    std::string lastPort;
    int acceptsLeft = 0; // AcceptNextControl steps still to play
    std::string featuresReply = "502 Command not implemented\r\n";
    std::vector<std::pair<std::string, Step>> steps;
    struct TlsParts;
    struct TlsPartsDeleter {
        void operator()(TlsParts* parts) const;
    };
    std::unique_ptr<TlsParts, TlsPartsDeleter> tls; // null without UseTls

    // Shared with the test's thread.
    mutable std::mutex mutex;
    std::condition_variable doneChanged;
    std::vector<std::string> lines;
    std::string dataReceived;
    std::string failure;
    bool dataTlsClosed = false;
    bool done = false;
    std::thread worker;
};

} // namespace vesk::test
