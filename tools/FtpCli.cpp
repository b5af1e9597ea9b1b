/*
 * Carries out one ls, get, put or sync against an FTP server and turns the outcome into an exit
 * status. Run wraps Execute and maps its exceptions to a message and a status; Execute parses the
 * address, creates the engine, installs the hook, logs in and then branches on the command. The
 * engine's callbacks call Progress, which stamps FLastProgress, and Watchdog compares that stamp
 * with the time limit. The engine must be gone before the hook is removed, and the hook before
 * this object dies, because hook and callbacks hold its address.
 */
#include "tools/FtpCli.h"

#include "engine/NMFtp.h"
#include "platform/LocalTarget.h"
#include "tools/CliSync.h"
#include "tools/CliText.h"
#include "tools/FtpUrl.h"
#include "tools/LocalDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace {

// Anonymous logins give an e-mail address as password, by convention.
constexpr const char* AnonymousUser = "anonymous";
constexpr const char* AnonymousPassword = "vesk-ftp-cli@localhost";
constexpr const char* PasswordVariable = "VESK_FTP_PASSWORD";
// After cancelling, the engine gets this long to return before the process gives up on it.
constexpr std::chrono::seconds CancelGrace{10};

// Leading and trailing blanks and control characters removed, as the protocol log shows text.
std::string Trimmed(const std::string& text) {
    // Compares as unsigned, so the bytes of accented UTF-8 letters, 0x80 and up, are kept rather
    // than taken for negative values below the blank.
    const auto keep = [](unsigned char c) { return c > ' '; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && !keep(text[begin]))
        ++begin;
    while (end > begin && !keep(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// One line for stderr, whatever the message holds.
std::string OneLine(const std::string& message) {
    // Trims first, so a reply's closing CR LF vanishes; a break left in the middle is printed as
    // an escape and the message stays on one line.
    std::string line = Escaped(Trimmed(message));
    return line.empty() ? "error desconocido" : line;
}

std::string TimeoutMessage(int seconds) {
    return "tiempo de espera agotado: sin progreso en " + std::to_string(seconds) + " s";
}

std::string RefusalReason(const TCertificateInfo& info) {
    // A changed fingerprint is reported ahead of whatever Problem holds.
    if (info.Changed)
        return "la huella no es la indicada";
    switch (info.Problem) {
    case TCertificateProblem::UnknownIssuer:
        return "emisor no reconocido";
    case TCertificateProblem::NameMismatch:
        return "emitido para otro servidor";
    case TCertificateProblem::Expired:
        return "caducado";
    case TCertificateProblem::NotYetValid:
        return "aun no es valido";
    default:
        return info.Detail;
    }
}

std::string RefusalLine(const TCertificateInfo& info) {
    return OneLine("certificado del servidor rechazado: " + RefusalReason(info) +
                   "; huella SHA-256 " + info.Fingerprint);
}

// stat follows symbolic links, so the date is that of the file linked to. Fractions of a second
// are dropped.
std::time_t LocalModified(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("no se puede leer la fecha de " + path);
    return info.st_mtim.tv_sec;
}

} // namespace

TFtpCli::TFtpCli(TCliOptions options, std::ostream& out, std::ostream& err)
    : FOptions(std::move(options)), FOut(out), FErr(err) {}

TFtpCli::~TFtpCli() {
    // The hook captures this, so it must not outlive the object. Execute has already destroyed the
    // engine by now.
    TPowersock::SetMessageHook(nullptr);
}

int TFtpCli::Run() {
    try {
        return Execute();
    } catch (const EUsageError& e) {
        FErr << OneLine(e.what()) << '\n' << UsageText << std::endl;
        // Status 2 is kept for command lines that cannot be run, including a bad URL or a missing
        // password, which Execute and Login also report as EUsageError.
        return 2;
    } catch (const ECertificateRefused& e) {
        FErr << RefusalLine(e.Info()) << std::endl;
        return 1;
    } catch (const std::exception& e) {
        // After a timeout the exception is just the effect of Watchdog's cancelling, so its text
        // gives way to the real cause.
        FErr << (FTimedOut ? TimeoutMessage(FOptions.TimeoutSeconds) : OneLine(e.what()))
             << std::endl;
        return 1;
    }
}

int TFtpCli::Execute() {
    // put and sync name the local side first and the URL second; ls and get start with the URL.
    const bool upload = FOptions.Command == "put" || FOptions.Command == "sync";
    TFtpUrl url;
    try {
        url = ParseFtpUrl(FOptions.Arguments[upload ? 1 : 0]);
    } catch (const std::invalid_argument& e) {
        throw EUsageError(e.what());
    }
    if (FOptions.Command == "get" && url.FileName().empty())
        throw EUsageError("la URL no nombra un archivo");

    // The engine goes before the hook, whatever happens; its destructor logs out.
    struct TEngineScope {
        std::unique_ptr<TNMFTP>& engine;
        // Runs on return and on exceptions alike. unique_ptr::reset clears the pointer before it
        // deletes, so a hook pass during the engine's destructor finds FFtp null; that is why
        // Watchdog tests it.
        ~TEngineScope() { engine.reset(); }
    } scope{FFtp};
    FFtp = std::make_unique<TNMFTP>();
    TNMFTP& ftp = *FFtp;
    // Starts the clock before the hook can run; a default FLastProgress would look like a very
    // long stall.
    Progress();
    TPowersock::SetMessageHook([this] { Watchdog(); });

    Login(ftp, url);
    int status = 0;
    if (FOptions.Command == "sync") {
        // An empty folder means the login folder, so no change is sent.
        if (!url.Folder().empty())
            ftp.ChangeRemoteDir(ftp.TypedName(url.Folder()));
        status = TCliSync(ftp, FOptions, FOut, FErr).Run(FOptions.Arguments[0]);
    } else if (FOptions.Command == "ls") {
        if (!url.Folder().empty())
            ftp.ChangeRemoteDir(ftp.TypedName(url.Folder()));
        List(ftp);
    } else if (FOptions.Command == "get") {
        const std::string& local = FOptions.Arguments[1];
        // Made before the transfer, so an unusable local target fails first. If a later step
        // throws, its destructor removes the partial file.
        TLocalDownload download = TLocalDownload::AtPath(local);
        if (!url.ParentFolder().empty())
            ftp.ChangeRemoteDir(ftp.TypedName(url.ParentFolder()));
        ftp.SetTransferType(2);
        const std::string remote = ftp.TypedName(url.FileName());
        TTransferOptions options;
        // The descriptor is lent: download still owns it and closes it.
        options.LocalFile = download.Fd();
        ftp.RetrieveFile(remote, local, options);
        std::time_t modified = 0;
        // The date is set through the open descriptor, so it has to come before Place, which
        // closes it. If the server gives no date, the file simply keeps the one from writing.
        if (FOptions.KeepTimes && ftp.RemoteModified(remote, modified))
            download.SetModified(modified);
        download.Place();
    } else {
        if (!url.Folder().empty())
            ftp.ChangeRemoteDir(ftp.TypedName(url.Folder()));
        ftp.SetTransferType(2);
        const std::string& local = FOptions.Arguments[0];
        const std::string remote = ftp.TypedName(std::filesystem::path(local).filename().string());
        ftp.StoreFile(local, remote);
        // Comes after the upload, since storing the file would otherwise change the date again.
        if (FOptions.KeepTimes)
            ftp.SetRemoteModified(remote, LocalModified(local));
    }
    if (ftp.IsConnected)
        ftp.Disconnect();
    return status;
}

// Every setting and callback is in place before Connect, the last step.
void TFtpCli::Login(TNMFTP& ftp, const TFtpUrl& url) {
    ftp.Host = url.Host;
    ftp.Port = url.Port;
    // Seconds to milliseconds; the help's maximum of 86400 gives 86400000, well within a 32-bit
    // int.
    ftp.TimeOut = FOptions.TimeoutSeconds * 1000;
    ftp.Passive = FOptions.Passive;
    ftp.NameCharset = FOptions.Charset.value_or(TCharset::Utf8);
    ftp.ReportLevel = 1;
    if (url.User.empty()) {
        ftp.UserID = AnonymousUser;
        ftp.Password = AnonymousPassword;
    } else {
        const char* password = std::getenv(PasswordVariable);
        // Null means the variable is unset; one that is set but empty is passed on. An anonymous
        // login does not read it.
        if (password == nullptr)
            throw EUsageError(std::string("falta la contrasena: defina ") + PasswordVariable);
        ftp.UserID = url.User;
        ftp.Password = password;
    }
    if (url.Implicit)
        ftp.Security = TFtpSecurity::Implicit;
    else if (FOptions.Tls)
        ftp.Security = TFtpSecurity::Explicit;
    ftp.CaFile = FOptions.CaFile;
    ftp.TrustedFingerprint = FOptions.Fingerprint;
    ftp.FingerprintOnly = !FOptions.Fingerprint.empty();
    ftp.OnStatus = [this](const std::string& status) { LogStatus(status); };
    ftp.OnPacketRecvd = [this] { Progress(); };
    ftp.OnPacketSent = [this] { Progress(); };
    ftp.OnListItem = [this](const std::string&) { Progress(); };
    ftp.Connect();
}

void TFtpCli::List(TNMFTP& ftp) {
    ftp.ParseList = true;
    ftp.ListRemote();
    if (!ftp.DirectoryList)
        return;
    // The four columns are parallel: index i is the same entry in each.
    const TFTPDirectoryList& list = *ftp.DirectoryList;
    // Without a chosen set the names show as the bytes they are (escaped where not UTF-8).
    for (std::size_t i = 0; i < list.Names.size(); ++i)
        FOut << Escaped(list.Attributes[i]) << '\t' << Escaped(list.Sizes[i]) << '\t'
             << Escaped(list.Dates[i]) << '\t'
             << Escaped(FOptions.Charset ? ftp.ShownName(list.Names[i]) : list.Names[i]) << '\n';
    FOut.flush();
}

void TFtpCli::LogStatus(const std::string& status) {
    // Comes before the test of Log, so a status counts as progress without --log too.
    Progress();
    if (!FOptions.Log)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char prefix[32];
    // Gives "<000001> 14:05:09   ", 20 characters; even a ten-digit count fits in 32. Printed
    // lines alone are counted.
    std::snprintf(prefix, sizeof prefix, "<%.6d> %.2d:%.2d:%.2d   ", ++FLogLineCount, local.tm_hour,
                  local.tm_min, local.tm_sec);
    FErr << prefix << Escaped(Trimmed(status)) << '\n';
}

// Runs in every pass of every wait: the only place where a stalled wait can be ended.
void TFtpCli::Watchdog() {
    const auto now = TClock::now();
    if (!FTimedOut) {
        if (now - FLastProgress < std::chrono::seconds(FOptions.TimeoutSeconds))
            return;
        // Set before the engine is cancelled, so a hook pass from within those calls takes the
        // grace branch and does not cancel twice.
        FTimedOut = true;
        FCancelledAt = now;
        if (FFtp) {
            FFtp->AbortTransfer();
            FFtp->Cancel();
        }
    } else if (now - FCancelledAt > CancelGrace) {
        // With a limit of 60, a stall is cancelled at 60 s and the process ends once more than 10
        // s have passed since. std::endl flushes the message, as _Exit runs no destructors.
        FErr << TimeoutMessage(FOptions.TimeoutSeconds) << std::endl;
        std::_Exit(1);
    }
}
