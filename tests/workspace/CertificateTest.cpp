// "Certificado del servidor" as the user meets it: the facts of a certificate that failed the
// check, the three answers, and the window's handler of the engine's certificate event, which
// keeps "Confiar siempre" in the profile the connection was opened from.

#include "settings/Conectar.h"
#include "settings/ProfileSecurity.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/CertificateDialog.h"
#include "workspace/window/FTPMain.h"
#include "workspace/window/WindowInput.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Tests how the window and its certificate dialog handle a server certificate that failed the
// check. The dialog is first fed made-up facts, then the window connects to a refusing port, a
// scripted FTP server and a real TLS server on the loopback. The window tests seed a profile in
// the test settings, trigger Conectar1 and look at the security choice and fingerprint that reach
// NMFTP1, at the log and at what was stored. The dialogs are modal and block the call that opens
// them, so an answering helper has to be in place before that call. The metatypes let both enums
// travel through QTest data columns.
Q_DECLARE_METATYPE(TCertificateProblem)
Q_DECLARE_METATYPE(TCertificateTrust)

using vesk::test::TRefusingPort;
namespace {

// A profile is the subkey of this path that bears the profile's name; the helpers below join the
// two with a backslash.
const std::string ProfilesKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles";
// Its Profile value names the connection to open. SeedProfile sets it so that TConnectAnswers can
// press "Conectar" without picking a profile first.
const std::string ConectionKey = "\\Software\\VESK Software\\VESK-FTP\\Conection";
// Thirty-two bytes as upper-case hex pairs with colons, the way openssl prints a SHA-256
// fingerprint and the way the tests expect it in the dialog and in the profile.
const char* const FirstFingerprint = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:"
                                     "3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";
// The bytes of the first fingerprint in reverse order: same length and form, but different from
// the very first digit.
const char* const SecondFingerprint = "F9:E8:D7:C6:B5:A4:93:82:71:60:5F:4E:3D:2C:1B:0A:F9:E8:D7:"
                                      "C6:B5:A4:93:82:71:60:5F:4E:3D:2C:1B:0A";

// Subject and issuer are equal, as in any self-signed certificate. Changed keeps its default; a
// test that wants the warning sets it on the returned copy, and the expected texts of the expired
// and not yet valid rows quote the two dates given here.
TCertificateInfo SelfSigned(const char* fingerprint = FirstFingerprint) {
    TCertificateInfo info;
    info.Subject = "CN=127.0.0.1, O=Prueba";
    info.Issuer = "CN=127.0.0.1, O=Prueba";
    info.NotBefore = "2026-12-15 22:57:47 UTC";
    info.NotAfter = "2036-12-13 22:57:47 UTC";
    info.Fingerprint = fingerprint;
    info.Problem = TCertificateProblem::UnknownIssuer;
    info.Detail = "self-signed certificate";
    return info;
}

// Writes a complete profile and makes it the current one. No Huella is written, so a newly seeded
// profile starts without a trusted certificate. A QVERIFY that fails in here leaves only this
// helper: the test is marked as failed, but its caller runs on.
void SeedProfile(const QString& name, int port, int cifrado) {
    TSettingsStore store;
    QVERIFY(store.OpenKey(ProfilesKey + "\\" + name.toStdString(), true));
    store.WriteString("Host", "127.0.0.1");
    store.WriteBool("Anonimo", false);
    // The user and password have to match those TTlsServer is started with, or the login after the
    // handshake fails.
    store.WriteString("UserID", "ana");
    store.WritePassword("Password", "clave-secreta");
    store.WriteString("Port", std::to_string(port));
    store.WriteString("DirLocal", "");
    store.WriteString("DirRemote", "");
    store.WriteBool("Proxy", false);
    store.WriteString("ProxyHost", "");
    store.WriteString("ProxyPort", "");
    // An integer, while the port is kept as text. The tests use 0 for no encryption, 1 for
    // explicit and 2 for implicit TLS, and 7 as a choice that cannot be read.
    store.WriteInteger("Cifrado", cifrado);
    store.CloseKey();
    QVERIFY(store.OpenKey(ConectionKey, true));
    store.WriteString("Profile", name.toStdString());
    store.CloseKey();
}

// Changes the port of an existing profile and nothing else. The stored Huella survives, which is
// how a test puts a different server behind a certificate that is already trusted.
void SetProfilePort(const QString& name, int port) {
    TSettingsStore store;
    QVERIFY(store.OpenKey(ProfilesKey + "\\" + name.toStdString(), false));
    store.WriteString("Port", std::to_string(port));
    store.CloseKey();
}

// Returns the stored fingerprint, or one of two markers, so that a failed comparison tells a
// missing profile from a profile without a fingerprint.
QString StoredHuella(const QString& name) {
    TSettingsStore store;
    if (!store.OpenKey(ProfilesKey + "\\" + name.toStdString(), false))
        return QStringLiteral("<no profile>");
    // The value is looked up by name before it is read, so that a missing Huella is not mistaken
    // for an empty one.
    std::vector<std::string> names;
    store.GetValueNames(names);
    if (std::find(names.begin(), names.end(), "Huella") == names.end())
        return QStringLiteral("<none>");
    return QString::fromStdString(store.ReadString("Huella"));
}

// What the open certificate dialog showed, noted before it is answered.
struct TShown {
    // Stays false when no certificate dialog came up, which tells "not shown" apart from "shown
    // with empty fields".
    bool Seen = false;
    bool Enabled = false;
    bool ChangedWarning = false;
    QString Motivo;
    QString Huella;
};

// Answers the next certificate dialog with the button of that object name, noting what it
// showed.
void AnswerCertificate(const QString& button, TShown& shown) {
    // The button name is copied, but shown is captured by reference: it must live until the dialog
    // has been answered.
    AnswerModal([button, &shown](QWidget* modal) {
        auto* dialog = qobject_cast<TCertificateForm*>(modal);
        if (!dialog) {
            // Some other modal window came up: it is closed so that the blocked caller can go on,
            // and Seen stays false for the test to notice.
            modal->close();
            return;
        }
        shown.Seen = true;
        shown.Enabled = dialog->isEnabled() && dialog->ConfiarSiempre->isEnabled();
        // Asks whether the label would show inside the dialog, whatever the state of the dialog
        // itself on the screen.
        shown.ChangedWarning = dialog->Cambiado->isVisibleTo(dialog);
        shown.Motivo = dialog->Motivo->text();
        shown.Huella = dialog->Huella->text();
        // The click comes last because it ends the dialog; everything worth noting has to be read
        // before it. The button is found by object name, so the name has to be one of the dialog's
        // own.
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    });
}

// Answers the connect dialog with "Conectar", a certificate dialog with CertificateButton and
// every message box with "OK", noting what the boxes and certificate dialogs showed.
class TConnectAnswers : public QObject {
public:
    TConnectAnswers() {
        // The timer keeps firing inside the event loop of a modal dialog, so Poll can answer while
        // trigger() is still blocked. A lambda serves as the slot, so the class does without
        // Q_OBJECT.
        connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        // One tick every 5 ms: the limit of 24000 ticks in Poll makes 24000 x 5 ms = 120 s.
        // Polling starts with construction, so the object has to exist before the action is
        // triggered.
        Timer.start(5);
    }
    QStringList Boxes;
    // Refusing is the default, so a certificate dialog that a test did not expect cannot let the
    // connection through.
    QString CertificateButton = QStringLiteral("Cancelar");
    QList<TShown> Certificates;

private:
    void Poll() {
        if (++Ticks > 24000) // two minutes: a stuck test still ends
            Timer.stop();
        QWidget* modal = QApplication::activeModalWidget();
        // A modal that was already answered is skipped while it is closing; otherwise the next
        // tick would note and click it a second time.
        if (!modal || modal == Answered)
            return;
        Answered = modal;
        if (auto* dialog = qobject_cast<TConnectForm*>(modal))
            QTest::mouseClick(dialog->Ok, Qt::LeftButton);
        else if (auto* certificate = qobject_cast<TCertificateForm*>(modal)) {
            // Filled by position, so the values must keep the order of TShown's members: Seen,
            // Enabled, ChangedWarning, Motivo, Huella.
            Certificates.append({true, certificate->isEnabled(),
                                 certificate->Cambiado->isVisibleTo(certificate),
                                 certificate->Motivo->text(), certificate->Huella->text()});
            QTest::mouseClick(certificate->findChild<QPushButton*>(CertificateButton),
                              Qt::LeftButton);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The text is taken before the click, which ends the box. The box is expected to have
            // an OK button.
            Boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    }
    // A QPointer turns null when its widget is destroyed, so a later dialog that happens to get
    // the same address still counts as new.
    QPointer<QWidget> Answered;
    QTimer Timer;
    int Ticks = 0;
};

// A self-signed certificate for 127.0.0.1 and the pyftpdlib server of the tests and the demo,
// demanding explicit TLS with it, on a free loopback port.
class TTlsServer {
public:
    // Makes the certificate, notes its fingerprint, starts the server and returns once the port is
    // known. A constructor has no result to report a failure with, so qFatal ends the whole test
    // program instead.
    explicit TTlsServer(const QString& folder) : Folder(folder) {
        QDir().mkpath(Folder + QStringLiteral("/home"));
        const QString pem = Folder + QStringLiteral("/server.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       Folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                       Folder + QStringLiteral("/cert.pem")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            qFatal("openssl could not make a certificate: %s",
                   openssl.readAllStandardError().constData());
        QFile both(pem);
        both.open(QIODevice::WriteOnly);
        // The server takes a single file through --tls-cert, so certificate and key are joined in
        // it.
        both.write(ReadFile(Folder + QStringLiteral("/cert.pem")) +
                   ReadFile(Folder + QStringLiteral("/key.pem")));
        both.close();
        // The fingerprint comes from openssl and not from the engine, which gives the tests an
        // independent value to compare with.
        Fingerprint = ReadFingerprint(Folder + QStringLiteral("/cert.pem"));

        // With --port 0 the system picks a free port and the server reports it in this file; the
        // appearance of the file is the sign that it is up.
        const QString portFile = Folder + QStringLiteral("/port");
        Server.setStandardOutputFile(Folder + QStringLiteral("/server.log"));
        // Both streams share one log. Appending keeps the opening of the second from emptying the
        // file for the first.
        Server.setStandardErrorFile(Folder + QStringLiteral("/server.log"), QIODevice::Append);
        // -I runs Python isolated, so PYTHON variables and user packages of the machine do not
        // affect the server.
        Server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-I"), QStringLiteral(VESK_FTPD_SCRIPT),
                      QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--root"),
                      Folder + QStringLiteral("/home"), QStringLiteral("--user"),
                      QStringLiteral("ana"), QStringLiteral("--password"),
                      QStringLiteral("clave-secreta"), QStringLiteral("--port-file"), portFile,
                      QStringLiteral("--tls-cert"), pem});
        QElapsedTimer clock;
        clock.start();
        // Ends at the port file, after 60 s, or as soon as the server has exited.
        // waitForFinished(20) is both the pause between two looks and what lets QProcess notice an
        // exit.
        while (!QFile::exists(portFile) && clock.elapsed() < 60000 &&
               Server.state() != QProcess::NotRunning)
            Server.waitForFinished(20);
        if (!QFile::exists(portFile))
            qFatal("the TLS test server did not start within 60 s");
        Port = ReadFile(portFile).trimmed().toInt();
    }
    ~TTlsServer() {
        // The wait after the kill lets the process end before QProcess is destroyed and before the
        // temporary folder around it is removed.
        Server.kill();
        Server.waitForFinished(10000);
    }
    TTlsServer(const TTlsServer&) = delete;
    TTlsServer& operator=(const TTlsServer&) = delete;

    int Port = 0;
    QString Fingerprint; // as openssl prints it

private:
    // An unreadable file gives an empty array, the same as an empty file.
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // openssl prints a label, an equals sign and the digits. Taking all after the first '=' and
    // trimming the line end turns "sha256 Fingerprint=0A:1B\n" into "0A:1B".
    static QString ReadFingerprint(const QString& cert) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("x509"), QStringLiteral("-in"), cert,
                       QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                       QStringLiteral("-sha256")});
        openssl.waitForFinished(30000);
        return QString::fromLatin1(openssl.readAllStandardOutput())
            .section(QLatin1Char('='), 1)
            .trimmed();
    }

    QString Folder;
    QProcess Server;
};

} // namespace

class CertificateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dialogShowsTheFacts_data();
    void dialogShowsTheFacts();
    void answers_data();
    void answers();
    void confiarSiempreIsKeptAndAChangeIsWarned();
    void securityComesFromTheProfile_data();
    void securityComesFromTheProfile();
    void tlsServerAskedOnceThenTrusted();
    void profilePinDifferingInItsLastDigitIsAskedAbout();
    void tlsRefusedBeforeTheLoginShowsTheBox_data();
    void tlsRefusedBeforeTheLoginShowsTheBox();

private:
    // Made anew by init for each test and each data row, so a fingerprint trusted in one row is
    // unknown in the next.
    std::unique_ptr<TTestSettings> Settings;
};

void CertificateTest::init() {
    Settings = std::make_unique<TTestSettings>();
    // Application data goes below the folder of the test settings instead of the user's own data
    // folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
}

void CertificateTest::cleanup() {
    qunsetenv("XDG_DATA_HOME");
    // Override cursors form a stack that belongs to the application and outlives a window. A test
    // that stopped halfway could leave some behind for the next one.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

void CertificateTest::dialogShowsTheFacts_data() {
    QTest::addColumn<TCertificateProblem>("problem");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<QString>("detalle"); // the library's words in Spanish, the original after

    QTest::newRow("self-signed")
        << TCertificateProblem::UnknownIssuer << "self-signed certificate" << false
        << "El certificado no lo firma ninguna autoridad de confianza; puede ser un "
           "certificado autofirmado."
        << "certificado autofirmado (self-signed certificate)";
    // The name in the message is the host handed to the dialog, not the one in the certificate's
    // subject.
    QTest::newRow("other name") << TCertificateProblem::NameMismatch << "" << false
                                << "El certificado no es válido para el nombre \"ftp.example\"."
                                << "";
    // The problem is given, not worked out from the clock: the date is simply NotAfter of
    // SelfSigned, so the row holds whatever today's date is.
    QTest::newRow("expired") << TCertificateProblem::Expired << "certificate has expired" << false
                             << "El certificado caducó el 2036-12-13 22:57:47 UTC."
                             << "el certificado ha caducado (certificate has expired)";
    QTest::newRow("not yet valid")
        << TCertificateProblem::NotYetValid << "" << false
        << "El certificado no es válido hasta el 2026-12-15 22:57:47 UTC."
        << "";
    QTest::newRow("other, with the library's words")
        << TCertificateProblem::Other << "unsupported certificate purpose" << false
        << "No se ha podido comprobar el certificado."
        << "certificado no válido para este uso (unsupported certificate purpose)";
    // Differs from the first row only in its capital S: the words are matched exactly, and
    // unmatched ones appear once, without a bracketed original.
    QTest::newRow("words without a translation stay as they came")
        << TCertificateProblem::Other << "Self-signed certificate" << false
        << "No se ha podido comprobar el certificado."
        << "Self-signed certificate";
    QTest::newRow("changed since trusted")
        << TCertificateProblem::UnknownIssuer << "self-signed certificate" << true
        << "El certificado no lo firma ninguna autoridad de confianza; puede ser un "
           "certificado autofirmado."
        << "certificado autofirmado (self-signed certificate)";
}

void CertificateTest::dialogShowsTheFacts() {
    QFETCH(TCertificateProblem, problem);
    QFETCH(QString, detail);
    QFETCH(bool, changed);
    TCertificateInfo info = SelfSigned();
    info.Subject = "CN=<b>ftp.example</b>"; // the server's words, never markup
    info.Problem = problem;
    info.Detail = detail.toStdString();
    info.Changed = changed;

    TCertificateForm dialog(info, QStringLiteral("ftp.example"), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificado del servidor"));
    QCOMPARE(dialog.Servidor->text(), QStringLiteral("ftp.example"));
    QCOMPARE(dialog.Sujeto->text(), QStringLiteral("CN=<b>ftp.example</b>"));
    QCOMPARE(dialog.Sujeto->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.Emisor->text(), QStringLiteral("CN=127.0.0.1, O=Prueba"));
    QCOMPARE(dialog.ValidoDesde->text(), QStringLiteral("2026-12-15 22:57:47 UTC"));
    QCOMPARE(dialog.ValidoHasta->text(), QStringLiteral("2036-12-13 22:57:47 UTC"));
    QCOMPARE(dialog.Huella->text(), QString::fromLatin1(FirstFingerprint));
    QTEST(dialog.Motivo->text(), "motivo");
    // isVisible() is true only for a widget really on the screen, so this check and the one on
    // Cambiado depend on the wait for exposure above.
    QCOMPARE(dialog.Detalle->isVisible(), !detail.isEmpty());
    QTEST(dialog.Detalle->text(), "detalle");
    QVERIFY(dialog.Detalle->font().pointSizeF() < dialog.Motivo->font().pointSizeF());
    QCOMPARE(dialog.Cambiado->isVisible(), changed);
    QVERIFY(dialog.Cambiado->text().contains(QStringLiteral("ha cambiado")));
    QCOMPARE(dialog.ConfiarSiempre->text(), QStringLiteral("Confiar siempre"));
    QCOMPARE(dialog.SoloEstaVez->text(), QStringLiteral("Solo esta vez"));
    QCOMPARE(dialog.Cancelar->text(), QStringLiteral("Cancelar"));
    // The default button is what Enter presses, so an unthinking Enter refuses the certificate.
    QVERIFY(dialog.Cancelar->isDefault());
    // Retried, because the focus may arrive a little after the window is exposed.
    QTRY_COMPARE(dialog.focusWidget(), dialog.Cancelar);
}

void CertificateTest::answers_data() {
    // Either the object name of a button to click or one of the words Esc, Enter and close, which
    // the test handles itself.
    QTest::addColumn<QString>("way");
    QTest::addColumn<TCertificateTrust>("answer");
    QTest::newRow("Confiar siempre") << "ConfiarSiempre" << TCertificateTrust::Always;
    QTest::newRow("Solo esta vez") << "SoloEstaVez" << TCertificateTrust::Once;
    QTest::newRow("Cancelar") << "Cancelar" << TCertificateTrust::Refuse;
    QTest::newRow("Esc") << "Esc" << TCertificateTrust::Refuse;
    QTest::newRow("Enter: the default") << "Enter" << TCertificateTrust::Refuse;
    QTest::newRow("close box") << "close" << TCertificateTrust::Refuse;
}

void CertificateTest::answers() {
    QFETCH(QString, way);
    bool answered = false;
    AnswerModal([way, &answered](QWidget* modal) {
        answered = true;
        if (way == QStringLiteral("Esc"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else if (way == QStringLiteral("Enter"))
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal,
                            Qt::Key_Return);
        else if (way == QStringLiteral("close"))
            modal->close();
        else
            QTest::mouseClick(modal->findChild<QPushButton*>(way), Qt::LeftButton);
    });
    // Blocks until the handler set up above has answered, so answered and way are still alive when
    // it runs.
    const TCertificateTrust answer =
        AskCertificateTrust(nullptr, SelfSigned(), QStringLiteral("127.0.0.1"));
    // Without this the rows that expect Refuse could pass though no dialog was ever shown.
    QVERIFY2(answered, "the certificate dialog was not shown");
    QTEST(answer, "answer");
}

// The handler as the engine calls it during a connection's handshake, with the window's
// contents disabled as a running command leaves them.
void CertificateTest::confiarSiempreIsKeptAndAChangeIsWarned() {
    // A port where connecting fails at once: the profile's settings reach the engine, but no
    // server is needed.
    TRefusingPort nothing;
    SeedProfile(QStringLiteral("Seguro"), nothing.Port(), ProfileSecurity::ExplicitTls);
    TFormMain form;
    form.FormCreate();
    {
        TConnectAnswers answers;
        form.Conectar1->trigger(); // refused: only the profile's choices are put in place
    }
    QCOMPARE(form.NMFTP1.Security, TFtpSecurity::Explicit);
    // The new profile holds no Huella, so the engine has nothing to trust yet.
    QCOMPARE(form.NMFTP1.TrustedFingerprint, std::string());
    QVERIFY(form.NMFTP1.OnCertificateCheck);

    TShown first;
    AnswerCertificate(QStringLiteral("ConfiarSiempre"), first);
    // Given in lower case and without colons, yet expected in the profile as FirstFingerprint:
    // "0a1b2c" has to come out as "0A:1B:2C".
    TCertificateInfo info =
        SelfSigned("0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9");
    {
        TWindowInputOff inputOff(form);
        QCOMPARE(form.NMFTP1.OnCertificateCheck(info), TCertificateTrust::Always);
    }
    QVERIFY2(first.Seen, "the certificate dialog was not shown");
    QVERIFY2(first.Enabled, "the dialog took no input while the window's contents were off");
    QVERIFY(!first.ChangedWarning);
    QCOMPARE(StoredHuella(QStringLiteral("Seguro")), QString::fromLatin1(FirstFingerprint));

    // The next connection trusts it without asking (the engine compares), and a different
    // certificate comes with the warning; neither "Solo esta vez" nor "Cancelar" drops the
    // stored one.
    {
        TConnectAnswers answers;
        form.Conectar1->trigger();
    }
    QCOMPARE(form.NMFTP1.TrustedFingerprint, std::string(FirstFingerprint));
    for (const char* button : {"SoloEstaVez", "Cancelar"}) {
        TCertificateInfo changed = SelfSigned(SecondFingerprint);
        // Set by hand, since the handler is called directly here and no engine has compared the
        // fingerprints.
        changed.Changed = true;
        TShown second;
        AnswerCertificate(QString::fromLatin1(button), second);
        const TCertificateTrust answer = form.NMFTP1.OnCertificateCheck(changed);
        QCOMPARE(answer, QLatin1String(button) == QLatin1String("Cancelar")
                             ? TCertificateTrust::Refuse
                             : TCertificateTrust::Once);
        QVERIFY2(second.ChangedWarning, button);
        QCOMPARE(second.Huella, QString::fromLatin1(SecondFingerprint));
        QCOMPARE(StoredHuella(QStringLiteral("Seguro")), QString::fromLatin1(FirstFingerprint));
    }
}

void CertificateTest::securityComesFromTheProfile_data() {
    QTest::addColumn<int>("cifrado");
    // Kept as an int because TFtpSecurity, unlike the two certificate enums, is not declared as a
    // metatype here.
    QTest::addColumn<int>("security");
    QTest::addColumn<QStringList>("boxes");
    // %PORT% stands in for the port, which is known only once the test runs; the test puts the
    // number in before comparing.
    const QString refused =
        QStringLiteral("No se ha podido establecer la conexión con 127.0.0.1: ningún servidor "
                       "atiende en el puerto %PORT% (conexión rechazada).");
    QTest::newRow("Sin cifrar") << 0 << int(TFtpSecurity::None) << QStringList{refused};
    QTest::newRow("TLS explícito") << 1 << int(TFtpSecurity::Explicit) << QStringList{refused};
    QTest::newRow("TLS implícito") << 2 << int(TFtpSecurity::Implicit) << QStringList{refused};
    // Never plain FTP for a choice that could not be read: that could send the password in
    // clear text.
    QTest::newRow("unknown choice: TLS")
        << 7 << int(TFtpSecurity::Explicit)
        << QStringList{QStringLiteral("Invalid data type for 'Cifrado'"), refused};
}

// Each connection takes the choice of its own profile, not what an earlier one left behind.
void CertificateTest::securityComesFromTheProfile() {
    QFETCH(int, cifrado);
    TRefusingPort nothing;
    TFormMain form;
    form.FormCreate();
    // Leftovers of an imagined earlier connection. The profile has no Huella, so the fingerprint
    // has to be cleared and not merely left alone.
    form.NMFTP1.Security = TFtpSecurity::Implicit;
    form.NMFTP1.TrustedFingerprint = SecondFingerprint;
    // Written after FormCreate, so the window has to read the profile when it connects.
    SeedProfile(QStringLiteral("Perfil"), nothing.Port(), cifrado);
    TConnectAnswers answers;
    form.Conectar1->trigger();
    QTEST(int(form.NMFTP1.Security), "security");
    QCOMPARE(form.NMFTP1.TrustedFingerprint, std::string());
    QFETCH(QStringList, boxes);
    // The port tried: the profile's, or the one the engine had where the profile could not be
    // read.
    for (QString& box : boxes)
        box.replace(QStringLiteral("%PORT%"), QString::number(form.NMFTP1.Port));
    QCOMPARE(answers.Boxes, boxes);
}

// Against a real server demanding explicit TLS with a self-signed certificate: asked once, then
// trusted from the profile; another certificate on the same host is warned about, and refused,
// nothing of the login goes out.
void CertificateTest::tlsServerAskedOnceThenTrusted() {
    // Declared before the servers and so destroyed after them: the folder goes only once they have
    // stopped.
    QTemporaryDir dir;
    TTlsServer server(dir.filePath(QStringLiteral("first")));
    SeedProfile(QStringLiteral("Seguro"), server.Port, ProfileSecurity::ExplicitTls);
    TFormMain form;
    form.FormCreate();
    {
        TConnectAnswers answers;
        answers.CertificateButton = QStringLiteral("ConfiarSiempre");
        form.Conectar1->trigger();
        QCOMPARE(answers.Boxes, QStringList());
        QCOMPARE(answers.Certificates.size(), 1);
        QVERIFY(answers.Certificates[0].Enabled);
        QVERIFY(!answers.Certificates[0].ChangedWarning);
        QCOMPARE(answers.Certificates[0].Huella, server.Fingerprint);
    }
    QVERIFY2(form.Connected, qPrintable(LogText(form)));
    QCOMPARE(StoredHuella(QStringLiteral("Seguro")), server.Fingerprint);
    // Shows that the log does record the login; only then does the missing USER further down prove
    // anything.
    QVERIFY(LogText(form).contains(QStringLiteral("USER ana")));
    QVERIFY2(!LogText(form).contains(QStringLiteral("clave-secreta")),
             "the password is in the log");
    form.Desconectar->trigger();
    // The session ends some time after the action returns, so this waits for it.
    QTRY_VERIFY2(!form.Connected, "the session did not end");

    {
        // Left at "Cancelar": if the dialog did come up again, the connection would be refused and
        // the checks below would fail.
        TConnectAnswers answers;
        form.Conectar1->trigger();
        QCOMPARE(answers.Boxes, QStringList());
        QCOMPARE(answers.Certificates.size(), 0);
    }
    QVERIFY2(form.Connected, qPrintable(LogText(form)));
    form.Desconectar->trigger();
    QTRY_VERIFY2(!form.Connected, "the session did not end");

    // A folder of its own means a new key and certificate, hence another fingerprint for the same
    // host.
    TTlsServer other(dir.filePath(QStringLiteral("second")));
    SetProfilePort(QStringLiteral("Seguro"), other.Port);
    // The log keeps growing over the window's life and already holds the USER of the earlier
    // logins, so only what comes after this point is searched.
    const qsizetype logBefore = LogText(form).size();
    {
        TConnectAnswers answers;
        answers.CertificateButton = QStringLiteral("Cancelar");
        form.Conectar1->trigger();
        QCOMPARE(answers.Certificates.size(), 1);
        QVERIFY(answers.Certificates[0].ChangedWarning);
        QCOMPARE(answers.Certificates[0].Huella, other.Fingerprint);
        // The user's own "Cancelar" needs no message, unlike a refusal by the server, which shows
        // a box.
        QCOMPARE(answers.Boxes, QStringList());
    }
    QVERIFY(!form.Connected);
    const QString log = LogText(form).mid(logBefore);
    QVERIFY2(!log.contains(QStringLiteral("USER")), qPrintable(log));
    QCOMPARE(StoredHuella(QStringLiteral("Seguro")), server.Fingerprint);
    QCOMPARE(form.StatusPanels[1]->text(), QStringLiteral("Desconectado"));
}

// A pin compared on less than all of it would take a certificate that differs only at its end.
void CertificateTest::profilePinDifferingInItsLastDigitIsAskedAbout() {
    QTemporaryDir dir;
    TTlsServer server(dir.filePath(QStringLiteral("server")));
    SeedProfile(QStringLiteral("Seguro"), server.Port, ProfileSecurity::ExplicitTls);
    std::string nearMiss = server.Fingerprint.toStdString();
    // Changes the last hex digit only, and always to a different one: a fingerprint ending in F9
    // becomes F0, one ending in A0 becomes A1.
    nearMiss.back() = nearMiss.back() == '0' ? '1' : '0';
    // Needs the profile to be there, so it follows SeedProfile.
    QVERIFY(ProfileSecurity::StoreHuella("Seguro", nearMiss));
    TFormMain form;
    form.FormCreate();
    {
        TConnectAnswers answers;
        answers.CertificateButton = QStringLiteral("Cancelar");
        form.Conectar1->trigger();
        QCOMPARE(answers.Certificates.size(), 1);
        // A stored fingerprint that does not match counts as a changed certificate, not as one
        // seen for the first time.
        QVERIFY(answers.Certificates[0].ChangedWarning);
        QCOMPARE(answers.Certificates[0].Huella, server.Fingerprint);
    }
    QVERIFY(!form.Connected);
    const QString log = LogText(form);
    QVERIFY2(!log.contains(QStringLiteral("USER")), qPrintable(log));
}

void CertificateTest::tlsRefusedBeforeTheLoginShowsTheBox_data() {
    // Picks the case of the switch in the test; the column after it is a text that both the box
    // and the log must contain.
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("logged");
    QTest::newRow("534") << 0 << QStringLiteral("534 TLS not available");
    QTest::newRow("closed after AUTH TLS")
        << 1 << QStringLiteral("El servidor ha cerrado la conexión");
    QTest::newRow("closed after 234")
        << 2 << QStringLiteral("Negociación TLS: el servidor ha cerrado la conexión");
    // The 2 s in this text come from the DataConnectTimeOut of 2000 ms that the test sets.
    QTest::newRow("silent after 234")
        << 3 << QStringLiteral("did not answer the TLS handshake within 2 s");
    QTest::newRow("clear reply after 234")
        << 4 << QStringLiteral("unexpected data before the TLS handshake");
}

// However the server turns TLS down before the login, the user gets the same box; the log
// says what happened, and nothing of the login went out.
void CertificateTest::tlsRefusedBeforeTheLoginShowsTheBox() {
    QFETCH(int, script);
    vesk::test::FakeFtpServer server;
    // Each script opens alike: the greeting, then AUTH TLS as the client's first command. A USER
    // sent in its place would break the script.
    server.Send("220 ready\r\n").Expect("AUTH TLS");
    switch (script) {
    case 0:
        server.Send("534 TLS not available\r\n").Expect("QUIT").Send("221 Bye\r\n");
        break;
    case 1:
        server.CloseControl();
        break;
    case 2:
        server.Send("234 go ahead\r\n").CloseControl();
        break;
    case 3:
        // Nothing follows the 234, so the engine's own time limit has to end the handshake.
        server.Send("234 go ahead\r\n").ExpectControlClose(false);
        break;
    default:
        // The 230 travels in clear text right behind the 234. Taken for a reply received under TLS
        // it would pass as a successful login, so the connection has to end instead.
        server.Send("234 go ahead\r\n230 injected-in-clear\r\n").ExpectControlClose();
        break;
    }
    server.Start();
    SeedProfile(QStringLiteral("Perfil"), server.Port(), ProfileSecurity::ExplicitTls);
    TFormMain form;
    form.FormCreate();
    // Set before the action is triggered, so that the silent server costs the test two seconds.
    form.NMFTP1.DataConnectTimeOut = 2000;
    TConnectAnswers answers;
    form.Conectar1->trigger();

    QFETCH(QString, logged);
    // Named as TLS refused, with what the server answered or how the handshake failed.
    QCOMPARE(answers.Boxes.size(), 1);
    const QString box = answers.Boxes.first();
    QVERIFY2(box.startsWith(
                 QStringLiteral("El servidor 127.0.0.1 ha rechazado la conexión cifrada (TLS).\n")),
             qPrintable(box));
    QVERIFY2(box.contains(logged), qPrintable(box));
    QVERIFY(!form.Connected);
    const QString log = LogText(form);
    QVERIFY2(log.contains(logged), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("USER")), qPrintable(log));
    // The script has to be finished before its failure text is read; a step still pending would
    // not show in it.
    QVERIFY(server.WaitDone());
    QCOMPARE(QString::fromStdString(server.Failure()), QString());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CertificateTest)
#include "CertificateTest.moc"
