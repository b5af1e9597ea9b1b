#pragma once

// TNMFTP: the FTP client engine over the socket base. Data connections in active mode ("PORT",
// or "EPRT" over IPv6) by default, or in passive mode ("EPSV", "PASV") when Passive is set.
// Operations block their caller; every wait pumps all sockets and the message hook (see
// platform/Psock.h), so event handlers run inside them.

#include "engine/FTPList.h"
#include "engine/FtpCharset.h"
#include "engine/FtpSecurity.h"
#include "platform/Psock.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class TReplyLineCount;

// A failure reply of the server; the message is the reply line as received (CR LF included).
class FTPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transfer the server reported as done that is not complete: the bytes received (or sent) differ
// from the size announced or known. The message is Spanish and names both figures.
class ETransferIncomplete : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server refused "REST"; the message is its reply line, as FTPException's.
class ERestartRefused : public FTPException {
public:
    using FTPException::FTPException;
};

struct TTransferOptions {
    int64_t RestartAt = 0; // > 0: resume at this offset ("REST n")
    // The remote file's exact size when the caller knows it (a machine listing's "size", an
    // earlier "SIZE"), else -1.
    int64_t KnownSize = -1;
    // A size a listing gave without vouching for it (a Unix listing), else -1: checked against
    // when nothing better is known.
    int64_t ListedSize = -1;
    // A download's file, open for writing, written in place of opening localName (which then only
    // names it in messages); the caller keeps and closes it. -1: localName is opened.
    int LocalFile = -1;
    // A download also asks the file's modification time where the server offers "MDTM": the
    // question goes out with the data port's command, so it costs no round trip of its own.
    // The answer: TNMFTP::ModifiedAlong().
    bool AskModified = false;
};

// What the "MDTM" sent with the last download's data port command answered.
struct TModifiedAnswer {
    bool Asked = false; // the question went out and its reply was read
    bool Known = false; // the reply gave a time: Utc
    std::time_t Utc = -1;
};

// The operation reported with OnSuccess, OnFailure and OnUnSupportedFunction.
enum TCmdType {
    tcCwd = 0,
    tcMkd = 1,
    tcDele = 2,
    tcRmd = 3,
    tcList = 4,
    tcRename = 5,
    tcMode = 6,
    tcNlst = 7,
    tcRetr = 8,
    tcStor = 9,
    tcAppe = 10,
    tcAbor = 11,
    tcStru = 12,
    tcRest = 13,
    tcOther = 14,
    tcPwd = 15
};

// Server system codes kept in Vendor.
constexpr int NMOS_UNIX = 2400;
constexpr int NMOS_DOS = 2401;
constexpr int NMOS_VM = 2402;
constexpr int NMOS_MACOS = 2404;
constexpr int NMOS_VMS = 2406;
constexpr int NMOS_MVS = 2408;
constexpr int NMOS_OTHER = 2410;
constexpr int NMOS_AUTO = 2411; // detect with "SYST" on the first parsed listing
constexpr int NMOS_OS400 = 2414;
constexpr int NMOS_NETWARE = 2416;

// What ended a Connect that OnConnectionFailed reported, for its handler to name it.
enum class TConnectFailure {
    Connection, // the connection could not be opened, or the session ended before the login
    Refused,    // nothing accepts connections on the port (the socket error 10061)
    Tls,        // the server refused TLS ("AUTH TLS", "PBSZ", "PROT") or its handshake failed
    Login,      // the server refused the user name or the password (a 4xx or 5xx reply)
};

// Besides the errors below, an operation refuses with std::invalid_argument, before anything is
// sent, a command, user name, password or file name that holds CR or LF, and RetrieveFile with
// an empty local name refuses a remote name that is not a plain file name.
// EReplyError (engine/FTPReply.h) ends an operation whose reply passes the bounds; the control
// connection is closed then, since what follows could no longer be told apart.
class TNMFTP : public TPowersock {
public:
    TNMFTP();
    ~TNMFTP() override;

    // Properties (the socket base holds Host, Port, TimeOut, ReportLevel, Proxy, ProxyPort).
    std::string UserID;
    std::string Password;
    int Vendor = NMOS_AUTO;
    bool ParseList = false;
    // A parsed listing uses "MLSD" (exact sizes, UTC times, types; TFTPMlsdList) where the
    // server lists "MLST" in its features, else "LIST". False keeps "LIST" everywhere.
    bool MachineListings = true;
    // The set that shows names whose bytes are not UTF-8, and writes typed names where the
    // server has not announced "UTF8" (see engine/FtpCharset.h).
    TCharset NameCharset = TCharset::Auto;
    // Passive mode: the client opens each data connection to the port the server announces
    // after "EPSV" (or "PASV", once the server has refused "EPSV" in this session; over IPv6,
    // where "PASV" cannot serve, that refusal fails the operation), always at the control
    // connection's peer address. Works behind routers and firewalls.
    bool Passive = false;
    // Bounds the opening of a passive data connection, in milliseconds.
    int DataConnectTimeOut = 30000;
    // Every reply of the server is awaited at most ReplyWait(): TimeOut where one is set, else
    // DataConnectTimeOut, else DefaultReplyWait. A reply that does not come in time closes the
    // session ("Socket readln timed out"): its late answer would be taken for the next one's.
    static constexpr std::chrono::milliseconds DefaultReplyWait{60000};
    std::chrono::milliseconds ReplyWait() const;
    // The answer to a keep-alive comes at once from a server that still holds the session.
    static constexpr std::chrono::seconds KeepAliveReplyWait{5};

    // TLS (plain FTP by default). A certificate that fails the check against the trust store
    // (and CaFile, when named) and the host is trusted without asking when its fingerprint is
    // TrustedFingerprint; otherwise OnCertificateCheck decides, and without a handler it is
    // refused. Nothing of the login is sent before the certificate is trusted.
    TFtpSecurity Security = TFtpSecurity::None;
    std::string CaFile;
    std::string TrustedFingerprint;
    std::function<TCertificateTrust(const TCertificateInfo&)> OnCertificateCheck;
    // TrustedFingerprint alone decides, in place of the trust store and the host check: a
    // certificate with another fingerprint is refused without asking.
    bool FingerprintOnly = false;

    // A listing that passes either bound ends with EReplyError "Listing too long", so a server
    // that streams lines without end cannot grow memory without end. Both leave room for a
    // folder of a million files with long names.
    int64_t MaxListingLines = 2'000'000;
    int64_t MaxListingBytes = int64_t{512} << 20;

    // Run-time state.
    int64_t TransferTotal = 0;
    std::unique_ptr<TPowersock> DataSocket; // only during ListRemote/RetrieveFile/StoreFile
    std::unique_ptr<TFTPDirectoryList> DirectoryList; // may be null

    // Engine events (the socket base holds OnDisconnect, OnInvalidHost, OnHostResolved,
    // OnStatus, OnConnectionFailed, OnPacketRecvd, OnPacketSent, OnError,
    // OnConnectionRequired). OnConnect here is the login event and hides the base's.
    std::function<void()> OnConnect;
    std::function<void()> OnTransactionStart;
    std::function<void()> OnTransactionStop;
    std::function<void(bool& handled)> OnAuthenticationNeeded;
    std::function<void(bool& handled)> OnAuthenticationFailed; // declared only, never fired
    std::function<void(bool& handled, TCmdType transType)> OnFailure;
    std::function<void(TCmdType transType)> OnSuccess;
    std::function<void(const std::string& listing)> OnListItem;
    std::function<void(TCmdType transType)> OnUnSupportedFunction;

    // Why the last Connect failed, read by OnConnectionFailed's handler; with the server's reply
    // (a greeting that turns the session away, Tls, Login) or the handshake's error (Tls) in
    // ConnectFailureText, empty otherwise.
    TConnectFailure ConnectFailure() const;
    std::string ConnectFailureText;

    // Session.
    void Connect() override;
    void Disconnect() override;
    std::string Transaction(const std::string& command) override;
    void Abort() override; // the socket base's abort hook: AbortTransfer
    // Gets the user out of the session at once, also from a handler running inside an engine
    // wait on a server that stopped answering: sets the cancel marks (engine and DataSocket), so
    // the running wait ends with its usual error, and closes the control connection without
    // "QUIT" (OnDisconnect fires once). Does nothing harmful when nothing runs or is connected.
    // The listing model and Vendor stay, as when the server closes the connection.
    void CancelAndClose();
    // Cancelling a command: CancelCommand (socket base) on this engine ends every wait of it,
    // of its data connections and of the engines made to share it (ShareCommandCancel) at once,
    // and keeps doing so until ClearCommandCancel. A reply still owed when its grace passes
    // closes that session. Commands sent after it (going back where the command started) still
    // work on a server that answers them at once.

    // Remote names. A name taken from a listing is sent back as the bytes it is; only a name
    // the user typed goes through TypedName, written in the set NewNameCharset picks from the
    // name it replaces (a rename) and the names of the folder last listed: UTF-8, or a
    // single-byte set (ECharsetError where that set lacks a character).
    std::string ShownName(const std::string& bytes) const;
    std::string TypedName(const std::string& text, const std::string& replaced = {}) const;

    // Remote commands.
    void SendCommand(const std::string& command);
    void ChangeRemoteDir(const std::string& dir);
    void DeleteRemote(const std::string& name);
    void MakeRemoteDir(const std::string& dir);
    void RemoveRemoteDir(const std::string& dir);
    void RenameRemote(const std::string& oldName, const std::string& newName);
    std::string CurrentRemoteDir();
    // 1 "TYPE A", 2 "TYPE I", 3 "TYPE L 8", else nothing. While the type is "TYPE A", downloads
    // turn CR LF into LF and uploads LF into CR LF (a CR without LF is kept either way).
    void SetTransferType(int kind);
    // The type this session has been set to: 1 "TYPE A", 2 "TYPE I", 3 "TYPE L 8", 0 none yet
    // (a new session transfers in ASCII until told otherwise).
    int SessionTransferType() const { return FSessionType; }
    // "NOOP" to keep an idle session: its answer is awaited KeepAliveReplyWait at most, and a
    // session that misses it is closed as lost.
    void KeepAlive();

    // "SIZE name": the size, or -1 when the server does not know it or refuses (never throws on
    // a failure reply). A server that does not understand "SIZE" is not asked again this session.
    int64_t RemoteSize(const std::string& name);
    // "MDTM name": the modification time (UTC, seconds since the epoch); false when unknown.
    bool RemoteModified(const std::string& name, std::time_t& utc);
    // "MFMT YYYYMMDDHHMMSS name" where the server offers it; false where not offered or refused.
    bool SetRemoteModified(const std::string& name, std::time_t utc);

    // Sums of one file, as lower-case hex; "" when the server refuses or answers no sum (never
    // throws on a failure reply). "HASH name" sums with the algorithm FEAT marks current, or the
    // one "OPTS HASH algorithm" chose (false when refused).
    bool SelectRemoteHash(const std::string& algorithm);
    std::string RemoteHash(const std::string& name);
    std::string RemoteXsha256(const std::string& name);
    std::string RemoteXsha1(const std::string& name);
    std::string RemoteXmd5(const std::string& name);
    std::string RemoteXcrc(const std::string& name);

    // The features the server named in its answer to "FEAT", asked once right after the login:
    // the first word of each feature line, upper case ("SIZE", "MDTM", "REST", ...). Kept until
    // the session ends; none when the server refuses "FEAT".
    bool HasFeature(const std::string& name) const;
    const std::string& FeatureLine(const std::string& name) const; // the whole line, "" if absent

    // Data connection and transfers.
    void ListRemote();
    void RetrieveFile(const std::string& remoteName, const std::string& localName = "");
    void StoreFile(const std::string& localName, const std::string& remoteName = "");
    // Download. localName is created or truncated; with RestartAt > 0 it keeps its first
    // RestartAt bytes and is written from there ("REST n" before "RETR"; a refusal throws
    // ERestartRefused before anything is written). Outside "TYPE A" the bytes received must be
    // the size: options.KnownSize, else the answer to "SIZE" where the server offers it, else
    // the "150" reply's "(N bytes)", else options.ListedSize; otherwise ETransferIncomplete,
    // thrown once the closing reply was read. A resume needs an exact size (KnownSize or "SIZE")
    // and then takes exactly size - RestartAt bytes, whatever the reply announces; without one
    // it throws ERestartRefused before "REST" is sent.
    void RetrieveFile(const std::string& remoteName, const std::string& localName,
                      const TTransferOptions& options);
    // Upload. RestartAt > 0 sends "REST n" then "STOR" ("APPE" where "REST" is refused) and sends
    // the file from offset n. Outside "TYPE A" bytes sent other than the size at the start less
    // RestartAt (the file shrank) end in ETransferIncomplete once the closing reply was read.
    void StoreFile(const std::string& localName, const std::string& remoteName,
                   const TTransferOptions& options);
    // The answer to options.AskModified of the last RetrieveFile.
    const TModifiedAnswer& ModifiedAlong() const { return FModifiedAlong; }
    void AbortTransfer();
    int64_t BytesReceivedCount() const;
    int64_t BytesSentCount() const;
    // The bytes the running download is to bring, known before its data phase where the size
    // is known (see RetrieveFile), also when the server's reply announced none; -1 otherwise.
    int64_t ExpectedBytes() const { return FExpectedBytes; }

    // A transfer broken off on our side (cancel, local file error, bounds) still owes its reply
    // on the control connection; the operation waits this long for it before it gives up on the
    // session.
    static constexpr std::chrono::seconds TransferReplyWait{5};
    // After our TLS close at the end of an upload, the wait for the server's.
    static constexpr std::chrono::seconds TlsCloseWait{3};

    // Shared text routines.
    static std::string ExtractField(const std::string& text, char delimiter, int n);
    // The size a reply announces in the form "(N bytes)" (the last such group), or 0: a reply's
    // free text ("97.7 kbytes", "1.2 MB") gives none, nor does a figure past MaxTrustedSize.
    static int64_t SizeFromReply(const std::string& reply);

    // Protects a data connection just opened (accepted or connected) when the session is
    // protected: the TLS handshake resuming the control connection's session, then its log line.
    // Does nothing on a plain session.
    void SecureDataConnection();

    // Internal steps, public for the window's and the tests' use.
    // Reads the lines that follow `line` in its reply; returns the reply's last line.
    std::string ReadReplyContinuation(std::string line);
    void CheckServerAbort();
    std::string DrainReplies(); // returns the text it reported

private:
    std::string ReadReplyLine(TReplyLineCount& count);
    void ReadGreeting();
    void LoginTransaction(const std::string& command);
    // The command waiting in FSendAlong and then this one, in one write; both replies are read
    // in that order, the first into FAlongReply. Returns the second, as Transaction does.
    std::string TransactionAfter(const std::string& along, const std::string& command);
    void AskModifiedAlong(const std::string& remoteName, const TTransferOptions& options);
    void TakeModifiedAnswer();
    void DropSession(); // closes the control connection without "QUIT"
    void EndSessionOnServerClosing();
    // Notes why the connection failed, then fires OnConnectionFailed.
    void ConnectionFailed(TConnectFailure reason, const std::string& text);
    void DiscardInput();
    // The failure step shared by every command: OnUnSupportedFunction for 500 to 502 when asked,
    // then OnFailure; throws FTPException(reply) unless a handler marked the failure handled.
    void Failure(TCmdType type, const std::string& reply, bool reportUnsupported);
    void BeginTransfer();
    // False when a passive announcement failed and a handler marked it handled.
    bool AnnounceDataPort(TCmdType type, const std::string* storeFile);
    void SendPort(TCmdType type);
    void SendEprt(TCmdType type);
    bool OpenPassiveConnection(TCmdType type);
    bool SendEpsv(TCmdType type, int& port);
    bool SendPasv(TCmdType type, int& port);
    // Points the data socket at the server's port and runs connect, reporting its failure.
    void WithDataConnectErrors(int port, const std::function<void()>& connect);
    void ReportDataConnectError(const ESockError& error);
    void StartDataConnect(int port);
    std::string TransferCommand(const std::string& command);
    std::string ReplyAfterFailedConnect();
    // False when the server answered with a failure instead of connecting and a handler marked
    // it handled; the operation then ends without OnSuccess.
    bool AcceptDataConnection(TCmdType type);
    bool FailureReplyWaiting() const;
    bool ServerAbortWaiting() const;
    void AbandonTransfer();
    // Closes the session whose transfer reply did not come: it would answer the next command.
    void DropForMissingReply();
    // Reads the transfer's reply where it comes within TransferReplyWait; `last` gets its last
    // line.
    bool AwaitTransferReply(std::string* last = nullptr);
    void ReceiveListing(bool machineListing);
    void DeliverListingLine(std::string line, bool hasLineEnd, int64_t& lines);
    void CountListingLine(int64_t& lines) const;
    void ReportSkippedEntries();
    void EndReceiving();
    void FinishTransfer(TCmdType type);
    void PrepareListModel(bool machineListing);
    // "OPTS UTF8 ON" where the features list "UTF8"; a refusal only shows in the log.
    void RequestUtf8Names();
    void ReadFeatures();
    // The sum of `length` hex digits (0: any) in the 2xx answer to `command`; "" otherwise.
    std::string SumTransaction(const std::string& command, std::size_t length);
    void BoundReplies();
    void NoteTransferType(const std::string& command);
    int64_t ExactDownloadSize(const std::string& remoteName, const TTransferOptions& options);
    void RequireResumableSize(int64_t exact, int64_t restartAt) const;
    void ExpectDownloadBytes(const std::string& remoteName, int64_t exact, int64_t listed);
    void RequestRestart(int64_t offset);
    static void RequireLocalBytes(const std::string& fileName, int file, int64_t offset);
    void CheckTransferComplete(TCmdType type);
    // TLS steps (NMFtpTls.cpp).
    void SecureControlConnection();
    void HandshakeControlConnection();
    void TrustCertificate();
    void RequestAuthTls();
    void ProtectDataChannel();
    void AwaitResumableSession();
    void EndProtectedUpload();
    void NoteUnclosedData();
    // False when the data does not count and a handler marked that failure handled.
    bool JudgeUnclosedData(TCmdType type);

    // Set by ConnectionFailed for the failures the socket base cannot tell; reset by Connect.
    std::optional<TConnectFailure> FConnectFailure;
    // The server has taken the transfer command, so the transfer's own reply is still to come.
    bool FTransferReplyOwed = false;
    // The passive data connection is open before the transfer command is sent.
    bool FDataConnectionOpen = false;
    // The passive data connection is being opened; TransferCommand finishes it.
    bool FDataConnecting = false;
    // That connection failed where the server had refused the command: the refusal is the reply.
    bool FDataConnectRefused = false;
    // A passive data connection of this session has been made; reset by Connect.
    bool FPassiveReached = false;
    // The server refused "EPSV" in this session; reset by Connect.
    bool FEpsvRefused = false;
    // The first data connection of a protected session has waited for a session to resume.
    bool FSessionAwaited = false;
    // The data of the running transfer ended without the server's TLS close, after this many
    // bytes of the announced size (0: none announced).
    bool FDataUnclosed = false;
    int64_t FUnclosedReceived = 0;
    int64_t FUnclosedAnnounced = 0;
    // The features of this session, by name; emptied when a session starts or ends.
    std::map<std::string, std::string> FFeatures;
    // The server did not understand "SIZE" in this session.
    bool FSizeRefused = false;
    // The session's type is "TYPE A": line ends are converted.
    bool FTextType = false;
    // A "TYPE" has been sent in this session (before one, a server takes "TYPE A").
    bool FTypeKnown = false;
    int FSessionType = 0; // as SessionTransferType
    bool FReplyWaitLogged = false;
    // The check made once the transfer's closing reply was read: the bytes moved must be these
    // (-1: not checked).
    int64_t FExpectedBytes = -1;
    int64_t FExpectedTotal = -1; // the whole file, for the message
    int64_t FMovedBytes = 0;
    int64_t FRestartAt = 0;
    // A command whose reply decides nothing about the next one, sent with the next Transaction.
    std::string FSendAlong;
    std::string FAlongReply;
    TModifiedAnswer FModifiedAlong;
};
