#include "tools/FtpCli.h"

#include "engine/NMFtp.h"
#include "platform/LocalTarget.h"
#include "platform/PsockReasons.h"
#include "platform/SystemErrors.h"
#include "tools/CliText.h"
#include "tools/FtpUrl.h"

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
    std::string line = Escaped(Trimmed(message));
    return line.empty() ? "error desconocido" : line;
}

std::string TimeoutMessage(int seconds) {
    return "tiempo de espera agotado: sin progreso en " + std::to_string(seconds) + " s";
}

std::string RefusalReason(const TCertificateInfo& info) {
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

std::time_t LocalModified(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("no se puede leer la fecha de " + path);
    return info.st_mtim.tv_sec;
}

// A partial file may stand under any of these names; more taken than that, and the get fails.
constexpr int PartialTries = 10;

std::string SystemText(int error) {
    return SpanishErrorText(error);
}

// The local end of a get: the folder of `local` held open and a partial file in it, new, made
// without following a link; put in place of the file only once it is complete, so a failed get
// leaves the old file as it was.
class TLocalDownload {
public:
    explicit TLocalDownload(const std::string& local) : Local(local) {
        const std::filesystem::path path(local);
        Target = path.filename().string();
        if (Target.empty() || Target == "." || Target == "..")
            throw std::runtime_error(local + " no es un nombre de archivo");
        Folder = TOpenFolder::Open(path.has_parent_path() ? path.parent_path().string() : ".");
        if (!Folder)
            throw std::runtime_error("no se puede abrir la carpeta de " + local + ": " +
                                     SystemText(errno));
        const TLocalEntry existing = LookUpAt(*Folder, Target);
        if (existing.Kind == TLocalEntryKind::Link)
            throw std::runtime_error(local + " es un enlace simbólico; no se sigue");
        if (existing.Kind != TLocalEntryKind::Missing && existing.Kind != TLocalEntryKind::File)
            throw std::runtime_error(local + " existe y no es un archivo");
        Replace = existing.Kind == TLocalEntryKind::File;
        File = OpenPartial();
    }
    ~TLocalDownload() {
        if (File >= 0)
            ::close(File);
        if (!Placed && !Part.empty())
            RemoveOwnPartial(*Folder, Part, Target);
    }
    TLocalDownload(const TLocalDownload&) = delete;
    TLocalDownload& operator=(const TLocalDownload&) = delete;

    int Fd() const { return File; }

    // As "cp -p": the modification time only; the access time stays.
    void SetModified(std::time_t utc) const {
        const timespec times[2] = {{0, UTIME_OMIT}, {utc, 0}};
        if (::futimens(File, times) != 0)
            throw std::runtime_error("no se puede poner la fecha a " + Local);
    }

    void Place() {
        ::close(std::exchange(File, -1));
        if (!PlacePartial(*Folder, Part, Target, Replace))
            throw std::runtime_error("no se puede poner " + Part + " en lugar de " + Local + ": " +
                                     SystemText(errno));
        Placed = true;
    }

private:
    int OpenPartial() {
        const std::size_t nameMax = NameMaxOf(*Folder);
        for (int tryNo = 0; tryNo < PartialTries; ++tryNo) {
            const std::string name = PartialName(Target, tryNo, nameMax);
            // One of ours from an earlier get that failed is made anew; anything else is left.
            RemoveOwnPartial(*Folder, name, Target);
            const int file = CreatePartial(*Folder, name, Target);
            if (file >= 0) {
                Part = name;
                return file;
            }
            if (errno != EEXIST)
                throw std::runtime_error("no se puede crear " + name + ": " + SystemText(errno));
        }
        throw std::runtime_error("no queda ningún nombre libre para el archivo parcial de " +
                                 Local);
    }

    std::string Local;
    std::string Target;
    std::shared_ptr<TOpenFolder> Folder;
    std::string Part;
    int File = -1;
    bool Replace = false;
    bool Placed = false;
};

} // namespace

TFtpCli::TFtpCli(TCliOptions options, std::ostream& out, std::ostream& err)
    : FOptions(std::move(options)), FOut(out), FErr(err) {}

TFtpCli::~TFtpCli() {
    TPowersock::SetMessageHook(nullptr);
}

int TFtpCli::Run() {
    try {
        Execute();
        return 0;
    } catch (const EUsageError& e) {
        FErr << OneLine(e.what()) << '\n' << UsageText << std::endl;
        return 2;
    } catch (const ECertificateRefused& e) {
        FErr << RefusalLine(e.Info()) << std::endl;
        return 1;
    } catch (const std::exception& e) {
        FErr << (FTimedOut ? TimeoutMessage(FOptions.TimeoutSeconds) : OneLine(ReasonText(e)))
             << std::endl;
        return 1;
    }
}

void TFtpCli::Execute() {
    const bool upload = FOptions.Command == "put";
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
        ~TEngineScope() { engine.reset(); }
    } scope{FFtp};
    FFtp = std::make_unique<TNMFTP>();
    TNMFTP& ftp = *FFtp;
    Progress();
    TPowersock::SetMessageHook([this] { Watchdog(); });

    Login(ftp, url);
    if (FOptions.Command == "ls") {
        if (!url.Folder().empty())
            ftp.ChangeRemoteDir(ftp.TypedName(url.Folder()));
        List(ftp);
    } else if (FOptions.Command == "get") {
        const std::string& local = FOptions.Arguments[1];
        TLocalDownload download(local);
        if (!url.ParentFolder().empty())
            ftp.ChangeRemoteDir(ftp.TypedName(url.ParentFolder()));
        ftp.SetTransferType(2);
        const std::string remote = ftp.TypedName(url.FileName());
        TTransferOptions options;
        options.LocalFile = download.Fd();
        ftp.RetrieveFile(remote, local, options);
        std::time_t modified = 0;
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
        if (FOptions.KeepTimes)
            ftp.SetRemoteModified(remote, LocalModified(local));
    }
    ftp.Disconnect();
}

void TFtpCli::Login(TNMFTP& ftp, const TFtpUrl& url) {
    ftp.Host = url.Host;
    ftp.Port = url.Port;
    ftp.TimeOut = FOptions.TimeoutSeconds * 1000;
    ftp.Passive = FOptions.Passive;
    ftp.NameCharset = FOptions.Charset.value_or(TCharset::Utf8);
    ftp.ReportLevel = 1;
    if (url.User.empty()) {
        ftp.UserID = AnonymousUser;
        ftp.Password = AnonymousPassword;
    } else {
        const char* password = std::getenv(PasswordVariable);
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
    const TFTPDirectoryList& list = *ftp.DirectoryList;
    // Without a chosen set the names show as the bytes they are (escaped where not UTF-8).
    for (std::size_t i = 0; i < list.Names.size(); ++i)
        FOut << Escaped(list.Attributes[i]) << '\t' << Escaped(list.Sizes[i]) << '\t'
             << Escaped(list.Dates[i]) << '\t'
             << Escaped(FOptions.Charset ? ftp.ShownName(list.Names[i]) : list.Names[i]) << '\n';
    FOut.flush();
}

void TFtpCli::LogStatus(const std::string& status) {
    Progress();
    if (!FOptions.Log)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char prefix[32];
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
        FTimedOut = true;
        FCancelledAt = now;
        if (FFtp) {
            FFtp->AbortTransfer();
            FFtp->Cancel();
        }
    } else if (now - FCancelledAt > CancelGrace) {
        FErr << TimeoutMessage(FOptions.TimeoutSeconds) << std::endl;
        std::_Exit(1);
    }
}
