// Connecting and disconnecting as the user does it: the connect command opens the real dialog,
// the engine talks to pyftpdlib or to the scripted server, and the window shows the outcome in
// its look, its log and its message boxes.

#include "settings/Conectar.h"
#include "settings/ProfileSecurity.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/PyFtpServer.h"
#include "tests/workspace/WindowTestSupport.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using vesk::test::FakeFtpServer;
using vesk::test::PyFtpServer;
using vesk::test::TRefusingPort;
using namespace std::chrono_literals;

namespace {

// SeedProfile writes under both keys: the profile's values in a subkey of the first, and in the
// second the name of the profile to open with.
const std::string ProfilesKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles";
const std::string ConectionKey = "\\Software\\VESK Software\\VESK-FTP\\Conection";

// The defaults describe a plain login that the test servers accept, so a test sets only the fields
// its case is about. Ports are text because some rows store one that is out of range.
struct TProfile {
    QString Host = QStringLiteral("127.0.0.1");
    QString Port = QStringLiteral("21");
    bool Anonimo = false;
    QString UserID = QString::fromLatin1(PyFtpServer::User);
    QString Password = QString::fromLatin1(PyFtpServer::Password);
    QString DirLocal;
    QString DirRemote;
    bool Proxy = false;
    QString ProxyHost;
    QString ProxyPort;
    bool Pasivo = false; // stored only when set, as in profiles saved before the choice existed
    int Cifrado = 0;     // stored only when TLS is asked for
    int Mantener = -1;   // stored only when 0 or more
};

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed before it
// and opened again after it. It lets TProfile travel through addColumn and QFETCH as a column of
// test data.
Q_DECLARE_METATYPE(TProfile)

namespace {

// Stores the profile "Prueba" as the last one used, so the dialog opens with it on screen.
void SeedProfile(const TProfile& p, const QString& email = QStringLiteral("ana@example.com")) {
    const auto text = [](const QString& value) { return value.toStdString(); };
    TSettingsStore store;
    // A failing QVERIFY returns from this helper only. The failure is recorded, but the calling
    // test carries on with a profile that was not stored.
    QVERIFY(store.OpenKey(ProfilesKey + "\\Prueba", true));
    store.WriteString("Host", text(p.Host));
    store.WriteBool("Anonimo", p.Anonimo);
    store.WriteString("UserID", text(p.UserID));
    store.WritePassword("Password", text(p.Password));
    store.WriteString("Port", text(p.Port));
    store.WriteString("DirLocal", text(p.DirLocal));
    store.WriteString("DirRemote", text(p.DirRemote));
    store.WriteBool("Proxy", p.Proxy);
    store.WriteString("ProxyHost", text(p.ProxyHost));
    store.WriteString("ProxyPort", text(p.ProxyPort));
    // Optional values are left out rather than written with their default, so the window also
    // meets profiles that lack them. Mantener tells 0 from absent: 0 is written, -1 is not.
    if (p.Pasivo)
        store.WriteBool("Pasivo", true);
    if (p.Mantener >= 0)
        store.WriteInteger("Mantener", p.Mantener);
    if (p.Cifrado != 0)
        store.WriteInteger("Cifrado", p.Cifrado);
    store.CloseKey();
    // This is what makes the dialog open with "Prueba": the Profile value holds the name of the
    // subkey written above. The e-mail address lives here too, apart from the profile, and serves
    // as the password of an anonymous login.
    QVERIFY(store.OpenKey(ConectionKey, true));
    store.WriteString("Profile", "Prueba");
    store.WriteString("E-Mail", text(email));
    store.CloseKey();
}

// A copy of what a message box showed, taken while it was open, because the box is closed before
// the test gets to look at it.
struct TBox {
    QString Name;
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    QString Status; // status panel 0 while the box was shown (when the answerer knows the form)
};

// Answers every modal widget the window opens while it lives: the connect dialog through
// `Dialog` (which must close it), each message box with its "OK" button, noting what it showed.
class TModalAnswerer : public QObject {
public:
    // Accepts the stored profile as it stands. Poll looks this up each time a dialog appears, so a
    // test can replace it between two connects, or even while a call is waiting.
    std::function<void(TConnectForm*)> Dialog = [](TConnectForm* dialog) {
        QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    };
    QList<TBox> Boxes;
    int Dialogs = 0;
    // Stays null unless a test sets it, and then the Status of each box is empty. QPointer also
    // clears it if the window is destroyed first.
    QPointer<TFormMain> Form; // whose status bar each box notes

    // A modal dialog blocks the code that opened it but runs its own event loop, and that loop
    // still delivers timeouts. Polling from a timer is therefore how a box can be answered while
    // the test itself is stuck inside the command that raised it.
    TModalAnswerer() {
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, &TModalAnswerer::Poll);
        Timer.start();
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A widget can still be the active modal one at the next tick, after it was answered.
        // Without the comparison it would be clicked again and counted twice.
        if (!modal || modal == Answered)
            return;
        // Set before anything is clicked, because the handling may let events run and so bring
        // this timer back in here.
        Answered = modal;
        if (auto* dialog = qobject_cast<TConnectForm*>(modal)) {
            ++Dialogs;
            Dialog(dialog);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Everything is read before the click below, which closes the box. The status panel in
            // particular has to be seen at this moment, as failedAttempts checks what it said
            // while the box was up.
            Boxes.append({box->objectName(), box->windowTitle(), box->text(), box->icon(),
                          int(box->buttons().size()),
                          Form ? Form->StatusPanels[0]->text() : QString()});
            // QMessageBox::button gives null for a button the box does not have, so a box that the
            // window shows in these tests must offer OK.
            box->button(QMessageBox::Ok)->click();
        }
    }

    // QPointer turns null when the widget is deleted. A later dialog that happens to get the same
    // address is then not mistaken for the one already answered.
    QPointer<QWidget> Answered;
    QTimer Timer;
};

// Text for failure messages, each box in the form "WarningMessage [Advertencia] text". The three
// values go into one arg call, so a percent sign inside a box's text is not taken for a place to
// fill.
QString Describe(const QList<TBox>& boxes) {
    QStringList parts;
    for (const TBox& box : boxes)
        parts << QStringLiteral("%1 [%2] %3").arg(box.Name, box.Caption, box.Text);
    return parts.join(QStringLiteral(" | "));
}

// The controls that the two looks set, and which way; empty when the window shows the look.
// The remote navigation is shared with the busy indication, whose end leaves it as the
// connection is: a command that ended without a session leaves it disabled.
QString LookMismatch(const TFormMain& form, bool connected, const QString& host = {}) {
    // The first difference found is returned as text, so comparing the result with an empty
    // QString makes a failing test name the control at fault. The host counts only for the
    // connected look, which lets callers pass it in either case.
    const QString panel = connected ? QStringLiteral("Conectado") : QStringLiteral("Desconectado");
    if (form.StatusPanels[1]->text() != panel)
        return QStringLiteral("panel 1 shows ") + form.StatusPanels[1]->text();
    const QString title =
        connected ? QStringLiteral("Sistema remoto: ") + host : QStringLiteral("Sistema remoto");
    if (form.Panel4->text() != title)
        return QStringLiteral("title shows ") + form.Panel4->text();
    for (QAction* control : {form.Desconectar, form.Desconectar1, form.VistaR})
        if (control->isEnabled() != connected)
            return control->objectName() + QStringLiteral(" has the other state");
    for (QAction* control : {form.SubirR, form.IraR, form.NuevaCarpetaR, form.Nuevacarpeta4,
                             form.ActualizarR, form.Actualizar4})
        if (control->isEnabled() != connected)
            return control->objectName() + QStringLiteral(" has the other state");
    // The transfer actions are checked in one direction only. While connected they depend on what
    // is selected in the panes: a local selection enables Upload, and with no remote one Download
    // stays disabled.
    if (!connected)
        for (QAction* control : {form.Upload, form.Transferir2, form.Download, form.Bajar2})
            if (control->isEnabled())
                return control->objectName() + QStringLiteral(" is enabled");
    if (!connected && (form.ListView2->Count() != 0 || form.ComboBox2->count() != 0 ||
                       !form.ComboBox2->currentText().isEmpty()))
        return QStringLiteral("the remote pane is not empty");
    // Connecting stays possible in both looks, since the command may be given during a session to
    // replace it.
    if (!form.Conectar->isEnabled() || !form.Conectar1->isEnabled())
        return QStringLiteral("Conectar is disabled");
    return {};
}

// Empty when the busy indication has ended.
QString BusyMismatch(const TFormMain& form) {
    // The three signs are checked apart because each is set on its own: the text of panel 0, the
    // cursor and the Abortar action. Override cursors form a stack for the whole application, so a
    // single one that was not taken back shows up here.
    if (form.StatusPanels[0]->text() != QStringLiteral("Preparado"))
        return QStringLiteral("panel 0 shows ") + form.StatusPanels[0]->text();
    if (QApplication::overrideCursor())
        return QStringLiteral("the busy cursor is still shown");
    if (form.Abortar->isEnabled())
        return QStringLiteral("Abortar is enabled");
    return {};
}

QStringList LogTexts(TFormMain& form) {
    QStringList texts;
    // Taking the section from 1 to the end drops only what precedes the first run of three spaces,
    // so a message that has such a run itself stays whole. A line without one gives an empty
    // string and is still added, which keeps positions in this list equal to line positions in the
    // log.
    for (const QString& line : LogText(form).split(QLatin1Char('\n')))
        texts << line.section(QStringLiteral("   "), 1); // after number and time
    return texts;
}

// Hidden windows count as well, because topLevelWidgets lists them. This finds a connect dialog
// that was closed but never deleted, not just one still on screen.
bool DialogLeft() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TConnectForm*>(widget))
            return true;
    return false;
}

// Actions without a name are skipped, since they would all fall on the same empty key and
// overwrite each other. Two of these maps compare equal only if they hold the same names with the
// same states.
QMap<QString, bool> ActionStates(const TFormMain& form) {
    QMap<QString, bool> states;
    for (QAction* action : form.findChildren<QAction*>())
        if (!action->objectName().isEmpty())
            states.insert(action->objectName(), action->isEnabled());
    return states;
}

// The replies the scripted server gives to the login and folder commands.
void AddExchange(FakeFtpServer& server, const QString& command) {
    // Only the verb picks the reply, while the script expects the whole command: "CWD pub" is
    // answered with 250 because of "CWD". Other verbs get 200. A test that needs a refusal has to
    // script the step itself.
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    const char* reply = verb == QStringLiteral("USER")   ? "331 Clave, por favor.\r\n"
                        : verb == QStringLiteral("PASS") ? "230 Dentro.\r\n"
                        : verb == QStringLiteral("CWD")  ? "250 Hecho.\r\n"
                                                         : "200 Bien.\r\n";
    server.Expect(command.toStdString()).Send(reply);
}

// The listing of the login folder that ends a successful connect command (empty).
void AddListing(FakeFtpServer& server) {
    // Fits an active profile only: after PORT the server opens the data connection towards the
    // client, whereas a passive profile would send EPSV and leave the script. Steps run in the
    // order they are added, so this belongs after the login and any CWD. The data connection
    // closes with nothing written, which is an empty folder.
    server.Expect("PWD")
        .Send("257 \"/\" es la actual.\r\n")
        .Expect("SYST")
        .Send("215 UNIX Type: L8\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataClose()
        .Send("226 Hecho.\r\n");
}

} // namespace

// The tests that connect share one course: script or start a server, store its port with
// SeedProfile, build the window with StartedForm, put a TModalAnswerer in place and call Connect.
// What follows is read from the window, its log and the boxes noted. A slot ending in _data fills
// the table of the test with the same name, which then runs once for each row.
class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void connectsWithProfileAndDisconnects();
    void cancelledDialogLeavesTheSessionAlone();
    void profileChoosesTheDataConnectionMode_data();
    void profileChoosesTheDataConnectionMode();
    void loginTranscript_data();
    void loginTranscript();
    void failedAttempts_data();
    void failedAttempts();
    void engineEventsShowTheirBoxes_data();
    void engineEventsShowTheirBoxes();
    void serverClosingIdleSessionReopensOnTheNextCommand_data();
    void serverClosingIdleSessionReopensOnTheNextCommand();
    void keepAliveOnlyWhileIdle_data();
    void keepAliveOnlyWhileIdle();
    void portThatIsNoNumber_data();
    void portThatIsNoNumber();
    void desconectarEndsAStalledCall_data();
    void desconectarEndsAStalledCall();

private:
    // The window as the start-up leaves it, before its connect command.
    std::unique_ptr<TFormMain> StartedForm();
    void Connect(TFormMain& form);

    // Made in init and dropped in cleanup, so it lives exactly as long as one row of a test. The
    // windows are local to the tests and are gone before it.
    std::unique_ptr<TTestSettings> Settings;
};

// Qt Test calls this before every row, not just once for each test function. The variable must be
// set before a window exists, so that whatever is looked up through it lands under the test's own
// path.
void ConnectionTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
}

// Runs after a failed check too, when the test returned halfway. A busy cursor left over from that
// would otherwise make BusyMismatch fail in the rows that follow, and as the cursors are stacked,
// a single restore might not be enough.
void ConnectionTest::cleanup() {
    qunsetenv("XDG_DATA_HOME");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

// FormCreate is a separate call after the constructor, and engineEventsShowTheirBoxes does without
// it. The caller owns the window.
std::unique_ptr<TFormMain> ConnectionTest::StartedForm() {
    auto form = std::make_unique<TFormMain>();
    form->FormCreate();
    return form;
}

// The connect command as the menu runs it; returns once the dialog closed and the attempt ended.
void ConnectionTest::Connect(TFormMain& form) {
    // Does not return while the dialog is open, so a TModalAnswerer must already exist when this
    // is called. Without one nothing would close the dialog and the test would hang here.
    form.Conectar1->trigger();
}

void ConnectionTest::connectsWithProfileAndDisconnects() {
    PyFtpServer server;
    std::filesystem::create_directory(server.Home() / "carpeta");
    TProfile profile;
    profile.Port = QString::number(server.Port());
    profile.DirRemote = QStringLiteral("carpeta");
    SeedProfile(profile);
    const auto form = StartedForm();
    // Taken before the local selection is made, since selecting a file changes which actions are
    // enabled. The comparison at the end of the test relies on that.
    const QMap<QString, bool> startStates = ActionStates(*form);
    QCOMPARE(LookMismatch(*form, false), QString());
    // A local selection at connection time enables "Enviar archivos".
    form->ListView1->AddItem(QStringLiteral("informe.txt"), 1, {QStringLiteral("1")});
    form->ListView1->SetSelected(0, true);

    TModalAnswerer answerer;
    Connect(*form);

    QCOMPARE(answerer.Dialogs, 1);
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
    QVERIFY(form->Connected);
    QVERIFY(form->NMFTP1.IsConnected);
    QCOMPARE(LookMismatch(*form, true, QStringLiteral("127.0.0.1")), QString());
    QVERIFY(form->Upload->isEnabled());
    QVERIFY(form->Transferir2->isEnabled());
    QVERIFY(!form->Download->isEnabled());
    QCOMPARE(BusyMismatch(*form), QString());
    QVERIFY(!DialogLeft());
    QCOMPARE(form->CurrentType, 3);
    QVERIFY(form->LastCommandOk);
    // LogTexts gives whole entries, so finding "PASS" means the entry ends right there, with no
    // password behind it. The search for "secret" goes over the raw text instead and would find it
    // anywhere in a line.
    const QStringList log = LogTexts(*form);
    QVERIFY2(log.contains(QStringLiteral("USER tester")), qPrintable(log.join('\n')));
    QVERIFY(log.contains(QStringLiteral("PASS")));
    QVERIFY(!LogText(*form).contains(QStringLiteral("secret")));
    const qsizetype cwd = log.indexOf(QStringLiteral("CWD carpeta"));
    QVERIFY(cwd >= 0);
    // The entry after the command must be its reply. QStringList::value gives an empty string past
    // the end, so a log that stops at the command fails the check instead of reading outside the
    // list.
    QVERIFY2(log.value(cwd + 1).startsWith(QStringLiteral("250")), qPrintable(log.value(cwd + 1)));
    // The profile holds the relative name "carpeta"; the engine must know the absolute path by
    // now.
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/carpeta"));

    // What the remote pane would show by now; the disconnected look empties it.
    form->ListView2->AddItem(QStringLiteral("a.txt"), 1, {QStringLiteral("3")});
    form->ComboBox2->addItem(QStringLiteral("/carpeta"));
    form->Desconectar->trigger();

    QVERIFY(!form->Connected);
    QVERIFY(!form->NMFTP1.IsConnected);
    QVERIFY(LogTexts(*form).contains(QStringLiteral("QUIT")));
    // The states at the start were recorded with nothing selected, so the selection has to go
    // before they can be compared.
    form->ListView1->SetSelected(0, false);
    QCOMPARE(LookMismatch(*form, false), QString());
    // The disconnected look is the look the window starts with.
    QCOMPARE(ActionStates(*form), startStates);
}

void ConnectionTest::profileChoosesTheDataConnectionMode_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("pasivo");
    QTest::addColumn<QString>("dataCommand");
    QTest::addColumn<QString>("otherCommand");
    const QString v4 = QStringLiteral("127.0.0.1");
    const QString v6 = QStringLiteral("::1");
    // Each row names the command that must appear and the one that must not. PORT can only carry
    // an IPv4 address, so an active session with "::1" has to use EPRT, where 2 is the address
    // family for IPv6. The port after the address changes with each run and is left out, as the
    // command is matched by its beginning.
    QTest::newRow("stored without Pasivo: active")
        << v4 << false << QStringLiteral("PORT ") << QStringLiteral("EPSV");
    QTest::newRow("Pasivo set") << v4 << true << QStringLiteral("EPSV") << QStringLiteral("PORT ");
    QTest::newRow("IPv6 host, active")
        << v6 << false << QStringLiteral("EPRT |2|::1|") << QStringLiteral("PORT ");
    QTest::newRow("IPv6 host, passive")
        << v6 << true << QStringLiteral("EPSV") << QStringLiteral("EPRT");
}

// The listing that ends the connection already goes the profile's way.
void ConnectionTest::profileChoosesTheDataConnectionMode() {
    QFETCH(QString, host);
    QFETCH(bool, pasivo);
    QFETCH(QString, dataCommand);
    QFETCH(QString, otherCommand);
    PyFtpServer server(host.toStdString());
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // written and closed before the window asks for the listing.
    std::ofstream(server.Home() / "remoto.txt") << "x";
    TProfile profile;
    profile.Host = host;
    profile.Port = QString::number(server.Port());
    profile.Pasivo = pasivo;
    SeedProfile(profile);
    const auto form = StartedForm();

    TModalAnswerer answerer;
    Connect(*form);

    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
    QVERIFY(form->Connected);
    QCOMPARE(form->NMFTP1.Passive, pasivo);
    // Waits for the pane instead of reading it once, so the check does not depend on the listing
    // being shown at the moment Connect returns.
    QTRY_COMPARE(form->ListView2->Count(), 1);
    QCOMPARE(form->ListView2->Caption(0), QStringLiteral("remoto.txt"));
    const QStringList log = LogTexts(*form);
    // The server's list of features, which names both ways, comes before any data connection.
    const auto commands = std::find_if(log.begin(), log.end(), [](const QString& line) {
        // In a multi-line reply the code is followed by a space only on the last line, so "211 "
        // marks the end of the feature list. The names EPRT and EPSV inside that list thus stay
        // out of the search. If the line were absent, the search range would be empty and the
        // check for dataCommand would fail.
        return line.startsWith(QStringLiteral("211 "));
    });
    const auto opened = [&](const QString& command) {
        return std::any_of(commands, log.end(),
                           [&](const QString& line) { return line.startsWith(command); });
    };
    QVERIFY2(opened(dataCommand), qPrintable(log.join('\n')));
    QVERIFY2(!opened(otherCommand), qPrintable(log.join('\n')));
    form->Desconectar->trigger();
}

void ConnectionTest::cancelledDialogLeavesTheSessionAlone() {
    PyFtpServer server;
    TProfile profile;
    profile.Port = QString::number(server.Port());
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;
    Connect(*form);
    QVERIFY(form->Connected);
    // The whole log, numbers and times included, is the measure: if the cancelled dialog caused
    // any command or reply, the text would no longer be equal.
    const QString log = LogText(*form);

    // Button1 is the dialog's way out without connecting. The first connect used the default
    // answer, which presses Ok, and this one serves the second.
    answerer.Dialog = [](TConnectForm* dialog) {
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    };
    Connect(*form);

    QCOMPARE(answerer.Dialogs, 2);
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
    QCOMPARE(LogText(*form), log); // nothing sent, nothing received
    QVERIFY(form->Connected);
    QVERIFY(form->NMFTP1.IsConnected);
    QCOMPARE(LookMismatch(*form, true, QStringLiteral("127.0.0.1")), QString());
    QCOMPARE(BusyMismatch(*form), QString());
    QVERIFY(!DialogLeft());
}

// The transcript covers the commands from USER up to the optional CWD. The listing that follows is
// the same for all rows and is added by the test. throughProxy says which of the two port fields
// receives the port of the scripted server.
void ConnectionTest::loginTranscript_data() {
    QTest::addColumn<TProfile>("profile");
    QTest::addColumn<bool>("throughProxy");
    QTest::addColumn<QStringList>("transcript");

    TProfile anonymous;
    // A user name and a password are stored as well, to show that they are passed over: the login
    // must use "anonymous" and the address that SeedProfile stores by default.
    anonymous.Anonimo = true;
    anonymous.UserID = QStringLiteral("ana");
    anonymous.Password = QStringLiteral("clave-de-ana");
    QTest::newRow("anonymous: the e-mail address as password")
        << anonymous << false
        << QStringList{QStringLiteral("USER anonymous"), QStringLiteral("PASS ana@example.com")};

    TProfile proxyStored;
    proxyStored.ProxyHost = QStringLiteral("127.0.0.2");
    proxyStored.ProxyPort = QStringLiteral("9");
    proxyStored.DirRemote = QStringLiteral("pub");
    QTest::newRow("proxy stored but not checked")
        << proxyStored << false
        << QStringList{QStringLiteral("USER tester"), QStringLiteral("PASS secret"),
                       QStringLiteral("CWD pub")};

    TProfile proxied;
    proxied.Host = QStringLiteral("127.0.0.3");
    proxied.Port = QStringLiteral("9");
    proxied.Proxy = true;
    proxied.ProxyHost = QStringLiteral("127.0.0.1");
    QTest::newRow("through the proxy")
        << proxied << true
        << QStringList{QStringLiteral("USER tester@127.0.0.3"), QStringLiteral("PASS secret")};
}

void ConnectionTest::loginTranscript() {
    QFETCH(TProfile, profile);
    QFETCH(bool, throughProxy);
    QFETCH(QStringList, transcript);

    FakeFtpServer server;
    server.Send("220 Hola.\r\n");
    // The same list drives the script and the final comparison, so the two cannot drift apart.
    for (const QString& command : transcript)
        AddExchange(server, command);
    AddListing(server);
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    (throughProxy ? profile.ProxyPort : profile.Port) = QString::number(server.Port());
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;
    Connect(*form);

    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
    QVERIFY(form->Connected);
    QCOMPARE(LookMismatch(*form, true, profile.Host), QString());
    QStringList sent;
    for (const std::string& line : server.Lines()) {
        // The engine's own question after the login, which the scripted server answers itself.
        if (line == "FEAT")
            continue;
        const QString text = QString::fromStdString(line);
        // The argument of PORT holds a port that changes from run to run, so it is cut off before
        // comparing.
        sent << (text.startsWith(QStringLiteral("PORT ")) ? QStringLiteral("PORT") : text);
    }
    // QUIT is in the script but not in this list, because the session is still open when the lines
    // are read.
    QCOMPARE(sent, transcript + QStringList({"PWD", "SYST", "PORT", "LIST"}));
    QVERIFY(!LogText(*form).contains(QStringLiteral("secret")));
}

void ConnectionTest::failedAttempts_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<TProfile>("profile");
    // The server column is a keyword that the test turns into a running server or a port. The
    // connected column tells failures that end the attempt from those that leave a session open,
    // such as a refused initial folder.
    QTest::addColumn<QStringList>("boxes"); // "name|caption|text" in the order shown; %PORT%
    QTest::addColumn<bool>("connected");

    const QString warning = QStringLiteral("WarningMessage|Advertencia|");
    // A refused login shows the server's own words on the last line of the box, so the reply given
    // here must match what the server sends to the letter, code included.
    const auto login = [&warning](const QString& reply) {
        return warning +
               QStringLiteral("El servidor ha rechazado el usuario o la contraseña.\nUsuario: "
                              "tester\nRespuesta del servidor: ") +
               reply;
    };
    TProfile wrongPassword;
    wrongPassword.Password = QStringLiteral("mala");
    QTest::newRow("wrong password: named as one")
        << "pyftpdlib" << wrongPassword
        << QStringList{login(QStringLiteral("530 Authentication failed."))} << false;
    // Two boxes are expected, and their order matters: the warning about the empty password comes
    // before the attempt, and the refusal from the server after it.
    TProfile noPassword;
    noPassword.Password.clear();
    QTest::newRow("no password: the login goes on after the warning")
        << "pyftpdlib" << noPassword
        << QStringList{warning + QStringLiteral("Identificacion necesaria. Falta el nombre de "
                                                "usuario o la contraseña."),
                       login(QStringLiteral("530 Authentication failed."))}
        << false;
    QTest::newRow("421 at the login: a refused login too")
        << "scripted 421" << TProfile()
        << QStringList{login(QStringLiteral("421 Demasiadas conexiones."))} << false;
    // The same step fails in two ways in this row and the next. A folder the server does not have
    // passes without a box, while a 502 is reported as an unsupported function; the session
    // survives both.
    TProfile missingFolder;
    missingFolder.DirRemote = QStringLiteral("no-existe");
    QTest::newRow("initial folder missing: connected, no box")
        << "pyftpdlib" << missingFolder << QStringList{} << true;
    TProfile unsupported;
    unsupported.DirRemote = QStringLiteral("raro");
    QTest::newRow("initial folder answered 502")
        << "scripted 502" << unsupported
        << QStringList{warning + QStringLiteral("Función no soportada")} << true;
    QTest::newRow("nothing listens: the connection refused")
        << "none" << TProfile()
        << QStringList{warning + QStringLiteral("No se ha podido establecer la conexión con "
                                                "127.0.0.1: ningún servidor atiende en el puerto "
                                                "%PORT% (conexión rechazada).")}
        << false;
    // The ending .invalid is reserved and never resolves, so the lookup fails on any network.
    TProfile unknownName;
    unknownName.Host = QStringLiteral("ftp.vesk.invalid");
    QTest::newRow("a name that cannot be looked up")
        << "none" << unknownName
        << QStringList{warning + QStringLiteral("Host o dirección erronea")} << false;
    TProfile tls;
    tls.Cifrado = ProfileSecurity::ExplicitTls;
    QTest::newRow("TLS asked of a server without it")
        << "pyftpdlib" << tls
        << QStringList{warning + QStringLiteral("El servidor 127.0.0.1 ha rechazado la conexión "
                                                "cifrada (TLS).\n500 Command \"AUTH\" not "
                                                "understood.")}
        << false;
    // A port number has 16 bits and ends at 65535, so 70000 is a valid integer that no socket can
    // use. The keyword "fixed port" matches no branch in the test, and so the port stays as given
    // here.
    TProfile outOfRange;
    outOfRange.Port = QStringLiteral("70000");
    QTest::newRow("port out of range: the socket error as it is")
        << "fixed port" << outOfRange
        << QStringList{QStringLiteral("PlainMessage|VESK-FTP|10022:Invalid argument")} << false;
}

void ConnectionTest::failedAttempts() {
    QFETCH(QString, server);
    QFETCH(TProfile, profile);
    QFETCH(QStringList, boxes);
    QFETCH(bool, connected);

    // At most one of the two servers is started, according to the keyword. They are declared
    // outside the branches because they must outlive the whole attempt, and the refusing port is
    // held just as long.
    std::unique_ptr<PyFtpServer> real;
    std::unique_ptr<FakeFtpServer> scripted;
    TRefusingPort nothing;
    if (server == QStringLiteral("pyftpdlib")) {
        real = std::make_unique<PyFtpServer>();
        profile.Port = QString::number(real->Port());
    } else if (server.startsWith(QStringLiteral("scripted"))) {
        scripted = std::make_unique<FakeFtpServer>();
        scripted->Send("220 Hola.\r\n");
        if (server == QStringLiteral("scripted 421")) {
            scripted->Expect("USER tester").Send("421 Demasiadas conexiones.\r\n");
        } else {
            AddExchange(*scripted, QStringLiteral("USER tester"));
            AddExchange(*scripted, QStringLiteral("PASS secret"));
            // Scripted by hand, since AddExchange would answer a CWD with 250.
            scripted->Expect("CWD raro").Send("502 No.\r\n");
        }
        scripted->Expect("QUIT").Send("221 Adios.\r\n");
        scripted->Start();
        profile.Port = QString::number(scripted->Port());
    } else if (server == QStringLiteral("none")) {
        profile.Port = QString::number(nothing.Port());
    }
    // Possible only now that the port is known. QFETCH made a local copy, so the row itself keeps
    // its placeholder.
    for (QString& box : boxes)
        box.replace(QStringLiteral("%PORT%"), profile.Port);
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;
    answerer.Form = form.get();
    Connect(*form);

    QStringList shown;
    for (const TBox& box : answerer.Boxes) {
        shown << QStringList{box.Name, box.Caption, box.Text}.join(QLatin1Char('|'));
        QCOMPARE(box.Buttons, 1);
        QCOMPARE(box.Icon, box.Name == QStringLiteral("WarningMessage") ? QMessageBox::Warning
                                                                        : QMessageBox::NoIcon);
    }
    // Comparing the joined lists checks the number of boxes and their order together with their
    // words. A row without boxes requires that none was shown.
    QCOMPARE(shown, boxes);
    // The attempt is over once its failure is shown: the status bar no longer says it connects.
    if (!connected && !answerer.Boxes.isEmpty())
        QCOMPARE(answerer.Boxes.last().Status, QStringLiteral("Preparado"));
    QCOMPARE(form->Connected, connected);
    QCOMPARE(form->NMFTP1.IsConnected, connected);
    QCOMPARE(LookMismatch(*form, connected, QStringLiteral("127.0.0.1")), QString());
    QCOMPARE(BusyMismatch(*form), QString());
    QVERIFY(!DialogLeft());
    if (connected) {
        QVERIFY(!form->LastCommandOk); // the refused "CWD"
        QCOMPARE(form->CurrentType, 3);
    }
}

// The first column is the name of an engine event, which the test maps to a call. In the OnError
// row the text passes through unchanged, with its number in front, in a box without the warning
// icon.
void ConnectionTest::engineEventsShowTheirBoxes_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");

    const QString warning = QStringLiteral("WarningMessage");
    const QString caption = QStringLiteral("Advertencia");
    QTest::newRow("OnConnectionFailed")
        << "OnConnectionFailed" << warning << caption
        << QStringLiteral("No se ha podido establecer la conexión con ftp.ejemplo.es");
    QTest::newRow("OnAuthenticationNeeded")
        << "OnAuthenticationNeeded" << warning << caption
        << QStringLiteral("Identificacion necesaria. Falta el nombre de usuario o la contraseña.");
    QTest::newRow("OnInvalidHost")
        << "OnInvalidHost" << warning << caption << QStringLiteral("Host o dirección erronea");
    QTest::newRow("OnUnSupportedFunction")
        << "OnUnSupportedFunction" << warning << caption << QStringLiteral("Función no soportada");
    QTest::newRow("OnConnectionRequired")
        << "OnConnectionRequired" << warning << caption
        << QStringLiteral("Necesita estar conectado para realizar esta operación");
    QTest::newRow("OnError") << "OnError" << QStringLiteral("PlainMessage")
                             << QStringLiteral("VESK-FTP")
                             << QStringLiteral("10054:Connection reset by peer");
}

void ConnectionTest::engineEventsShowTheirBoxes() {
    QFETCH(QString, event);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, text);

    // FormCreate is not called and no server is involved, so the handlers must already be attached
    // once the constructor has run.
    TFormMain form;
    // The box for OnConnectionFailed names the host, and the event itself carries none, so it has
    // to be found in the engine.
    form.NMFTP1.Host = "ftp.ejemplo.es";
    TModalAnswerer answerer;
    bool handled = false;
    TNMFTP& engine = form.NMFTP1;
    // Any name not listed ends in the last branch, so a new row needs a branch of its own here or
    // it would raise OnError.
    if (event == QStringLiteral("OnConnectionFailed"))
        engine.OnConnectionFailed();
    else if (event == QStringLiteral("OnAuthenticationNeeded"))
        engine.OnAuthenticationNeeded(handled);
    else if (event == QStringLiteral("OnInvalidHost"))
        engine.OnInvalidHost(handled);
    else if (event == QStringLiteral("OnUnSupportedFunction"))
        engine.OnUnSupportedFunction(tcCwd);
    else if (event == QStringLiteral("OnConnectionRequired"))
        engine.OnConnectionRequired(handled);
    else
        engine.OnError(10054, "10054:Connection reset by peer");

    QCOMPARE(answerer.Boxes.size(), 1);
    const TBox& box = answerer.Boxes.first();
    QCOMPARE(box.Name, name);
    QCOMPARE(box.Caption, caption);
    QCOMPARE(box.Text, text);
    QCOMPARE(box.Icon,
             name == QStringLiteral("WarningMessage") ? QMessageBox::Warning : QMessageBox::NoIcon);
    QCOMPARE(box.Buttons, 1);
    // Showing the box must not mark the event as handled. For the events that do not take the flag
    // this holds by itself.
    QVERIFY(!handled);
}

void ConnectionTest::serverClosingIdleSessionReopensOnTheNextCommand_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("a refresh reopens it in the folder the pane shows") << "reopens";
    QTest::newRow("the server turns the new session away: one message") << "refused";
    QTest::newRow("Desconectar instead: the disconnected look, nothing sent") << "desconectar";
}

// The server gives up on the idle session; the window keeps showing the folder, and the next
// command logs in again and goes back there (a Latin-1 path, sent back as the server gave it).
void ConnectionTest::serverClosingIdleSessionReopensOnTheNextCommand() {
    // The script is shared up to the moment the server closes the control connection; what comes
    // after depends on the row. The file is a.txt in the first listing and b.txt in the second, so
    // a pane that was not refreshed can be told from one that was.
    QFETCH(QString, then);
    const bool reopens = then == QStringLiteral("reopens");
    FakeFtpServer server;
    server.Send("220 Hola.\r\n");
    AddExchange(server, QStringLiteral("USER tester"));
    AddExchange(server, QStringLiteral("PASS secret"));
    // The byte e9 is é in Latin-1 and is not valid UTF-8 in this place. The window must show
    // "/café" and yet send the same byte back in its CWD. A hex escape swallows any hex digits
    // that follow it, so the quote right after it matters.
    server.Expect("PWD")
        .Send("257 \"/caf\xe9\" es la actual.\r\n")
        .Expect("SYST")
        .Send("215 UNIX Type: L8\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite("-rw-r--r-- 1 ana users 3 Jan 5 12:00 a.txt\r\n")
        .DataClose()
        .Send("226 Hecho.\r\n")
        // Long enough for the session to be idle when the server gives up on it.
        .Delay(300ms)
        .Send("421 Demasiado tiempo sin actividad.\r\n")
        .CloseControl();
    // In the "desconectar" row the script ends with the closed connection, and nothing more is
    // expected from the window.
    if (then != QStringLiteral("desconectar"))
        server.AcceptNextControl();
    if (reopens) {
        server.Send("220 Hola otra vez.\r\n");
        AddExchange(server, QStringLiteral("USER tester"));
        AddExchange(server, QStringLiteral("PASS secret"));
        // The new session has to return to the folder before it lists. SYST is absent here: the
        // question asked in the first session is not repeated.
        server.Expect("CWD /caf\xe9")
            .Send("250 Hecho.\r\n")
            .Expect("PWD")
            .Send("257 \"/caf\xe9\" es la actual.\r\n")
            .Expect("PORT")
            .Send("200 Bien.\r\n")
            .Expect("LIST")
            .Send("150 Ahi va.\r\n")
            .DataConnect()
            .DataWrite("-rw-r--r-- 1 ana users 3 Jan 5 12:00 b.txt\r\n")
            .DataClose()
            .Send("226 Hecho.\r\n")
            .Expect("QUIT")
            .Send("221 Adios.\r\n");
    } else if (then == QStringLiteral("refused")) {
        // The server refuses in place of its greeting, so no login command is expected.
        server.Send("421 Demasiadas conexiones.\r\n").CloseControl();
    }
    server.Start();
    TProfile profile;
    profile.Port = QString::number(server.Port());
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;
    Connect(*form);
    QVERIFY(form->Connected);
    const QString folder = QString::fromUtf8("/café");
    QCOMPARE(form->ComboBox2->currentText(), folder);

    // No engine call runs now; the window notices the closed connection by itself, and keeps
    // its look and the folder it shows.
    QTRY_VERIFY_WITH_TIMEOUT(!form->Connected, 20000);
    QCOMPARE(LookMismatch(*form, true, QStringLiteral("127.0.0.1")), QString());
    QCOMPARE(form->ListView2->Count(), 1);
    QCOMPARE(form->ComboBox2->currentText(), folder);
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));

    // The connection is already gone, but the window still has the connected look, so Desconectar
    // is available and only has to change the look.
    if (then == QStringLiteral("desconectar")) {
        form->Desconectar->trigger();
        QCOMPARE(LookMismatch(*form, false), QString());
        // The handler is called directly because trigger does nothing on a disabled action, and
        // the disconnected look has just been found to disable this one.
        form->ActualizarRClick(); // as the busy end leaves it enabled: it starts no session
        QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
        QVERIFY(!form->Connected);
        // The lines counted next are USER, PASS, FEAT, PWD, SYST, PORT and LIST, which makes
        // seven. An eighth would mean that a QUIT or a new login had been sent.
        QVERIFY(server.WaitDone());
        // The first login (with the engine's "FEAT") and listing only.
        QCOMPARE(server.Lines().size(), std::size_t(7));
        return;
    }
    form->ActualizarR->trigger();

    // The busy indication must end in both outcomes, before it matters whether the session came
    // back.
    QCOMPARE(BusyMismatch(*form), QString());
    QCOMPARE(form->Connected, reopens);
    if (reopens) {
        QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
        QCOMPARE(LookMismatch(*form, true, QStringLiteral("127.0.0.1")), QString());
        QCOMPARE(form->ListView2->Count(), 1);
        QCOMPARE(form->ListView2->Caption(0), QStringLiteral("b.txt"));
        QCOMPARE(form->ComboBox2->currentText(), folder);
        QCOMPARE(answerer.Dialogs, 1); // silently: the connect dialog is not shown again
        form->Desconectar->trigger();
        QVERIFY2(server.WaitDone(), "the script did not end");
    } else {
        // The refused reopening gives a single box that joins the failure and the server's reply.
        // Only now does the window drop the connected look that it had kept since the server went
        // away.
        QCOMPARE(answerer.Boxes.size(), 1);
        QCOMPARE(answerer.Boxes.first().Text,
                 QStringLiteral("No se ha podido establecer la conexión con 127.0.0.1\n421 "
                                "Demasiadas conexiones."));
        QCOMPARE(LookMismatch(*form, false), QString());
    }
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
    QVERIFY(!form->NMFTP1.IsConnected);
}

void ConnectionTest::keepAliveOnlyWhileIdle_data() {
    QTest::addColumn<int>("mantener");
    QTest::newRow("every 2 s") << 2;
    QTest::newRow("0: never") << 0;
}

// A listing that takes longer than the interval sends no "NOOP" while it runs; once idle, the
// session gets one per interval (none at all with 0).
void ConnectionTest::keepAliveOnlyWhileIdle() {
    QFETCH(int, mantener);
    FakeFtpServer server;
    server.Send("220 Hola.\r\n");
    AddExchange(server, QStringLiteral("USER tester"));
    AddExchange(server, QStringLiteral("PASS secret"));
    AddListing(server);
    // The refresh after the login, without SYST this time. Its pause lies between two files and
    // outlasts the interval by 1.5 seconds: with 2 it is 2 * 1000 + 1500 = 3500 ms against a timer
    // of 2000 ms, so the timer's moment falls inside the listing.
    server.Expect("PWD")
        .Send("257 \"/\" es la actual.\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite("-rw-r--r-- 1 ana users 3 Jan 5 12:00 a.txt\r\n")
        .Delay(std::chrono::milliseconds(mantener * 1000 + 1500))
        .DataWrite("-rw-r--r-- 1 ana users 3 Jan 5 12:00 b.txt\r\n")
        .DataClose()
        .Send("226 Hecho.\r\n");
    // With 0 the script goes straight on to QUIT, so a NOOP sent by mistake would not fit it.
    if (mantener > 0)
        server.Expect("NOOP").Send("200 Bien.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    TProfile profile;
    profile.Port = QString::number(server.Port());
    profile.Mantener = mantener;
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;
    Connect(*form);
    QVERIFY(form->Connected);
    auto* timer = form->findChild<QTimer*>(QStringLiteral("KeepAlive"));
    QVERIFY(timer);
    // The profile holds seconds and the timer milliseconds, so 2 becomes 2000. With 0 the timer
    // exists but must not run.
    QCOMPARE(timer->isActive(), mantener > 0);
    if (mantener > 0)
        QCOMPARE(timer->interval(), mantener * 1000);

    // At once, as a user would.
    form->ActualizarR->trigger();
    // Both files are there as soon as the command returns, so the refresh waited through the pause
    // in the data.
    QCOMPARE(form->ListView2->Count(), 2);
    // The last "LIST" in the log belongs to the slow refresh. Cutting there leaves its replies and
    // anything sent while it ran, which is where a NOOP would show.
    const QStringList log = LogTexts(*form);
    QVERIFY2(!log.mid(log.lastIndexOf(QStringLiteral("LIST"))).contains(QStringLiteral("NOOP")),
             qPrintable(log.join('\n')));

    if (mantener > 0)
        QTRY_VERIFY_WITH_TIMEOUT(LogTexts(*form).contains(QStringLiteral("NOOP")), 20000);
    else
        QVERIFY(!timer->isActive());
    // Ending the session must stop the timer too, or it would go on firing with no connection to
    // keep alive.
    form->Desconectar->trigger();
    QVERIFY(!timer->isActive());
    QVERIFY2(server.WaitDone(), "the script did not end");
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
    QStringList sent;
    for (const std::string& line : server.Lines())
        sent << (line.rfind("PORT ", 0) == 0 ? QStringLiteral("PORT")
                                             : QString::fromStdString(line));
    // Built on the complete list of lines received, FEAT included, so anything sent beyond the
    // script is noticed. One NOOP is expected because the session is ended as soon as the first is
    // seen in the log, well before the next interval is over.
    QStringList expected = {"USER tester", "PASS secret", "FEAT", "PWD",  "SYST",
                            "PORT",        "LIST",        "PWD",  "PORT", "LIST"};
    if (mantener > 0)
        expected << "NOOP";
    QCOMPARE(sent, expected + QStringList{"QUIT"});
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
}

// The text in the last column is typed into the dialog and must not be a whole number. The stored
// profile keeps a good port, so only the typed one can cause the error.
void ConnectionTest::portThatIsNoNumber_data() {
    QTest::addColumn<bool>("connectedBefore");
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QString>("typed");

    QTest::newRow("port") << false << false << "21x";
    QTest::newRow("proxy port") << false << true << "abc";
    QTest::newRow("port, while connected: the old session is closed first")
        << true << false << "21x";
}

void ConnectionTest::portThatIsNoNumber() {
    QFETCH(bool, connectedBefore);
    QFETCH(bool, proxy);
    QFETCH(QString, typed);

    // Answers a login, so an attempt that should not happen would show in the log.
    FakeFtpServer server;
    server.Send("220 Hola.\r\n");
    AddExchange(server, QStringLiteral("USER tester"));
    AddExchange(server, QStringLiteral("PASS secret"));
    // The listing is scripted only when a first session is really opened; the script must go from
    // there to the QUIT that closes it.
    if (connectedBefore)
        AddListing(server);
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    TProfile profile;
    profile.Port = QString::number(server.Port());
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;
    if (connectedBefore) {
        Connect(*form);
        QVERIFY(form->Connected);
    }
    // Entries may still be waiting to be shown. Flushing first makes the count cover all that was
    // logged so far, so that LogTexts can later be cut at this index to leave only what the second
    // command added.
    form->FlushLog();
    const int logLines = form->RichEdit1->document()->blockCount();

    // Installed after the optional first connect, which needed the default answer. The page with
    // the port fields is brought to the front first, since clicks and keys are meant for visible
    // widgets, and selecting the old text makes the typed one replace it: "21x" and not the stored
    // port with "21x" added.
    answerer.Dialog = [&](TConnectForm* dialog) {
        dialog->PageControl1->setCurrentWidget(dialog->TabSheet3);
        QLineEdit* field = dialog->Port;
        if (proxy) {
            QTest::mouseClick(dialog->Proxy, Qt::LeftButton);
            dialog->ProxyHost->setText(QStringLiteral("127.0.0.1"));
            field = dialog->ProxyPort;
        }
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    };
    Connect(*form);

    QCOMPARE(answerer.Boxes.size(), 1);
    // The error is reported in a box of its own kind, not as a warning, and quotes the text as
    // typed, such as '21x' is not a valid integer value.
    const TBox& report = answerer.Boxes.first();
    QCOMPARE(report.Name, QStringLiteral("ErrorReport"));
    QCOMPARE(report.Caption, QStringLiteral("VESK-FTP"));
    QCOMPARE(report.Text, QStringLiteral("'%1' is not a valid integer value").arg(typed));
    QCOMPARE(BusyMismatch(*form), QString());
    QVERIFY(!DialogLeft());
    // Holds for the row that was connected as well: the old session is given up before the port is
    // read, and the failed command does not bring it back.
    QVERIFY(!form->Connected);
    QVERIFY(!form->NMFTP1.IsConnected);
    QCOMPARE(LookMismatch(*form, false), QString());
    // No attempt: after the old session's logout, nothing more in the log.
    const QStringList added = LogTexts(*form).mid(logLines);
    QVERIFY2(!added.contains(QStringLiteral("USER tester")), qPrintable(added.join('\n')));
    // QUIT must be there exactly when there was a session to close.
    QCOMPARE(added.contains(QStringLiteral("QUIT")), connectedBefore);
}

void ConnectionTest::desconectarEndsAStalledCall_data() {
    // stalledOn is both the command the server leaves unanswered and the log entry that tells the
    // test when to act, so it has to be the full command as logged.
    QTest::addColumn<QString>("dirRemote");
    QTest::addColumn<QString>("stalledOn");
    QTest::addColumn<bool>("byClosing");

    QTest::newRow("login") << QString() << "USER tester" << false;
    QTest::newRow("initial folder") << "lento"
                                    << "CWD lento" << false;
    // Closing the window must not leave the program waiting with no window.
    QTest::newRow("window closed") << QString() << "USER tester" << true;
}

void ConnectionTest::desconectarEndsAStalledCall() {
    QFETCH(QString, dirRemote);
    QFETCH(QString, stalledOn);
    QFETCH(bool, byClosing);

    // The server stops answering at the stalled command.
    FakeFtpServer server;
    server.Send("220 Hola.\r\n");
    // To stall at the folder the login must succeed first. In the other rows the server falls
    // silent at USER, right after its greeting.
    if (stalledOn.startsWith(QStringLiteral("CWD"))) {
        AddExchange(server, QStringLiteral("USER tester"));
        AddExchange(server, QStringLiteral("PASS secret"));
    }
    server.Expect(stalledOn.toStdString());
    server.Start();
    TProfile profile;
    profile.Port = QString::number(server.Port());
    profile.DirRemote = dirRemote;
    SeedProfile(profile);
    const auto form = StartedForm();
    TModalAnswerer answerer;

    // Runs inside the engine's wait, as the user's clicks would.
    bool clicked = false;
    QElapsedTimer clock;
    clock.start();
    // Connect does not return while the server is silent, so the clicks have to come from a timer
    // that fires during the wait. It is declared after the objects its lambda refers to and is
    // therefore destroyed before them.
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, [&] {
        // The time limit stops the attempts if the stalled command never shows in the log. clicked
        // then stays false and the first check after Connect fails.
        if (clicked || clock.elapsed() > 20000) {
            user.stop();
            return;
        }
        // Both conditions are needed: the command must have been sent, so that the call is really
        // waiting for its reply, and the action must be enabled, because triggering a disabled one
        // does nothing.
        if (!LogTexts(*form).contains(stalledOn) || !form->Desconectar->isEnabled())
            return;
        // Set before the actions are triggered, since they may let events run and bring the timer
        // back in here for a second round.
        clicked = true;
        // Starts nothing while the call waits; a dialog it opened anyway would be cancelled.
        answerer.Dialog = [](TConnectForm* dialog) {
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        };
        form->Conectar->trigger();
        if (byClosing)
            form->close();
        else
            form->Desconectar->trigger();
    });
    user.start();
    Connect(*form);

    QVERIFY(clicked);
    // Only the dialog of the first Connect was opened. The Conectar command triggered during the
    // wait would have made it two.
    QCOMPARE(answerer.Dialogs, 1);
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(Describe(answerer.Boxes)));
    QVERIFY(!form->Connected);
    QVERIFY(!form->NMFTP1.IsConnected);
    QCOMPARE(LookMismatch(*form, false), QString());
    QCOMPARE(BusyMismatch(*form), QString());
    QVERIFY(!LogTexts(*form).contains(QStringLiteral("QUIT"))); // closed without waiting
    QCOMPARE(form->isVisible(), !byClosing);
}

// Supplies main with the application object that widgets need and runs the private slots as tests,
// with init and cleanup around each row.
QTEST_MAIN(ConnectionTest)
#include "ConnectionTest.moc"
