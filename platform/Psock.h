#pragma once

// The socket base: TCP over POSIX non-blocking sockets, IPv4 and IPv6, std only.
//
// Every wait of every object is "while (!condition) Pump(2)": one process-wide pump polls all
// live sockets at once, services each ready one and then runs the message-processing hook. So
// bytes reach every socket's buffer during any wait, not only the socket being waited on.
//
// Process-wide hooks (static members of TPowersock):
//  - SetMessageHook(fn): fn runs once per pump pass ("let the application process its
//    messages"). The program installs QCoreApplication::processEvents through TSocketWatch;
//    tests and tools install their own. Empty by default.
//  - SetWatchHook(fn): fn(fd, true) when a descriptor starts to need read servicing outside
//    any wait, fn(fd, false) when it stops (closed, or its buffer is full). The program maps it
//    to one QSocketNotifier per descriptor whose activation calls Pump(0).
//  - Pump(timeoutMs): poll every registered socket for at most timeoutMs, service the ready
//    ones, give each strand (platform/Strand.h) a turn, run the message hook. Handlers run
//    inside it and may cancel or destroy sockets. Called on a strand, it only ends the strand's
//    turn.
//  - ServiceDescriptor(fd): services the one socket with that descriptor if it is ready, without
//    waiting and without the message hook: what a notifier calls, also while a wait or a dialog
//    opened by a handler sits further up the stack. A socket is never serviced re-entrantly:
//    while its own servicing runs (a handler of it has opened a dialog) this returns false, and
//    the watch hook announces the descriptor again, fn(fd, true), once that servicing is over.
//  - IsPumping(): true while a Pump runs (a notifier must not start a nested one).
//  - SetResolverHook(fn): fn(name) stands in for the system's resolver when set, giving the
//    name's addresses (numeric texts) in the order to try them. For tests; empty by default.

#include "platform/SplicePipe.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace psock {
struct TAddress;
}

// A socket-layer failure. The message is the text of the failure (for socket calls the text of
// the socket error table, e.g. "Connection refused"); ErrorNumber() is the table's number, or 0
// for the base's own failures ("Connection Failed", "Accepting Canceled", ...).
class ESockError : public std::runtime_error {
public:
    explicit ESockError(const std::string& message, int errorNumber = 0);
    int ErrorNumber() const noexcept { return FErrorNumber; }

private:
    int FErrorNumber;
};

// A wait ended by the cancel mark: "Socket readln aborted" or "Socket send aborted".
class EAbortError : public ESockError {
public:
    using ESockError::ESockError;
};

// Socket error table: SocketErrorText(10061) == "Connection refused", "" for an unknown number.
std::string SocketErrorText(int errorNumber);
// "10061:Connection refused", or "Unknown Error No. " + number.
std::string SocketErrorMessage(int errorNumber);
// Maps a POSIX errno (or a getaddrinfo EAI_* code, via SocketLookupErrorNumber) onto the table.
int SocketErrorNumber(int posixErrno);
int SocketLookupErrorNumber(int gaiError);

class TTlsSession;
struct TTlsClientOptions;

class TPowersock {
public:
    TPowersock();
    virtual ~TPowersock();
    TPowersock(const TPowersock&) = delete;
    TPowersock& operator=(const TPowersock&) = delete;

    // Properties.
    // A host name, or a numeric address: dotted IPv4, or IPv6 with or without brackets. A name
    // is looked up for all its addresses of both families, tried in turn.
    std::string Host;
    int Port = 0;
    int TimeOut = 0; // ms, bounds the name lookup and the opening of the connection; 0: none
    // ms, bounds the attempt on each address of a name but the last, so an address that does
    // not answer leaves time for the next one.
    int ConnectAttemptTimeOut = 10000;
    int ReportLevel = 0;
    std::string Proxy;
    int ProxyPort = 0;

    // Run-time state.
    int16_t ReplyNumber = 0;
    std::string LastReply;
    std::string StatusText;
    bool IsConnected = false;
    bool Canceled = false;
    bool TimedOut = false;
    // The socket error number (10061: refused) that ended the last Connect's attempt to open
    // the connection, for OnConnectionFailed's handler to say why; 0 for a time-out, a cancel
    // or a connection that opened.
    int ConnectErrorNumber = 0;
    std::vector<std::string> WinsockInfo;
    int64_t BytesRecvd = 0; // bytes received by the running CaptureFile (into the file)
    int64_t BytesSent = 0;  // bytes handed to the network by the running SendFile
    int64_t BytesTotal = 0; // size of the file being sent by SendFile
    // A line longer than this without a line feed ends ReadLn with ESockError "Line too long".
    std::size_t MaxLineLength = 64 * 1024;
    // Accept takes only a connection from this numeric address, as PeerAddress gives it (others
    // are closed and the wait goes on); empty: any address.
    std::string AcceptFrom;
    // Listen binds this numeric address (and its family); empty: every IPv4 address.
    std::string BindAddress;
    // Called after each read from the network into the receive buffer.
    std::function<void()> ReceiveHook;
    // ms, bounds each wait of ReadLn for its line; 0: none (ReadDeadline still applies).
    int LineTimeOut = 0;
    // A line stream whose awaited line did not come (the bound passed, or the command was
    // cancelled) is closed, with a line in the log saying why: in a protocol of one reply per
    // request, that line would otherwise be taken for the answer to the next request.
    bool CloseUnansweredLines = false;

    // Events.
    std::function<void()> OnDisconnect;
    std::function<void()> OnConnect; // the connection is open (socket level)
    std::function<void(bool& handled)> OnInvalidHost;
    std::function<void()> OnHostResolved;
    std::function<void(const std::string& status)> OnStatus;
    std::function<void()> OnConnectionFailed;
    std::function<void()> OnPacketRecvd;
    std::function<void()> OnPacketSent;
    std::function<void(uint16_t errNo, const std::string& errMsg)> OnError;
    std::function<void(bool& handled)> OnConnectionRequired;

    // Virtual operations.
    virtual void Connect();
    // Connect in two halves, for a caller with something to send on another connection
    // meanwhile: StartConnect begins connecting to Host (an address, not a name) and Port and
    // returns at once; FinishConnect waits for it as Connect does, TimeOut counted from the start.
    void StartConnect();
    void FinishConnect();
    virtual void Disconnect();
    virtual std::string Transaction(const std::string& command);
    // Waits for the incoming connection on a listening socket, then replaces the listening
    // descriptor with the accepted connection.
    virtual void Accept();
    // Accept that gives up, returning false, once giveUp() holds; it is asked on each pass of
    // the wait while no connection has come. True once the connection is accepted.
    bool AcceptUnless(const std::function<bool()>& giveUp);
    // Called when the connect time limit expires; empty here.
    virtual void Abort();

    // Operations.
    void RequireConnection();
    void Cancel();
    // The cancel of a whole command, shared by every socket that serves it (ShareCommandCancel)
    // and kept until its owner clears it: unlike Cancel, no wait consumes it, so a wait that
    // starts after it ends too. Connecting, looking up, accepting, sending and capturing files
    // and TLS handshakes end at once; ReadLn still takes a line that comes within CancelGrace,
    // so a command that goes back where it started keeps a server that answers at once.
    void CancelCommand();
    void ClearCommandCancel();
    bool CommandCanceled() const;
    void ShareCommandCancel(const TPowersock& other);
    static constexpr std::chrono::milliseconds CancelGrace{750};
    void Write(const std::string& text);
    void Writeln(const std::string& text);
    // Waits for a line feed and returns the line with it. Ends with ESockError when the peer has
    // closed without sending one, and drops the connection past MaxLineLength ("Line too long").
    std::string ReadLn();
    std::string Read(int count = 0); // count 0: everything buffered, without waiting
    void Status(int level, const std::string& text);
    void Listen();
    std::string LocalAddressText() const; // "127,0,0,1" (IPv4 only)
    std::string LocalAddress() const;     // "127.0.0.1", "::1"; empty when there is no socket
    int LocalPort() const;
    std::string PeerAddress() const; // "127.0.0.1", "::1"; empty when not connected
    bool IsIPv6() const;             // the socket is of the IPv6 family
    std::string PortText() const;    // ",p1,p2" of the local port
    void CaptureFile(const std::string& fileName);
    void SendFile(const std::string& fileName);
    // CaptureFile that keeps the file's first offset bytes (cutting what follows) and writes
    // from there; with textLines, CR LF is written as LF (a CR without LF is kept, also one that
    // ends a piece of the stream). BytesRecvd counts bytes received, as on the network.
    void CaptureFile(const std::string& fileName, int64_t offset, bool textLines);
    // The same into a file the caller has opened for writing (`fileName` only names it in
    // errors); the caller's descriptor stays open.
    void CaptureInto(int file, const std::string& fileName, int64_t offset, bool textLines);
    // SendFile from the file's offset; with textLines, LF goes out as CR LF (one already after a
    // CR stays as it is). A file that ends before its size at the start stops the sending
    // without an error: BytesSent then falls short of BytesTotal. BytesSent counts bytes handed
    // to the network; BytesTotal is the file's size at the start less offset.
    void SendFile(const std::string& fileName, int64_t offset, bool textLines);
    void Close();
    // Abortive close (lingering on, zero seconds) is the default; false closes gracefully.
    void SetAbortiveClose(bool abortive);
    // Bytes received and not yet consumed.
    std::string_view Buffered() const;
    // The peer has closed (or reset) the connection; everything it sent is in the buffer.
    bool PeerClosed() const { return FPeerClosed; }
    // Raises (OnError, then ESockError) a socket error the pump noted, such as a reset by the
    // peer; does nothing when there is none.
    void CheckError();
    int Handle() const { return FFd; }

    // TLS on the connected socket, as the client (platform/PsockTls.h). The handshake is a wait
    // like the others: bounded by TimeOut, ended by the cancel mark. A data connection passes the
    // control connection, whose context and newest session it resumes.
    // Input already received in clear when it starts (buffered, or waiting in the kernel) ends
    // it with ESockError(UnexpectedClearInput): the connection is closed, none of it delivered.
    void StartTls(const TTlsClientOptions& options);
    void StartTls(const TPowersock& control);
    static constexpr const char* UnexpectedClearInput = "unexpected data before the TLS handshake";
    // Sends our TLS close, then waits up to wait for the peer's; true once the peer's has come.
    bool CloseTls(std::chrono::milliseconds wait);
    // Null on a plain connection; stays readable after the connection has closed.
    const TTlsSession* Tls() const { return FTls.get(); }

    // Process-wide hooks (see the top of this file).
    static void SetMessageHook(std::function<void()> hook);
    static void SetWatchHook(std::function<void(int fd, bool added)> hook);
    static void Pump(int timeoutMs);
    static bool ServiceDescriptor(int fd);
    static bool IsPumping();
    static void ProcessMessages();
    // Descriptors that currently want read servicing outside any wait.
    static std::vector<int> WatchedDescriptors();
    using TResolver = std::function<std::vector<std::string>(const std::string& name)>;
    static void SetResolverHook(TResolver hook);

protected:
    bool Destroying = false;
    // A wait of ReadLn that passes this point ends with ESockError "Socket readln timed out";
    // the default (time_point::max) never ends it.
    std::chrono::steady_clock::time_point ReadDeadline =
        std::chrono::steady_clock::time_point::max();
    // The reply to a command already written: its first line, with LastReply and ReplyNumber.
    std::string ReadReply();

    // Closes the descriptor and resets the connection state; fires OnDisconnect when asked.
    void CloseSocket(bool fireDisconnect);
    // Fires OnError with the number's message and throws ESockError with its text.
    [[noreturn]] void RaiseSocketError(int errorNumber);

private:
    friend class TSocketPump;
    enum class TMode { None, Connecting, Listening, Connected };

    void OpenSocket(int family);
    bool ResolveAddresses(const std::string& name, std::vector<psock::TAddress>& addresses);
    bool LookUpHost(const std::string& name, std::vector<psock::TAddress>& addresses);
    void ConnectToAny(std::vector<psock::TAddress>& addresses, int port);
    bool ConnectAttempt(const psock::TAddress& address,
                        std::chrono::steady_clock::time_point attemptEnd,
                        std::chrono::steady_clock::time_point overallEnd, bool last,
                        std::string& reason);
    bool BeginAttempt(const psock::TAddress& address, bool last, std::string& reason);
    bool WaitConnected(std::chrono::steady_clock::time_point attemptEnd,
                       std::chrono::steady_clock::time_point overallEnd, bool last,
                       std::string& reason, bool closedCounts = false);
    void FailConnect(const std::string& text, int errorNumber);
    void ServiceRead();
    void ServiceWrite();
    std::size_t SendSpan(std::size_t length);
    void ServiceTextWrite();
    bool SendComplete() const;
    bool CountSent(std::size_t sent, uint64_t serial);
    bool CountReceived(std::size_t received, uint64_t serial);
    void EndSend();
    void ServiceConnect();
    void ServiceListen(short revents);
    bool ConnectionWaiting() const;
    void MarkPeerClosed(int errorNumber);
    void UpdateWatch();
    bool WantsRead() const;
    void SendAll(std::string_view data);
    void Consume(std::size_t count);
    bool WriteCaptured(const char* data, std::size_t size);
    ssize_t ReceiveCaptured(std::size_t wanted, bool& spliced);
    bool StoreSpliced(std::size_t size);
    void CaptureOpened(int file, const std::string& fileName, bool textLines);
    void ApplyLinger();
    short PollEvents() const;
    void Service(short revents);
    bool PastDeadline() const;
    bool WaitCanceled() const { return Canceled || CommandCanceled(); }
    [[noreturn]] void EndLineWait(bool canceled, const std::string& reason);
    void RefuseClearInput();
    void WaitHandshake();
    bool Handshaking() const;
    bool TlsInputPending() const;
    bool TlsOutputPending() const;
    void FlushTlsOutput();
    ssize_t ReceiveSome(char* data, std::size_t size);
    ssize_t SendSome(const char* data, std::size_t size, int flags);

    int FFd = -1;
    int FFamily = 0;
    TMode FMode = TMode::None;
    bool FPeerClosed = false;
    bool FWatched = false;
    bool FInService = false;   // Service runs for this socket, perhaps further up the stack
    bool FWatchPaused = false; // a notifier found it in service and waits to be re-armed
    bool FAbortive = true;
    bool FIncoming = false;   // a listening socket noted an incoming connection
    bool FFileFailed = false; // reading or writing the local file failed
    int FFileError = 0;       // errno of that failure
    int FPendingError = 0;    // error number noted by the pump, raised by the next wait
    std::chrono::steady_clock::time_point FConnectEnd; // the bound of a StartConnect
    std::string FBuffer; // receive buffer; bytes before FBufferPos are consumed
    std::size_t FBufferPos = 0;
    int FCaptureFd = -1;                    // file being written by CaptureFile
    std::unique_ptr<char[]> FCaptureBuffer; // spans received for the file being captured
    bool FCaptureText = false;              // CaptureFile converts CR LF to LF
    bool FCaptureCR = false;                // a CR received, its LF still to come
    std::string FCaptureLines;              // a converted span on its way to the file
    psock::TSplicePipe FSplice;             // open while a plain binary capture splices
    int FSendFd = -1;                       // file being sent by SendFile
    std::unique_ptr<char[]> FSendBuffer;    // spans read from the file being sent
    int64_t FSendStart = 0;                 // file offset SendFile began at
    bool FSendText = false;                 // SendFile converts LF to CR LF
    bool FSendShort = false;                // the file ended before its size at the start
    int64_t FSendRead = 0;                  // text mode: bytes of the file read so far
    bool FSendLastCR = false;               // text mode: the last byte read was a CR
    std::string FSendLines;                 // text mode: converted bytes not yet sent
    std::size_t FSendLinesPos = 0;
    struct TCommandCancel {
        bool Set = false;
        std::chrono::steady_clock::time_point At;
    };
    std::shared_ptr<TCommandCancel> FCommandCancel = std::make_shared<TCommandCancel>();
    uint64_t FSerial = 0;              // registry serial: tells a destroyed object from a new one
    std::unique_ptr<TTlsSession> FTls; // TLS over this connection; null when plain
};
