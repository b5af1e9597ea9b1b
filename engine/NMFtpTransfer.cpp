#include "engine/NMFtp.h"

#include "engine/FTPReply.h"
#include "engine/NMFtpChecks.h"
#include "platform/SystemErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

bool IsTransferFailure(int code) {
    return code >= 301 && code <= 599;
}

// The name a local file is stored under: the part after its last folder separator.
std::string FileNamePart(const std::string& localName) {
    std::size_t separator = localName.find_last_of("/\\:");
    return separator == std::string::npos ? localName : localName.substr(separator + 1);
}

int64_t LocalFileSize(const std::string& fileName) {
    int file = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    bool ok = file >= 0 && ::fstat(file, &info) == 0;
    const int error = errno;
    if (file >= 0)
        ::close(file);
    if (!ok)
        throw EFileError(TFileOperation::Open, fileName, error);
    return info.st_size;
}

std::string FirstLine(const std::string& text) {
    std::size_t lineFeed = text.find('\n');
    return lineFeed == std::string::npos ? text : text.substr(0, lineFeed + 1);
}

} // namespace

void TNMFTP::BeginTransfer() {
    Canceled = false;
    RequireConnection();
    FTransferReplyOwed = false;
    FDataConnectionOpen = false;
    FDataConnecting = false;
    FDataConnectRefused = false;
    FDataUnclosed = false;
    FExpectedBytes = -1;
    FExpectedTotal = -1;
    FMovedBytes = 0;
    FRestartAt = 0;
    DataSocket = std::make_unique<TPowersock>();
    DataSocket->ShareCommandCancel(*this);
}

// A data phase that ended early still owes the transfer's reply. The next command would take
// that reply for its own, so it is read here; a server that withholds it is cut off rather than
// left out of step. Nothing is sent to the server.
void TNMFTP::AbandonTransfer() {
    DataSocket.reset();
    if (!std::exchange(FTransferReplyOwed, false) || !IsConnected)
        return;
    bool received = false;
    try {
        received = AwaitTransferReply();
    } catch (const std::exception&) {
        // The error that broke the transfer is the one to report; the session goes below.
    }
    if (!received)
        DropForMissingReply();
}

void TNMFTP::DropForMissingReply() {
    if (!IsConnected)
        return;
    Status(1, "Se cierra la conexión (falta la respuesta a la transferencia)");
    DropSession();
}

bool TNMFTP::AwaitTransferReply(std::string* last) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + TransferReplyWait;
    while (ReplyLineLength(Buffered()) == 0) {
        const auto now = std::chrono::steady_clock::now();
        // A mark set by the caller, not by the server's abort line, asks to stop waiting; a
        // cancelled command still takes a reply that comes at once.
        if (!IsConnected || (Canceled && !ServerAbortWaiting()) || now >= deadline ||
            (CommandCanceled() && now - start >= CancelGrace))
            return false;
        Pump(2);
    }
    // The server's "421" or "426" has set the cancel mark; here it is the awaited reply.
    Canceled = false;
    struct TDeadline {
        std::chrono::steady_clock::time_point& Bound;
        ~TDeadline() { Bound = std::chrono::steady_clock::time_point::max(); }
    } bound{ReadDeadline};
    ReadDeadline = deadline;
    const std::string reply = ReadLn();
    Status(1, reply);
    const std::string lastLine = ReadReplyContinuation(reply);
    if (last)
        *last = lastLine;
    return true;
}

bool TNMFTP::AnnounceDataPort(TCmdType type, const std::string* storeFile) {
    DiscardInput();
    if (Passive) {
        if (storeFile != nullptr)
            TransferTotal = LocalFileSize(*storeFile);
        return OpenPassiveConnection(type);
    }
    DataSocket->Port = 0;
    // "PORT" carries IPv4 only; over IPv6 we listen where the control connection ends here.
    if (IsIPv6())
        DataSocket->BindAddress = LocalAddress();
    DataSocket->Listen();
    DataSocket->AcceptFrom = PeerAddress();
    if (storeFile != nullptr)
        TransferTotal = LocalFileSize(*storeFile);
    if (IsIPv6())
        SendEprt(type);
    else
        SendPort(type);
    return true;
}

void TNMFTP::SendPort(TCmdType type) {
    const std::string portLine = "PORT " + LocalAddressText() + DataSocket->PortText();
    Status(1, portLine);
    const std::string reply = Transaction(portLine);
    // Unlike other commands, a 3xx reply to "PORT" counts as a failure.
    if (IsTransferFailure(ReplyNumber))
        Failure(type, reply, false);
}

// RFC 2428: "EPRT |2|address|port|". The zone of a link-local address means nothing to the
// server and is left out. Judged as "PORT" is.
void TNMFTP::SendEprt(TCmdType type) {
    std::string address = LocalAddress();
    address = address.substr(0, address.find('%'));
    const std::string eprtLine =
        "EPRT |2|" + address + "|" + std::to_string(DataSocket->LocalPort()) + "|";
    Status(1, eprtLine);
    const std::string reply = Transaction(eprtLine);
    if (IsTransferFailure(ReplyNumber))
        Failure(type, reply, false);
}

// A server that cannot open the data connection answers the command with a failure, or hangs
// up, instead of connecting: either ends the wait, which would otherwise never end.
bool TNMFTP::AcceptDataConnection(TCmdType type) {
    // A passive connection is open already; either way the server speaks TLS on it only once
    // it has taken the transfer command.
    if (FDataConnectionOpen ||
        DataSocket->AcceptUnless([this] { return !IsConnected || FailureReplyWaiting(); })) {
        SecureDataConnection();
        return true;
    }
    if (!FailureReplyWaiting()) {
        CheckError();
        throw ESockError("El servidor ha cerrado la conexión");
    }
    // A "421" or "426" at the head has set the cancel mark; here it is the reply to read.
    Canceled = false;
    FTransferReplyOwed = false;
    const std::string reply = ReadLn();
    Status(1, reply);
    ReadReplyContinuation(reply);
    Failure(type, reply, false);
    DataSocket.reset();
    return false;
}

bool TNMFTP::FailureReplyWaiting() const {
    const std::string_view input = Buffered();
    const std::size_t lineFeed = input.find('\n');
    if (lineFeed == std::string_view::npos)
        return false;
    const int code = ReplyCode(input.substr(0, lineFeed + 1));
    return code >= 400 && code <= 599;
}

void TNMFTP::ListRemote() {
    BeginTransfer();
    const bool machineListing = ParseList && MachineListings && HasFeature("MLST");
    const std::string command = machineListing ? "MLSD" : "LIST";
    try {
        PrepareListModel(machineListing);
        if (!AnnounceDataPort(tcList, nullptr))
            return;
        Status(1, command);
        const std::string reply = Transaction(command);
        if (IsTransferFailure(ReplyNumber))
            Failure(tcList, reply, true);
        FTransferReplyOwed = !IsTransferFailure(ReplyNumber);
        TransferTotal = SizeFromReply(reply);
        if (OnTransactionStart)
            OnTransactionStart();
        if (!AcceptDataConnection(tcList))
            return;
        if (!Canceled && !TimedOut)
            ReceiveListing(machineListing);
        EndReceiving();
        ReportSkippedEntries();
    } catch (...) {
        AbandonTransfer();
        throw;
    }
    FinishTransfer(tcList);
}

// A machine listing has one entry per line, so a line past the bound costs that entry only:
// what stands of it is dropped, and the rest up to its line end as it comes. A Unix listing
// that long is not one the parser could read, and ends.
void TNMFTP::ReceiveListing(bool machineListing) {
    TPowersock& data = *DataSocket;
    int64_t lines = 0;
    bool skipping = false;
    while (true) {
        if (data.Canceled || data.CommandCanceled())
            throw EAbortError("Socket readln aborted");
        if (data.BytesRecvd > MaxListingBytes)
            throw EReplyError("Listing too long");
        std::string_view pending = data.Buffered();
        if (skipping) {
            const std::size_t lineFeed = pending.find('\n');
            skipping = lineFeed == std::string_view::npos;
            data.Read(skipping ? 0 : static_cast<int>(lineFeed + 1));
            if (!skipping)
                continue;
            if (!data.IsConnected) {
                data.CheckError();
                return;
            }
            Pump(2);
            continue;
        }
        std::size_t length = 0;
        try {
            length = ReplyLineLength(pending, MaxReplyLineBytes);
        } catch (const EReplyError&) {
            if (!machineListing)
                throw EReplyError("Listing line too long");
            CountListingLine(lines);
            if (ParseList && DirectoryList)
                ++DirectoryList->Skipped;
            skipping = true;
            continue;
        }
        if (length > 0) {
            DeliverListingLine(data.ReadLn(), true, lines);
        } else if (data.IsConnected) {
            Pump(2);
        } else {
            data.CheckError();
            // A last line without a line end is complete once the server has closed.
            if (!pending.empty())
                DeliverListingLine(data.Read(0), false, lines);
            return;
        }
    }
}

void TNMFTP::CountListingLine(int64_t& lines) const {
    if (++lines > MaxListingLines)
        throw EReplyError("Listing too long");
}

void TNMFTP::ReportSkippedEntries() {
    if (ParseList && DirectoryList && DirectoryList->Skipped > 0)
        Status(1, "Listado: se omiten " + std::to_string(DirectoryList->Skipped) +
                      " entradas que no se pueden leer");
}

void TNMFTP::DeliverListingLine(std::string line, bool hasLineEnd, int64_t& lines) {
    CountListingLine(lines);
    if (hasLineEnd && line.size() > 2)
        line.resize(line.size() - (line[line.size() - 2] == '\r' ? 2 : 1));
    if (ParseList && DirectoryList)
        DirectoryList->ParseLine(line);
    if (OnListItem)
        OnListItem(line);
}

// The end of a listing's or download's data phase, before the closing reply.
void TNMFTP::EndReceiving() {
    if (OnTransactionStop)
        OnTransactionStop();
    NoteUnclosedData();
    DataSocket->Close();
    TransferTotal = DataSocket->BytesRecvd;
    FMovedBytes = TransferTotal;
    Status(1, "Received " + std::to_string(TransferTotal) + " Bytes");
}

void TNMFTP::RetrieveFile(const std::string& remoteName, const std::string& localName) {
    RetrieveFile(remoteName, localName, TTransferOptions{});
}

void TNMFTP::RetrieveFile(const std::string& remoteName, const std::string& localName,
                          const TTransferOptions& options) {
    FModifiedAlong = {};
    RefuseLineBreaks(remoteName);
    if (localName.empty() && !IsPlainFileName(remoteName))
        throw std::invalid_argument("Not a plain file name: " + remoteName);
    const std::string fileName = localName.empty() ? remoteName : localName;
    if (options.RestartAt > 0)
        RequireLocalBytes(fileName, options.LocalFile, options.RestartAt);
    const int64_t exact = FTextType ? -1 : ExactDownloadSize(remoteName, options);
    if (options.RestartAt > 0 && !FTextType)
        RequireResumableSize(exact, options.RestartAt);
    BeginTransfer();
    FRestartAt = options.RestartAt;
    try {
        AskModifiedAlong(remoteName, options);
        const bool announced = AnnounceDataPort(tcRetr, nullptr);
        TakeModifiedAnswer();
        if (!announced)
            return;
        if (options.RestartAt > 0)
            RequestRestart(options.RestartAt);
        if (OnPacketRecvd)
            DataSocket->OnPacketRecvd = OnPacketRecvd;
        Status(1, "RETR " + remoteName);
        TransferTotal = 0;
        std::string reply = TransferCommand("RETR " + remoteName);
        const bool failed = IsTransferFailure(ReplyNumber);
        if (failed)
            Failure(tcRetr, reply, false);
        if (FDataConnectRefused) { // handled: the reply is read and nothing is to come
            DataSocket.reset();
            return;
        }
        TransferTotal = SizeFromReply(reply);
        TReplyLineCount count;
        count.Add();
        while (ReplyContinues(reply)) {
            reply = ReadReplyLine(count);
            if (TransferTotal == 0)
                TransferTotal = SizeFromReply(reply);
            // ReplyNumber is still the first line's, so a handled failure is handled again here.
            if (failed)
                Failure(tcRetr, reply, true);
        }
        FTransferReplyOwed = !failed;
        ExpectDownloadBytes(remoteName, exact, options.ListedSize);
        if (!AcceptDataConnection(tcRetr))
            return;
        if (OnTransactionStart)
            OnTransactionStart();
        if (!Canceled && !TimedOut) {
            if (options.LocalFile >= 0)
                DataSocket->CaptureInto(options.LocalFile, fileName, options.RestartAt, FTextType);
            else
                DataSocket->CaptureFile(fileName, options.RestartAt, FTextType);
        }
        EndReceiving();
    } catch (...) {
        TakeModifiedAnswer();
        AbandonTransfer();
        throw;
    }
    FinishTransfer(tcRetr);
}

// The size the caller vouches for, else the server's answer to "SIZE" where it offers that
// command. A listing's unchecked size spares that question for a whole file, not for a resume.
int64_t TNMFTP::ExactDownloadSize(const std::string& remoteName, const TTransferOptions& options) {
    if (options.KnownSize >= 0 && options.KnownSize <= MaxTrustedSize)
        return options.KnownSize;
    if (options.RestartAt <= 0 && options.ListedSize >= 0)
        return -1;
    if (!HasFeature("SIZE") || FSizeRefused)
        return -1;
    return RemoteSize(remoteName);
}

// A resume is only as good as the size it is checked against: the server's own figure in the
// "150" reply may count the whole file or what remains, and cannot tell which bytes it sent.
void TNMFTP::RequireResumableSize(int64_t exact, int64_t restartAt) const {
    if (exact < 0)
        throw ERestartRefused("No se puede reanudar con seguridad: el servidor no da el tamaño "
                              "exacto del archivo");
    if (restartAt >= exact)
        throw ERestartRefused("No se puede reanudar con seguridad: la parte recibida no es más "
                              "corta que el archivo del servidor");
}

// The bytes a download must bring, checked outside "TYPE A" only, where every byte arrives as
// it is stored. An exact size decides; after "REST n" exactly size - n bytes are to come,
// whatever the reply announces.
void TNMFTP::ExpectDownloadBytes(const std::string& remoteName, int64_t exact, int64_t listed) {
    if (FTextType)
        return;
    const int64_t announced = TransferTotal;
    if (listed > MaxTrustedSize)
        listed = -1;
    const int64_t best = exact >= 0 ? exact : announced > 0 ? announced : listed;
    if (best < 0)
        return;
    const int64_t other = exact >= 0 ? announced : listed;
    const bool agrees =
        other <= 0 || other == best || (FRestartAt > 0 && other == best - FRestartAt);
    if (!agrees) {
        Status(1, "Tamaños distintos para " + remoteName + ": " + std::to_string(other) + " y " +
                      std::to_string(best) + " bytes; se usa " + std::to_string(best));
        if (announced > 0)
            TransferTotal = best - FRestartAt;
    }
    FExpectedTotal = best;
    FExpectedBytes = best - FRestartAt;
}

void TNMFTP::RequestRestart(int64_t offset) {
    const std::string command = "REST " + std::to_string(offset);
    Status(1, command);
    const std::string reply = Transaction(command);
    if (ReplyNumber >= 400 && ReplyNumber <= 599)
        throw ERestartRefused(reply);
}

// Going on from an offset the local file does not reach would leave a hole in it.
void TNMFTP::RequireLocalBytes(const std::string& fileName, int file, int64_t offset) {
    struct stat info {};
    const int64_t size = file < 0                    ? LocalFileSize(fileName)
                         : ::fstat(file, &info) == 0 ? static_cast<int64_t>(info.st_size)
                                                     : -1;
    if (size < offset)
        throw std::runtime_error("No se puede reanudar «" + fileName + "» desde el byte " +
                                 std::to_string(offset) + ": el archivo local es más corto");
}

void TNMFTP::StoreFile(const std::string& localName, const std::string& remoteName) {
    StoreFile(localName, remoteName, TTransferOptions{});
}

void TNMFTP::StoreFile(const std::string& localName, const std::string& remoteName,
                       const TTransferOptions& options) {
    const std::string target = remoteName.empty() ? FileNamePart(localName) : remoteName;
    RefuseLineBreaks(target);
    if (options.RestartAt > 0)
        RequireLocalBytes(localName, -1, options.RestartAt);
    BeginTransfer();
    FRestartAt = options.RestartAt;
    bool append = false;
    try {
        if (!AnnounceDataPort(tcStor, &localName))
            return;
        TransferTotal -= options.RestartAt;
        // A server that cannot place an upload is asked to append to what it holds instead.
        if (options.RestartAt > 0) {
            const std::string command = "REST " + std::to_string(options.RestartAt);
            Status(1, command);
            Transaction(command);
            append = ReplyNumber >= 400 && ReplyNumber <= 599;
        }
        const TCmdType type = append ? tcAppe : tcStor;
        if (OnPacketSent)
            DataSocket->OnPacketSent = OnPacketSent;
        const std::string verb = append ? "APPE " : "STOR ";
        Status(1, verb + (remoteName.empty() ? localName : remoteName));
        const std::string reply = Transaction(verb + target);
        if (IsTransferFailure(ReplyNumber))
            Failure(type, reply, true);
        FTransferReplyOwed = !IsTransferFailure(ReplyNumber);
        if (!AcceptDataConnection(type))
            return;
        if (OnTransactionStart)
            OnTransactionStart();
        if (!Canceled && !TimedOut)
            DataSocket->SendFile(localName, options.RestartAt, FTextType);
        if (!FTextType) {
            FExpectedTotal = DataSocket->BytesTotal + options.RestartAt;
            FExpectedBytes = DataSocket->BytesTotal;
        }
        FMovedBytes = DataSocket->BytesSent;
        if (OnTransactionStop)
            OnTransactionStop();
        EndProtectedUpload();
        // Bytes still queued must reach the server.
        DataSocket->SetAbortiveClose(false);
        DataSocket->Close();
    } catch (...) {
        AbandonTransfer();
        throw;
    }
    FinishTransfer(append ? tcAppe : tcStor);
}

// Run once the closing reply said the transfer went well, so the session is in step.
void TNMFTP::CheckTransferComplete(TCmdType type) {
    if (FExpectedBytes < 0 || FMovedBytes == FExpectedBytes)
        return;
    const std::string moved = std::to_string(FMovedBytes + FRestartAt);
    const std::string total = std::to_string(FExpectedTotal);
    // More than the size: the server sent other bytes than those asked for (a resume it ignored).
    const std::string what =
        FMovedBytes > FExpectedBytes ? "Transferencia incorrecta: " : "Transferencia incompleta: ";
    throw ETransferIncomplete(what + (type == tcRetr ? "recibidos " : "enviados ") + moved +
                              " de " + total + " bytes");
}

// The closing reply. A transfer the server reports as broken (a closing 400 to 599, or a
// "421"/"426" that arrived during the data phase) fails instead of ending in OnSuccess.
void TNMFTP::FinishTransfer(TCmdType type) {
    DataSocket.reset();
    FTransferReplyOwed = false;
    std::string failure;
    bool serverAbort = Canceled;
    if (!serverAbort && !TimedOut) {
        try {
            const std::string reply = ReadLn();
            Status(1, reply);
            ReadReplyContinuation(reply);
            const int code = ReplyCode(reply);
            if (code >= 400 && code <= 599)
                failure = reply;
        } catch (const EAbortError&) {
            if (!Canceled)
                throw;
            serverAbort = true;
        }
    }
    if (serverAbort) {
        failure = FirstLine(DrainReplies());
        if (failure.empty())
            throw EAbortError("Socket readln aborted");
    }
    if (!failure.empty()) {
        Failure(type, failure, false);
        return;
    }
    if (!JudgeUnclosedData(type))
        return;
    CheckTransferComplete(type);
    if (OnSuccess)
        OnSuccess(type);
}

void TNMFTP::AbortTransfer() {
    if (DataSocket)
        DataSocket->Cancel();
}

int64_t TNMFTP::BytesReceivedCount() const {
    return DataSocket ? DataSocket->BytesRecvd : 0;
}
int64_t TNMFTP::BytesSentCount() const {
    return DataSocket ? DataSocket->BytesSent : 0;
}
