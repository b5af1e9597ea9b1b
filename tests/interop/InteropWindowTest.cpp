// The window against each real server of scripts/servers, as a user works with it: connect
// with a stored profile, read the remote pane, download the server folder's tree and upload a
// local tree, every byte compared. One row per server; each row is its own CTest entry and works
// in a folder of its own on the server, so the rows run beside the engine's interop cells.

#include "settings/ProfileSecurity.h"
#include "tests/interop/InteropServers.h"
#include "tests/workspace/TransferTestSupport.h"
#include "workspace/sync/SyncForm.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QRadioButton>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>
#include <utime.h>

using namespace transfertest;
using vesk::test::TInteropServer;

namespace {

// The bytes of the tree the server holds for the download; the upload's tree is of other bytes.
struct TTreeFile {
    const char* Path;
    std::size_t Size;
};
constexpr TTreeFile ServerTree[] = {
    {"vacio", 0}, {"cien mil.bin", 100'000}, {"impar.bin", 123'457}, {"sub/final.bin", 4095}};
constexpr TTreeFile LocalTree[] = {
    {"vacio", 0}, {"cien mil.bin", 100'000}, {"sub/final.bin", 4095}, {"sub/hondo/x", 1}};

// A step that waits longer than this hangs: the watchdog ends it as "Desconectar" would.
constexpr int StepBoundMs = 120'000;

// Written as the server's own sessions would have: owned by the user the served folder belongs
// to.
void OwnAsServer(const TInteropServer& server, const fs::path& top) {
    struct stat owner {};
    if (::stat(server.Root.c_str(), &owner) != 0)
        qFatal("cannot read the owner of %s", server.Root.c_str());
    const auto own = [&](const fs::path& path) {
        if (::lchown(path.c_str(), owner.st_uid, owner.st_gid) != 0)
            qFatal("cannot give %s to the server's user (the interop tests run as root)",
                   path.c_str());
    };
    own(top);
    for (const auto& entry : fs::recursive_directory_iterator(top))
        own(entry.path());
}

void WriteTree(const fs::path& top, const TTreeFile (&files)[4], unsigned seed) {
    for (const TTreeFile& file : files)
        WriteFile(top / file.Path, BinaryBytes(file.Size, seed++));
}

// SHA-256 of the certificate's DER form, as the profile stores a trusted one.
std::string Fingerprint(const fs::path& pem) {
    QFile file(QString::fromStdString(pem.string()));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", pem.c_str());
    const QByteArray text = file.readAll();
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    const qsizetype from = text.indexOf(begin) + begin.size();
    const qsizetype to = text.indexOf("-----END CERTIFICATE-----");
    const QByteArray der = QByteArray::fromBase64(text.mid(from, to - from));
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256)
        .toHex(':')
        .toUpper()
        .toStdString();
}

// The profile "Interop" as the connect dialog stores it, the last one used: the server, the
// test's folder on both sides, passive mode, two sessions per command (the program's default),
// TLS as the server asks with its certificate already trusted.
void SeedProfile(const TInteropServer& server, const std::string& remoteFolder,
                 const fs::path& localFolder) {
    const std::string key = "\\Software\\VESK Software\\VESK-FTP\\Profiles\\Interop";
    TSettingsStore store;
    store.OpenKey(key, true);
    store.WriteString("Host", server.Host);
    store.WriteBool("Anonimo", false);
    store.WriteString("UserID", server.User);
    store.WritePassword("Password", server.Password);
    store.WriteString("Port", std::to_string(server.Port));
    store.WriteString("DirLocal", localFolder.string());
    store.WriteString("DirRemote", remoteFolder);
    store.WriteBool("Proxy", false);
    store.WriteBool("Pasivo", true);
    store.WriteInteger("Conexiones", 2);
    store.WriteInteger("Cifrado", server.Security == "explicit"   ? ProfileSecurity::ExplicitTls
                                  : server.Security == "implicit" ? ProfileSecurity::ImplicitTls
                                                                  : ProfileSecurity::Plain);
    store.CloseKey();
    if (server.Security != "plain" &&
        !ProfileSecurity::StoreHuella("Interop", Fingerprint(server.CaFile)))
        qFatal("the profile took no fingerprint");
    store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Conection", true);
    store.WriteString("Profile", "Interop");
    store.CloseKey();
}

// Caption -> size column ("<dir>" for a folder) of every row of a pane.
std::map<QString, QString> Rows(const TListView& pane) {
    std::map<QString, QString> rows;
    for (int row = 0; row < pane.Count(); ++row)
        rows[pane.Caption(row)] =
            pane.ImageIndex(row) == 0 ? QStringLiteral("<dir>") : pane.SubItem(row, 0);
    return rows;
}

void SelectRows(TListView& pane, const QStringList& captions) {
    for (int row = 0; row < pane.Count(); ++row)
        pane.SetSelected(row, captions.contains(pane.Caption(row)));
}

// Empty when both trees hold the same names and bytes; else the first difference.
QString TreeMismatch(const std::map<std::string, std::string>& got,
                     const std::map<std::string, std::string>& expected) {
    for (const auto& [name, bytes] : expected) {
        const auto found = got.find(name);
        if (found == got.end())
            return QStringLiteral("missing: ") + QString::fromStdString(name);
        if (found->second == bytes)
            continue;
        const auto differ =
            std::mismatch(bytes.begin(), bytes.end(), found->second.begin(), found->second.end());
        return QStringLiteral("%1: %2 bytes where %3 were expected, the first difference at %4")
            .arg(QString::fromStdString(name))
            .arg(found->second.size())
            .arg(bytes.size())
            .arg(differ.first - bytes.begin());
    }
    for (const auto& [name, bytes] : got)
        if (!expected.contains(name))
            return QStringLiteral("not expected: ") + QString::fromStdString(name);
    return {};
}

// Ends a window command that hangs, as the user's "Desconectar" would, and remembers which.
class TStepWatchdog {
public:
    explicit TStepWatchdog(TFormMain& form) {
        Timer.setSingleShot(true);
        QObject::connect(&Timer, &QTimer::timeout, [this, &form] {
            Fired = Step;
            form.DesconectarClick();
        });
    }
    // Runs the step, then says what hung, or nothing.
    QString Run(const QString& step, const std::function<void()>& run) {
        Step = step;
        Timer.start(StepBoundMs);
        run();
        Timer.stop();
        return Fired.isEmpty() ? QString() : Fired + QStringLiteral(" hung and was ended");
    }

private:
    QTimer Timer;
    QString Step;
    QString Fired;
};

} // namespace

class InteropWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void treeBothWays_data();
    void treeBothWays();
    void syncBothWays_data() { treeBothWays_data(); }
    void syncBothWays();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    QString StartFolder;
    fs::path Remote;
    std::unique_ptr<TFormMain> Form;
};

void InteropWindowTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
}

void InteropWindowTest::cleanup() {
    // The window's log is what tells a server quirk from a window fault.
    if (QTest::currentTestFailed() && Form)
        qWarning().noquote() << "the window's log:\n" << LogText(*Form);
    Form.reset();
    QDir::setCurrent(StartFolder);
    // A failed row leaves its server folder for a look; the next run replaces it.
    if (!QTest::currentTestFailed() && !Remote.empty())
        fs::remove_all(Remote);
    Remote.clear();
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

void InteropWindowTest::treeBothWays_data() {
    QTest::addColumn<QString>("variant");
    // The tags are the last parts of the CTest names (CMakeLists.txt).
    QTest::newRow("vsftpd_plain") << "vsftpd-plain-ipv4";
    QTest::newRow("vsftpd_explicit") << "vsftpd-explicit-ipv4";
    QTest::newRow("proftpd_plain") << "proftpd-plain-ipv4";
    QTest::newRow("proftpd_explicit") << "proftpd-explicit-ipv4";
    QTest::newRow("pureftpd_plain") << "pure-ftpd-plain-ipv4";
    QTest::newRow("pureftpd_explicit") << "pure-ftpd-explicit-ipv4";
    QTest::newRow("pyftpdlib_plain") << "pyftpdlib-plain-ipv4";
    QTest::newRow("pyftpdlib_explicit") << "pyftpdlib-explicit-ipv4";
}

void InteropWindowTest::treeBothWays() {
    QFETCH(QString, variant);
    const TInteropServer& server = vesk::test::InteropServer(variant.toStdString());
    const std::string remoteName = std::string("InteropWindow.") + QTest::currentDataTag();
    Remote = server.Root / remoteName;
    fs::remove_all(Remote);
    WriteTree(Remote, ServerTree, 1);
    OwnAsServer(server, Remote);
    const std::map<std::string, std::string> served = Tree(Remote);
    const fs::path local = Local->path().toStdString();
    WriteTree(local / "subida", LocalTree, 11);
    fs::create_directory(local / "bajada");
    const std::map<std::string, std::string> toUpload = Tree(local / "subida");
    SeedProfile(server, remoteName, local);

    Form = std::make_unique<TFormMain>();
    TFormMain* const form = Form.get();
    form->FormCreate();
    TModalAnswerer answerer;
    TStepWatchdog watchdog(*form);
    QCOMPARE(watchdog.Run("connect", [&] { form->Conectar1->trigger(); }), QString());
    QVERIFY2(form->Connected, qPrintable(answerer.Boxes.join('\n')));
    // A TLS row that fell back to plain FTP would prove nothing about TLS.
    const QStringList texts = LogTexts(*form);
    const qsizetype auth = texts.indexOf(QStringLiteral("AUTH TLS"));
    const bool tlsLogin = auth >= 0 && auth + 1 < texts.size() && texts[auth + 1].startsWith("234");
    const bool tlsData =
        !texts.filter(QRegularExpression(QStringLiteral("^TLS data connection: "))).isEmpty();
    QCOMPARE(tlsLogin, server.Security == "explicit");
    QCOMPARE(tlsData, server.Security == "explicit");

    // What the remote pane shows of the test's folder: names, folders, exact sizes.
    const std::map<QString, QString> listed{
        {"vacio", "0"}, {"cien mil.bin", "100000"}, {"impar.bin", "123457"}, {"sub", "<dir>"}};
    QCOMPARE(Rows(*form->ListView2), listed);

    // Everything shown, downloaded into the empty "bajada".
    form->ChangeLocalDir(QString::fromStdString((local / "bajada").string()));
    SelectRows(*form->ListView2, {"vacio", "cien mil.bin", "impar.bin", "sub"});
    QCOMPARE(watchdog.Run("download", [&] { form->DownloadClick(); }), QString());
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(TreeMismatch(Tree(local / "bajada"), served), QString());

    // The folder "subida" uploaded from the local pane as it lists it.
    form->ChangeLocalDir(QString::fromStdString(local.string()));
    SelectRows(*form->ListView1, {"subida"});
    QCOMPARE(form->ListView1->SelCount(), 1);
    QCOMPARE(watchdog.Run("upload", [&] { form->UploadClick(); }), QString());
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(TreeMismatch(Tree(Remote / "subida"), toUpload), QString());
    QCOMPARE(Rows(*form->ListView2).count(QStringLiteral("subida")), std::size_t(1));

    QCOMPARE(answerer.Boxes, QStringList());
    QCOMPARE(answerer.Asked, QStringList());
    QCOMPARE(watchdog.Run("disconnect", [&] { form->DesconectarClick(); }), QString());
    QVERIFY(!form->Connected);
}

namespace {

void SetModified(const fs::path& path, std::time_t when) {
    const struct utimbuf times { when, when };
    if (::utime(path.c_str(), &times) != 0)
        qFatal("cannot date %s", path.c_str());
}

// Answers the plan with `choose`, then "Sincronizar", and the deletions' question with "Sí,
// borrar"; notes that the plan was seen.
void AnswerPlan(const std::function<void(TSyncForm&)>& choose, bool& seen) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=, &seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* plan = qobject_cast<TSyncForm*>(modal); plan && !seen) {
            seen = true;
            choose(*plan);
            QTimer::singleShot(0, *poll);
            plan->Run->click();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal);
            box && box->objectName() == QStringLiteral("SyncDeleteConfirm")) {
            box->findChild<QPushButton*>(QStringLiteral("Yes"))->click();
            *poll = nullptr;
            return;
        }
        if (clock->elapsed() < StepBoundMs && (!seen || modal))
            QTimer::singleShot(10, *poll);
        else
            *poll = nullptr;
    };
    QTimer::singleShot(0, *poll);
}

} // namespace

// "Sincronizar" from the window: up with the extras deleted, then down with a file the server
// got meanwhile; both trees compared byte for byte after each.
void InteropWindowTest::syncBothWays() {
    QFETCH(QString, variant);
    const TInteropServer& server = vesk::test::InteropServer(variant.toStdString());
    const std::string remoteName = std::string("InteropWindowSync.") + QTest::currentDataTag();
    Remote = server.Root / remoteName;
    fs::remove_all(Remote);
    const fs::path local = fs::path(Local->path().toStdString()) / "sync";
    const std::time_t old = std::time(nullptr) - 7200;
    WriteFile(Remote / "igual.bin", BinaryBytes(5000, 1));
    WriteFile(local / "igual.bin", BinaryBytes(5000, 1));
    SetModified(Remote / "igual.bin", old);
    SetModified(local / "igual.bin", old);
    WriteFile(Remote / "remoto.bin", BinaryBytes(300, 2));
    WriteFile(Remote / "sub" / "viejo.bin", BinaryBytes(100, 3));
    SetModified(Remote / "sub" / "viejo.bin", old);
    WriteFile(local / "sub" / "viejo.bin", BinaryBytes(70'000, 4));
    WriteFile(local / "local.bin", BinaryBytes(12'345, 5));
    WriteFile(local / "nueva" / "honda" / "x", "x");
    OwnAsServer(server, Remote);
    SeedProfile(server, remoteName, local);

    Form = std::make_unique<TFormMain>();
    TFormMain* const form = Form.get();
    form->FormCreate();
    TStepWatchdog watchdog(*form);
    {
        TModalAnswerer answerer;
        QCOMPARE(watchdog.Run("connect", [&] { form->Conectar1->trigger(); }), QString());
    }
    QVERIFY(form->Connected);
    QCOMPARE(QDir::currentPath().toStdString(), local.string());

    bool seen = false;
    AnswerPlan([](TSyncForm& plan) { plan.DeleteExtras->setChecked(true); }, seen);
    QCOMPARE(watchdog.Run("sync up", [&] { form->Sincronizar->trigger(); }), QString());
    QVERIFY(seen);
    QCOMPARE(CommandEndMismatch(*form), QString());
    const auto without = [](std::map<std::string, std::string> tree) {
        std::erase_if(tree,
                      [](const auto& entry) { return entry.first.starts_with(".vesk-sync"); });
        return tree;
    };
    QCOMPARE(TreeMismatch(without(Tree(Remote)), without(Tree(local))), QString());

    WriteFile(Remote / "sub" / "bajar.bin", BinaryBytes(2'000, 6));
    OwnAsServer(server, Remote);
    seen = false;
    AnswerPlan([](TSyncForm& plan) { plan.Down->setChecked(true); }, seen);
    QCOMPARE(watchdog.Run("sync down", [&] { form->Sincronizar->trigger(); }), QString());
    QVERIFY(seen);
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(TreeMismatch(without(Tree(local)), without(Tree(Remote))), QString());
    QCOMPARE(watchdog.Run("disconnect", [&] { form->DesconectarClick(); }), QString());
}

QTEST_MAIN(InteropWindowTest)
#include "InteropWindowTest.moc"
