// Downloads that fail on the local side, as the user meets them: a folder that takes no new file
// and a disk that takes no more bytes. The box at the end names each file with what was being
// done, the file and the system's reason in Spanish, and no partial file is left behind.
//
// The full disk is a limit on the size of the files this process writes (RLIMIT_FSIZE, with
// SIGXFSZ ignored the write fails with EFBIG): it needs no privileges and fails the write the
// way a full disk does, after the partial file was made, part-way through it or at its first byte.

#include "platform/SystemErrors.h"
#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace transfertest;
using vesk::test::PyFtpServer;

namespace {

// A folder that takes no new entry for as long as this lives: without write permission for an
// ordinary user; immutable for root, whom permissions do not stop.
class TClosedFolder {
public:
    explicit TClosedFolder(const fs::path& path) : Path(path) {
        if (::geteuid() != 0) {
            fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_exec);
            Closed = true;
            Error = EACCES;
            return;
        }
        const int fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            Closed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        Error = EPERM;
    }
    ~TClosedFolder() {
        if (::geteuid() != 0) {
            fs::permissions(Path, fs::perms::owner_all);
            return;
        }
        const int fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    TClosedFolder(const TClosedFolder&) = delete;
    TClosedFolder& operator=(const TClosedFolder&) = delete;

    fs::path Path;
    bool Closed = false;
    int Error = 0;
};

// Files this process writes may not grow past `bytes` while this lives.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Before);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Before;
        limit.rlim_cur = bytes;
        Set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Before);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool Set = false;

private:
    rlimit Before{};
    void (*OldHandler)(int) = SIG_DFL;
};

QStringList PartialFiles(const fs::path& folder) {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with(".part"))
            names << QString::fromStdString(entry.path().filename().string());
    return names;
}

QString Reason(const char* verb, const fs::path& file, int error) {
    return QStringLiteral("No se puede %1 «%2»: %3")
        .arg(QString::fromLatin1(verb), QString::fromStdString(file.string()),
             QString::fromStdString(SpanishErrorText(error)));
}

} // namespace

class TransferLocalFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folderThatTakesNoNewFile();
    void diskThatTakesNoMoreBytes_data();
    void diskThatTakesNoMoreBytes();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    QString StartFolder;
    fs::path LocalRoot;
};

void TransferLocalFailuresTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(QDir(Local->path()).canonicalPath().toStdString());
    QVERIFY(QDir::setCurrent(Local->path()));
    Server = std::make_unique<PyFtpServer>();
}

void TransferLocalFailuresTest::cleanup() {
    Server.reset();
    QDir::setCurrent(StartFolder);
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

// Two files into a folder that takes nothing: both named, each with its reason, and nothing
// made there.
void TransferLocalFailuresTest::folderThatTakesNoNewFile() {
    WriteFile(Server->Home() / "f1.bin", BinaryBytes(3000, 1));
    WriteFile(Server->Home() / "f4.bin", BinaryBytes(5000, 4));
    const fs::path folder = LocalRoot / "destino";
    fs::create_directories(folder);
    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    form->ChangeLocalDir(QString::fromStdString(folder.string()));
    const TClosedFolder closed(folder);
    if (!closed.Closed)
        QSKIP("this file system cannot make the folder immutable");

    TModalAnswerer answerer;
    SelectInPane(form->ListView2, {QStringLiteral("f1.bin"), QStringLiteral("f4.bin")}, {});
    form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(answerer.Boxes,
             QStringList{QStringLiteral("No se han podido transferir 2 archivos:\n") +
                         QStringLiteral("f1.bin: ") + Reason("crear", "f1.bin.part", closed.Error) +
                         u'\n' + QStringLiteral("f4.bin: ") +
                         Reason("crear", "f4.bin.part", closed.Error)});
    QVERIFY(fs::is_empty(folder));
}

void TransferLocalFailuresTest::diskThatTakesNoMoreBytes_data() {
    QTest::addColumn<int>("room"); // bytes a file may hold
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("fetched");
    QTest::newRow("full from the first byte")
        << 0 << QStringList{"f1.bin", "f4.bin"} << QStringList{};
    QTest::newRow("full part-way through the second file")
        << 100000 << QStringList{"f4.bin"} << QStringList{"f1.bin"};
}

// A write that fails for want of room fails its file with the reason, keeps nothing of it, and
// the command goes on with the next file.
void TransferLocalFailuresTest::diskThatTakesNoMoreBytes() {
    QFETCH(int, room);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, fetched);
    const std::map<QString, std::string> files{{QStringLiteral("f1.bin"), BinaryBytes(20000, 1)},
                                               {QStringLiteral("f4.bin"), BinaryBytes(300000, 4)}};
    for (const auto& [name, bytes] : files)
        WriteFile(Server->Home() / name.toStdString(), bytes);
    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);

    TModalAnswerer answerer;
    SelectInPane(form->ListView2, {QStringLiteral("f1.bin"), QStringLiteral("f4.bin")}, {});
    {
        const TFileSizeLimit limit(static_cast<rlim_t>(room));
        QVERIFY(limit.Set);
        form->DownloadClick();
    }

    QCOMPARE(CommandEndMismatch(*form), QString());
    QStringList lines{
        failed.size() == 1
            ? QStringLiteral("No se ha podido transferir 1 archivo:")
            : QStringLiteral("No se han podido transferir %1 archivos:").arg(failed.size())};
    for (const QString& name : failed)
        lines << name + QStringLiteral(": ") +
                     Reason("escribir", (name + QStringLiteral(".part")).toStdString(), EFBIG);
    QCOMPARE(answerer.Boxes, QStringList{lines.join(u'\n')});
    QCOMPARE(PartialFiles(LocalRoot), QStringList());
    for (const QString& name : failed)
        QVERIFY2(!fs::exists(LocalRoot / name.toStdString()), qPrintable(name));
    for (const QString& name : fetched)
        QVERIFY2(ReadFile(LocalRoot / name.toStdString()) == files.at(name), qPrintable(name));
}

QTEST_MAIN(TransferLocalFailuresTest)
#include "TransferLocalFailuresTest.moc"
