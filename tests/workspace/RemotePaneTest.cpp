// The remote pane as the user drives it: the real window, connected through its connect
// command to pyftpdlib (whose disk tells what was deleted or renamed) or to the scripted
// server (whose transcript tells what was sent, and which can stall, break or abort a listing).

#include "settings/Conectar.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/workspace/WindowTestSupport.h"
#include "workspace/dialogs/DeleteF.h"
#include "workspace/dialogs/NuevaCarpeta.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <set>
#include <utime.h>

using vesk::test::FakeFtpServer;
using vesk::test::PyFtpServer;
namespace fs = std::filesystem;

namespace {

using TAnswerOf = std::function<TDeleteForm::TAnswer(const QString& name)>;
using TAnswers = QMap<QString, int>; // delete answers by file name

// Answers every modal widget while it lives: the connect dialog with "Conectar", each delete
// question through Answer, the input dialog with the next of Inputs ("Cancelar" when none is
// left), each message box with "OK". What was asked and shown is noted.
class TUser : public QObject {
public:
    // Yes by default, so a test that sets no Answer has each file and folder it is asked about
    // deleted.
    TAnswerOf Answer = [](const QString&) { return TDeleteForm::Yes; };
    // Runs while the question is still open and before Answer is consulted, which lets a test act
    // in the middle of a delete, such as by disconnecting.
    std::function<void(const QString& name)> BeforeAnswer = [](const QString&) {};
    // Taken from the front, one per input dialog. An empty string is still an entry and is
    // confirmed as empty text; an empty list cancels the dialog.
    QStringList Inputs;
    QStringList Questions; // names the delete command asked about, a folder's with "/" added
    QStringList Dialogs;   // "caption|label" of each input dialog
    // The text of each message box, with " (no input)" added when the box was disabled, so
    // comparing the exact text also proves that the box could be used.
    QStringList Boxes;

    // A modal dialog runs its own event loop inside the command that opened it, so the test cannot
    // go on until it closes. The timer keeps firing in that loop, and Poll closes the dialog from
    // there.
    TUser() {
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, &TUser::Poll);
        Timer.start();
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == Answered)
            return;
        // Marked before its kind is looked at, so a widget gets one answer even if it stays open
        // for several ticks, and an unknown kind is passed over from then on.
        Answered = modal;
        if (auto* login = qobject_cast<TConnectForm*>(modal)) {
            // The fields are left as the dialog filled them in; the values come from the profile
            // that SeedProfile wrote.
            login->Ok->click();
        } else if (auto* question = qobject_cast<TDeleteForm*>(modal)) {
            AnswerQuestion(question);
        } else if (auto* input = qobject_cast<TNCForm*>(modal)) {
            Dialogs << input->windowTitle() + QLatin1Char('|') + input->Label1->text();
            // No text left means "Cancelar", so a command that opens an unforeseen dialog ends
            // without doing anything instead of blocking the test.
            if (Inputs.isEmpty()) {
                input->Button2->click();
            } else {
                input->Edit1->setText(Inputs.takeFirst());
                input->Button1->click();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A box the user cannot close would stop the program; noted, and closed anyway.
            Boxes << box->text() + (box->isEnabled() ? QString() : QStringLiteral(" (no input)"));
            // A click on a button of a disabled box has no effect, so such a box has to be closed
            // through done().
            if (box->isEnabled())
                box->button(QMessageBox::Ok)->click();
            else
                box->done(QMessageBox::Ok);
        }
    }

    // Notes the bare name, answers, and presses the matching button. "¿Borrar el archivo a.txt ?"
    // is noted as "a.txt" and "¿Borrar la carpeta arbol ?" as "arbol/". A text of neither form is
    // noted whole, so it stands out when Questions is compared.
    void AnswerQuestion(TDeleteForm* question) {
        const QString prefix = QString::fromUtf8("¿Borrar el archivo ");
        const QString folderPrefix = QString::fromUtf8("¿Borrar la carpeta ");
        QString name = question->Label1->text();
        if (name.startsWith(prefix) && name.endsWith(QStringLiteral(" ?")))
            name = name.mid(prefix.size()).chopped(2);
        else if (name.startsWith(folderPrefix) && name.endsWith(QStringLiteral(" ?")))
            name = name.mid(folderPrefix.size()).chopped(2) + QLatin1Char('/');
        // Noted before the callbacks run, so a question that is cut short by a disconnection is
        // still in the list.
        Questions << name;
        BeforeAnswer(name);
        const QPointer<TDeleteForm> alive(question);
        const TDeleteForm::TAnswer answer = Answer(name);
        if (!alive)
            return;
        // The first three answers have a button each; what remains, NoToAll, goes to Button4.
        QPushButton* button = answer == TDeleteForm::Yes        ? question->Button1
                              : answer == TDeleteForm::YesToAll ? question->Button2
                              : answer == TDeleteForm::No       ? question->Button3
                                                                : question->Button4;
        button->click();
    }

    // A QPointer turns null when its widget is destroyed, so a new dialog that happens to get the
    // same address is not taken for the one already answered.
    QPointer<QWidget> Answered;
    QTimer Timer;
};

// Runs `action` once, from the event loop (so also inside an engine call's wait), as soon as
// `condition` holds. After `timeoutMs` it runs `giveUp` instead, so that a call the action
// should have ended does not wait forever.
class TWhen : public QObject {
public:
    // Polling starts here, so the object has to be built before the blocking call it watches and
    // has to live until that call returns. Without a giveUp, a timeout merely ends the polling.
    TWhen(
        std::function<bool()> condition, std::function<void()> action,
        std::function<void()> giveUp = [] {}, int timeoutMs = 20000)
        : Condition(std::move(condition)), Action(std::move(action)), GiveUp(std::move(giveUp)),
          TimeoutMs(timeoutMs) {
        Clock.start();
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, &TWhen::Poll);
        Timer.start();
    }
    // True once the condition has held, and false still after a timeout. Tests check it to tell a
    // call ended by Action from one ended by GiveUp.
    bool Ran() const { return Done; }

private:
    void Poll() {
        // Keeps a poll from starting while Condition, Action or GiveUp of an earlier one is still
        // running, as these may run event loops of their own.
        if (Busy)
            return;
        Busy = true;
        // The condition is looked at before the clock, so if it holds on the first poll after the
        // time limit, Action still runs and not GiveUp.
        if (Condition()) {
            // Stopped before Action is called, so a long Action that processes events is not
            // started a second time.
            Timer.stop();
            Done = true;
            Action();
        } else if (Clock.elapsed() > TimeoutMs) {
            Timer.stop();
            GiveUp();
        }
        Busy = false;
    }

    std::function<bool()> Condition;
    std::function<void()> Action;
    std::function<void()> GiveUp;
    int TimeoutMs;
    QElapsedTimer Clock;
    QTimer Timer;
    bool Done = false;
    bool Busy = false;
};

// The profile "Prueba" as the last one used, so the connect dialog opens with it.
void SeedProfile(int port, const std::string& charset = {}) {
    // Writes the login under the profile's own key, then names that profile under a second key. It
    // has to run before the window is created. A failing QVERIFY leaves only this function, not
    // the test that called it.
    TSettingsStore store;
    QVERIFY(store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Profiles\\Prueba", true));
    // Without a charset the value is not written at all, which is a different profile from one
    // that says "auto".
    if (!charset.empty())
        store.WriteString("Charset", charset);
    store.WriteString("Host", "127.0.0.1");
    store.WriteBool("Anonimo", false);
    store.WriteString("UserID", PyFtpServer::User);
    store.WritePassword("Password", PyFtpServer::Password);
    store.WriteString("Port", std::to_string(port));
    store.WriteBool("Proxy", false);
    store.CloseKey();
    QVERIFY(store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Conection", true));
    store.WriteString("Profile", "Prueba");
    store.CloseKey();
}

// A Unix listing line: the leading "d" makes it a folder, and the name runs up to the line end.
// The name's bytes go in unchanged, so callers can pass names in Latin-1.
std::string FolderLine(const std::string& name) {
    return "drwxr-xr-x 2 ana users 4096 Jan 5 12:00 " + name + "\r\n";
}
// The size of 3 agrees with the default text of WriteFile, though nothing is stored for these
// scripted files.
std::string FileLine(const std::string& name) {
    return "-rw-r--r-- 1 ana users 3 Jan 5 12:00 " + name + "\r\n";
}

// The login of the connect command and the listing that follows it, for the scripted server.
void ScriptLogin(FakeFtpServer& server, const std::string& listing) {
    // Appends the steps in the order the client has to take them, up to the end of the first
    // listing. The caller adds the steps of its own test and then calls Start. PORT is given by
    // its word alone because the port in its argument differs from run to run.
    server.Send("220 Hola.\r\n")
        .Expect("USER tester")
        .Send("331 Clave.\r\n")
        .Expect("PASS secret")
        .Send("230 Dentro.\r\n")
        .Expect("PWD")
        .Send("257 \"/\" es la carpeta actual.\r\n")
        .Expect("SYST")
        .Send("215 UNIX Type: L8\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite(listing)
        .DataClose()
        .Send("226 Hecho.\r\n");
}

// What Transcript and RawTranscript give for the steps of ScriptLogin; tests put the lines they
// expect after it.
const QStringList LoginTranscript = {"USER tester", "PASS secret", "PWD", "SYST", "PORT", "LIST"};

// The bytes of each line, one character per byte, so a test compares exactly what was sent;
// PORT lines shortened to the word, and without the engine's own "FEAT" after the login.
QStringList RawTranscript(const FakeFtpServer& server) {
    // Latin-1 maps the bytes 0 to 255 to the characters with the same numbers, so 0xE9 stays
    // distinguishable. Decoding as UTF-8 would turn such a lone byte into U+FFFD, and different
    // bytes would compare equal.
    QStringList lines;
    for (const std::string& line : server.Lines()) {
        if (line == "FEAT")
            continue;
        // rfind with position 0 looks at the start of the line only, so this is a "starts with"
        // test. The argument is dropped because the client's port is not known beforehand.
        lines << (line.rfind("PORT ", 0) == 0
                      ? QStringLiteral("PORT")
                      : QString::fromLatin1(line.data(), qsizetype(line.size())));
    }
    return lines;
}

// The client's lines, PORT lines shortened to the word, without the engine's own "FEAT" after
// the login (the scripted server answers it itself).
QStringList Transcript(const FakeFtpServer& server) {
    // Decodes the lines as UTF-8, which serves the tests whose names are plain ASCII; names with
    // other bytes need RawTranscript. It can also be called while the script is still running, as
    // TWhen conditions do.
    QStringList lines;
    for (const std::string& line : server.Lines()) {
        if (line == "FEAT")
            continue;
        const QString text = QString::fromStdString(line);
        lines << (text.startsWith(QStringLiteral("PORT ")) ? QStringLiteral("PORT") : text);
    }
    return lines;
}

// Captions in row order, so a comparison checks the pane's sorting as well as its contents.
QStringList Captions(const TListView& list) {
    QStringList captions;
    for (int row = 0; row < list.Count(); ++row)
        captions << list.Caption(row);
    return captions;
}

// The first row with exactly this caption, letter case included, or -1 when there is none.
int RowOf(const TListView& list, const QString& caption) {
    for (int row = 0; row < list.Count(); ++row)
        if (list.Caption(row) == caption)
            return row;
    return -1;
}

// Replaces the selection rather than adding to it. The captions have to be in the list, since a
// missing one would hand row -1 to SetSelected.
void SelectOnly(TListView& list, const QStringList& captions) {
    list.Selection()->clearSelection();
    for (const QString& caption : captions)
        list.SetSelected(RowOf(list, caption), true);
}

// From top to bottom, which for the history box means the newest path first.
QStringList ComboItems(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

// Keeps what follows the first run of three blanks on each line, so the changing part before it
// does not matter in comparisons. A line without such a gap gives an empty text.
QStringList LogTexts(TFormMain& form) {
    QStringList texts;
    for (const QString& line : LogText(form).split(QLatin1Char('\n')))
        texts << line.section(QStringLiteral("   "), 1);
    return texts;
}

// Every entry under the served folder, as relative paths.
std::set<std::string> OnDisk(const fs::path& home) {
    // Folders count as entries too: a file "arbol/x.txt" gives both "arbol" and "arbol/x.txt". Dot
    // names are included, unlike in the pane, and the set makes the order of the disk irrelevant.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        entries.insert(fs::relative(entry.path(), home).string());
    return entries;
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// server is asked for it. The parent folder has to exist. The default text has 3 bytes, the size
// listsTheServerFolder expects.
void WriteFile(const fs::path& path, const std::string& text = "abc") {
    std::ofstream(path) << text;
}

// Empty when the command has ended: ready state, the window taking input again.
QString EndedMismatch(const TFormMain& form) {
    // Returns the first thing found wrong, in words. Tests compare the result with an empty
    // QString, so a failure prints the reason and not just "false".
    if (form.StatusPanels[0]->text() != QStringLiteral("Preparado"))
        return QStringLiteral("panel 0 shows ") + form.StatusPanels[0]->text();
    // Override cursors are stacked, so one set without a matching restore, on whatever path the
    // command took, shows up here.
    if (QApplication::overrideCursor())
        return QStringLiteral("the busy cursor is still shown");
    if (form.Abortar->isEnabled())
        return QStringLiteral("Abortar is enabled");
    // isEnabled is also false when a parent is disabled, so this catches a window that was left
    // disabled as a whole.
    if (!form.centralWidget()->isEnabled() || !form.menuBar()->isEnabled())
        return QStringLiteral("the window takes no input");
    return {};
}

} // namespace

// QtTest runs each private slot as a test, and once per row where a slot of the same name with
// "_data" exists. init and cleanup are run around each of those rows. Connected is a plain private
// method so that it is not taken for a test.
class RemotePaneTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listsTheServerFolder();
    void historyKeepsTwelvePaths();
    void navigates();
    void irAWithEmptyTextSendsCwdAndBlank();
    void renamesInPlace();
    void namesAreTheServersBytes_data();
    void namesAreTheServersBytes();
    void deletesWithTheFourAnswers_data();
    void deletesWithTheFourAnswers();
    void treeDeleteLosingItsListingComesBack_data();
    void treeDeleteLosingItsListingComesBack();
    void abortarEndsALongListing();
    void secondCommandRefusedWhileOneRuns();
    void desconectarDuringDeleteEndsCleanly();
    void messageBoxDuringDeleteTakesInput();
    void longDeleteStopsAtCancelarOfItsProgress();

private:
    // The started window, connected through its connect command; the pane lists the login
    // folder.
    std::unique_ptr<TFormMain> Connected(int port, const std::string& charset = {});

    // Created before User and released after it, and it provides the folder that XDG_DATA_HOME
    // points to during a test.
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<TUser> User;
};

// Everything is made anew for each test and data row, so no profile, answer or noted question
// carries over. User has to exist before the connect command is triggered, because it is what
// presses "Conectar".
void RemotePaneTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    User = std::make_unique<TUser>();
}

// Also runs after a failed check, which leaves the test function early. What a test may have
// changed for the whole process is therefore put back here and not at the end of the test.
void RemotePaneTest::cleanup() {
    User.reset();
    qunsetenv("XDG_DATA_HOME");
    // A command interrupted by a failure can leave its busy cursor set, and EndedMismatch would
    // then report it in the next test too.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
    // A static value shared by the whole process; the test of the long delete sets it to 0.
    TDeleteProgressForm::ShowAfterMs = 700;
}

// The profile is written before the window exists. The trigger returns only when login and first
// listing are over, since User answers the connect dialog meanwhile, so callers can read the pane
// at once. A scripted server must have been started before. Success is not checked here.
std::unique_ptr<TFormMain> RemotePaneTest::Connected(int port, const std::string& charset) {
    SeedProfile(port, charset);
    auto form = std::make_unique<TFormMain>();
    form->FormCreate();
    // Makes "a.txt" a text file for the pane, which listsTheServerFolder sees as image 2.
    form->TextExtensions = {QStringLiteral("txt")};
    form->show();
    form->Conectar1->trigger();
    return form;
}

// Covers what the pane makes of a real listing: dot names are left out, folders come before files,
// and each row gets its image, size and date.
void RemotePaneTest::listsTheServerFolder() {
    PyFtpServer server;
    WriteFile(server.Home() / "a.txt");
    WriteFile(server.Home() / "foto.bin", "12345");
    WriteFile(server.Home() / ".profile");
    fs::create_directory(server.Home() / "carpeta");
    fs::create_directory(server.Home() / ".oculta");
    // Noon keeps the day at the 24th even if the date is shifted by up to eleven hours in either
    // direction.
    const utimbuf christmas2001{1009195200, 1009195200}; // 24/12/2001 12:00 UTC
    QCOMPARE(::utime((server.Home() / "foto.bin").c_str(), &christmas2001), 0);

    const auto form = Connected(server.Port());

    QVERIFY(form->Connected);
    QCOMPARE(EndedMismatch(*form), QString());
    const TListView& list = *form->ListView2;
    // Five entries are on disk, but ".profile" and ".oculta" are not shown.
    QCOMPARE(Captions(list), (QStringList{"carpeta", "a.txt", "foto.bin"}));
    QCOMPARE(list.ImageIndex(0), 0);
    QCOMPARE(list.ImageIndex(1), 2); // a text file
    QCOMPARE(list.ImageIndex(2), 1);
    QCOMPARE(list.SubItem(0, 0), QString());
    QCOMPARE(list.SubItem(1, 0), QStringLiteral("3"));
    QCOMPARE(list.SubItem(2, 0), QStringLiteral("5"));
    // For a file this old the listing has the year in place of the time, so the pane shows
    // midnight and not the 12:00 the file was given.
    QCOMPARE(list.SubItem(2, 1), QStringLiteral("24/12/01 00:00"));
    // "a.txt" was written just now, so its date depends on the run and only its form can be
    // checked.
    const QRegularExpression dateText(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d$"));
    QVERIFY2(dateText.match(list.SubItem(1, 1)).hasMatch(), qPrintable(list.SubItem(1, 1)));
    QCOMPARE(ComboItems(*form->ComboBox2), QStringList{"/"});
    QCOMPARE(form->ComboBox2->toolTip(), QStringLiteral("/"));
    QVERIFY(User->Boxes.isEmpty());
}

// The login folder and thirteen more make fourteen paths for a history of twelve.
void RemotePaneTest::historyKeepsTwelvePaths() {
    PyFtpServer server;
    for (int i = 1; i <= 13; ++i)
        fs::create_directory(server.Home() /
                             QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    // Something to see in "/d05", so that the later return to it is known to have listed the
    // folder and not merely changed the history box.
    fs::create_directory(server.Home() / "d05" / "Sub");
    const auto form = Connected(server.Port());

    // The number is padded to two digits, giving "/d01" to "/d13". Each round queues the text
    // first, as the dialog is answered inside trigger().
    for (int i = 1; i <= 13; ++i) {
        User->Inputs << QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'));
        form->IraR->trigger();
    }
    QStringList newestFirst;
    for (int i = 13; i >= 2; --i)
        newestFirst << QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(ComboItems(*form->ComboBox2), newestFirst); // "/" and "/d01" went out at the bottom
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/d13"));

    // Back to a path in the list: selected where it stands.
    User->Inputs << QStringLiteral("/d05");
    form->IraR->trigger();
    QCOMPARE(ComboItems(*form->ComboBox2), newestFirst);
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/d05"));
    QCOMPARE(Captions(*form->ListView2), QStringList{"Sub"});

    // A path differing from an item only in letter case selects that item.
    fs::create_directory(server.Home() / "D07");
    User->Inputs << QStringLiteral("/D07");
    form->IraR->trigger();
    // The served disk has "d07" and "D07" as two folders. The session really is in the second one,
    // while the history, which ignores case, selects the item "/d07" and gains no new one.
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/D07"));
    QCOMPARE(ComboItems(*form->ComboBox2), newestFirst);
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/d07"));
    QCOMPARE(User->Dialogs.first(), QStringLiteral("Ir a ..|Ruta"));
}

void RemotePaneTest::navigates() {
    PyFtpServer server;
    fs::create_directories(server.Home() / "uno" / "dos");
    WriteFile(server.Home() / "uno" / "nota.txt");
    const auto form = Connected(server.Port());
    TListView& list = *form->ListView2;
    QAbstractItemView* view = list.ActiveView();
    // Selects by a real click in the middle of the row and then emits the pane's own signal for
    // the double click. The caption has to be in the list, or there is no row to click.
    const auto doubleClick = [&](const QString& caption) {
        const QModelIndex index = list.Model()->index(RowOf(list, caption), 0);
        // The first click selects; the double click acts on the selection.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        emit list.DblClick();
    };

    doubleClick(QStringLiteral("uno"));
    QCOMPARE(Captions(list), (QStringList{"dos", "nota.txt"}));
    QCOMPARE(ComboItems(*form->ComboBox2), (QStringList{"/uno", "/"}));

    // A double click on a file sends nothing.
    const qsizetype logLines = LogTexts(*form).size();
    // Commands appear in the log, so an unchanged number of lines means that none was sent.
    doubleClick(QStringLiteral("nota.txt"));
    QCOMPARE(LogTexts(*form).size(), logLines);
    QCOMPARE(Captions(list), (QStringList{"dos", "nota.txt"}));

    form->SubirR->trigger();
    QCOMPARE(Captions(list), QStringList{"uno"});
    // Going up to a path already in the history moves the selection, not the item: "/uno" stays on
    // top although "/" is the current folder.
    QCOMPARE(ComboItems(*form->ComboBox2), (QStringList{"/uno", "/"}));
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/"));

    // The user picks "/uno" in the history.
    form->ComboBox2->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal has to be emitted by hand.
    emit form->ComboBox2->activated(0);
    QCOMPARE(Captions(list), (QStringList{"dos", "nota.txt"}));
    QVERIFY(LogTexts(*form).contains(QStringLiteral("CWD /uno")));

    User->Inputs << QStringLiteral("/uno/dos");
    form->IraR->trigger();
    QCOMPARE(Captions(list), QStringList());
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/uno/dos"));

    // A folder that is not there leaves the pane as it was.
    User->Inputs << QStringLiteral("/no-existe");
    form->IraR->trigger();
    // The refused path is not taken as the current one; the box still names the folder the session
    // is in.
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/uno/dos"));

    User->Inputs << QStringLiteral("nueva");
    form->NuevaCarpetaR->trigger();
    // The new folder shows up without a refresh asked for by the test, and the disk confirms that
    // it was made inside "/uno/dos".
    QCOMPARE(Captions(list), QStringList{"nueva"});
    QVERIFY(fs::is_directory(server.Home() / "uno" / "dos" / "nueva"));
    QCOMPARE(User->Dialogs.last(), QStringLiteral("Nueva carpeta|Nueva carpeta"));
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
    QCOMPARE(EndedMismatch(*form), QString());
}

void RemotePaneTest::irAWithEmptyTextSendsCwdAndBlank() {
    FakeFtpServer server;
    ScriptLogin(server, FileLine("a.txt"));
    // The QUIT step is for the end of the window. The transcript is compared while the window
    // still exists, so QUIT is not expected there.
    server.Expect("CWD").Send("550 No.\r\n").Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    const auto form = Connected(server.Port());
    QCOMPARE(Captions(*form->ListView2), QStringList{"a.txt"});

    // A queued empty text, confirmed by User with "Aceptar" or its like through Button1. Leaving
    // Inputs empty would cancel the dialog and send nothing.
    User->Inputs << QString();
    form->IraR->trigger();

    // The line ends in the blank that follows the command word, which is kept when the path is
    // empty.
    QCOMPARE(Transcript(server), LoginTranscript + QStringList{"CWD "});
    QCOMPARE(Captions(*form->ListView2), QStringList{"a.txt"}); // no refresh after the refusal
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
}

void RemotePaneTest::renamesInPlace() {
    PyFtpServer server;
    WriteFile(server.Home() / "viejo.txt");
    WriteFile(server.Home() / "otro.txt");
    fs::create_directory(server.Home() / "carpeta");
    const auto form = Connected(server.Port());
    TListView& list = *form->ListView2;
    // The caption editor is a widget the view places over the row; there is none, and the result
    // is null, when that row is not being edited.
    const auto editor = [&](int row) {
        return qobject_cast<QLineEdit*>(
            list.ActiveView()->indexWidget(list.Model()->index(row, 0)));
    };
    // Renames through the menu command and the editor in the row. A check that fails in here
    // leaves only the lambda, so the checks after the call still run and may fail as well.
    const auto rename = [&](const QString& from, const QString& to) {
        // Looked up before the change, because afterwards the row no longer has its old caption.
        const int row = RowOf(list, from);
        SelectOnly(list, {from});
        // Brings the menu commands up to date with the selection, as opening the menu would.
        // Triggering an action that is disabled does nothing, hence the check that follows.
        form->ViewRMenuPopup();
        QVERIFY(form->Cambiarnombre2->isEnabled());
        form->Cambiarnombre2->trigger();
        QLineEdit* line = editor(row);
        QVERIFY2(line, "no caption editor opened");
        line->setText(to);
        QTest::keyClick(line, Qt::Key_Return);
        // The editor does not have to be gone as soon as the key is handled, so events are
        // processed until it is.
        QTRY_VERIFY2(!editor(row), "the editor to close");
    };

    rename(QStringLiteral("viejo.txt"), QStringLiteral("nuevo.txt"));
    QVERIFY(fs::exists(server.Home() / "nuevo.txt"));
    QVERIFY(!fs::exists(server.Home() / "viejo.txt"));
    QVERIFY(RowOf(list, QStringLiteral("nuevo.txt")) >= 0);

    // Refused by the server: the old name comes back.
    rename(QStringLiteral("otro.txt"), QStringLiteral("no-existe/otro.txt"));
    // The target lies in a folder that does not exist, so the file keeps its name on disk, and the
    // pane has to agree with the disk.
    QVERIFY(fs::exists(server.Home() / "otro.txt"));
    QVERIFY(RowOf(list, QStringLiteral("otro.txt")) >= 0);
    QCOMPARE(RowOf(list, QStringLiteral("no-existe/otro.txt")), -1);

    // Folder names are not edited, and the command is off for a folder or two items.
    const int folder = RowOf(list, QStringLiteral("carpeta"));
    QVERIFY(!list.EditCaption(folder));
    SelectOnly(list, {QStringLiteral("carpeta")});
    form->ViewRMenuPopup();
    QVERIFY(!form->Cambiarnombre2->isEnabled());
    SelectOnly(list, {QStringLiteral("nuevo.txt"), QStringLiteral("otro.txt")});
    form->ViewRMenuPopup();
    QVERIFY(!form->Cambiarnombre2->isEnabled());
    // Two selected files switch off renaming alone; deleting and downloading work on several
    // items.
    QVERIFY(form->EliminarR->isEnabled());
    QVERIFY(form->Download->isEnabled());
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
}

void RemotePaneTest::namesAreTheServersBytes_data() {
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QStringList>("shown"); // the pane after the login
    QTest::addColumn<QByteArray>("typed");  // what "té.txt" and "año" are sent as, joined by '|'
    QTest::addColumn<QString>("logLine");   // the connection's note on the set; empty: none

    // The same captions in all four rows, since the server's bytes do not change. A lone 0xE9
    // before "." is not valid UTF-8, so even the UTF-8 profile has to show these names in another
    // way.
    const QStringList latin = {QString::fromUtf8("días"), QString::fromUtf8("café.txt"),
                               QString::fromUtf8("niño.txt")};
    // The folder's names are Latin-1: a renamed name and a new folder join them in that
    // encoding whatever the profile says, and no set shows them as U+FFFD.
    const QByteArray latinTyped("t\xe9.txt|a\xf1o");
    QTest::newRow("auto: shown as Windows-1252, typed names in the folder's Latin-1")
        << "auto" << latin << latinTyped << QString();
    QTest::newRow("ISO-8859-1: typed names in that set")
        << "ISO-8859-1" << latin << latinTyped << QString();
    QTest::newRow("UTF-8: names that are not UTF-8 shown as Windows-1252, never U+FFFD")
        << "UTF-8" << latin << latinTyped << QString();
    // The one row with a note in the log. The test compares the full list of such notes, so saying
    // it twice would fail as much as not saying it.
    QTest::newRow("a set this program does not know: auto, said once")
        << "KOI8-R" << latin << latinTyped
        << QStringLiteral("Juego de caracteres desconocido \"KOI8-R\": se usa \"auto\"");
}

// A server with Latin-1 names: each row is renamed, deleted and entered with the bytes the
// server sent, and names the user types go in the folder's set.
void RemotePaneTest::namesAreTheServersBytes() {
    QFETCH(QString, charset);
    QFETCH(QStringList, shown);
    QFETCH(QByteArray, typed);
    QFETCH(QString, logLine);
    // The two names are split at the bar: "t\xe9.txt" is what the renaming has to send and
    // "a\xf1o" what the new folder has to send.
    const std::string renamed = typed.split('|')[0].toStdString();
    const std::string made = typed.split('|')[1].toStdString();

    FakeFtpServer server;
    // The literal is cut in two after \xed because "a" is a hex digit and would be read as part of
    // the escape. "caf\xe9.txt" needs no cut, as "." is not one.
    ScriptLogin(server, FolderLine("d\xed"
                                   "as") +
                            FileLine("caf\xe9.txt") + FileLine("ni\xf1o.txt"));
    // Adds one refresh of the pane to the script: the current folder is asked for and then listed.
    // Both arguments are raw bytes, as the server would send them.
    const auto refresh = [&](const std::string& folder, const std::string& listing) {
        server.Expect("PWD")
            .Send("257 \"" + folder + "\" es la actual.\r\n")
            .Expect("PORT")
            .Send("200 Bien.\r\n")
            .Expect("LIST")
            .Send("150 Ahi va.\r\n")
            .DataConnect()
            .DataWrite(listing)
            .DataClose()
            .Send("226 Hecho.\r\n");
    };
    // The script follows the actions below step by step. No refresh comes after the renaming,
    // which changes the caption in place; one comes after the deletion, the new folder and each
    // change of folder.
    server.Expect("RNFR caf\xe9.txt")
        .Send("350 Sigue.\r\n")
        .Expect("RNTO " + renamed)
        .Send("250 Hecho.\r\n")
        .Expect("DELE ni\xf1o.txt")
        .Send("250 Borrado.\r\n");
    refresh("/", FolderLine("d\xed"
                            "as") +
                     FileLine(renamed));
    server.Expect("MKD " + made).Send("257 Creada.\r\n");
    refresh("/", FolderLine("d\xed"
                            "as") +
                     FolderLine(made) + FileLine(renamed));
    server
        .Expect("CWD d\xed"
                "as")
        .Send("250 Hecho.\r\n");
    refresh("/d\xed"
            "as",
            FileLine("\xe1rbol.txt"));
    server.Expect("CWD /").Send("250 Hecho.\r\n");
    refresh("/", FolderLine("d\xed"
                            "as"));
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();

    const auto form = Connected(server.Port(), charset.toStdString());
    TListView& list = *form->ListView2;
    QCOMPARE(Captions(list), shown);
    // The pane keeps the server's bytes for a row beside its caption, and it is these that later
    // commands send.
    QCOMPARE(form->RemoteNameBytes(RowOf(list, shown[1])), std::string("caf\xe9.txt"));

    // Renamed in place.
    const int row = RowOf(list, shown[1]);
    SelectOnly(list, {shown[1]});
    form->ViewRMenuPopup();
    form->Cambiarnombre2->trigger();
    auto* line =
        qobject_cast<QLineEdit*>(list.ActiveView()->indexWidget(list.Model()->index(row, 0)));
    QVERIFY2(line, "no caption editor opened");
    line->setText(QString::fromUtf8("té.txt"));
    QTest::keyClick(line, Qt::Key_Return);
    QTRY_COMPARE(list.Caption(row), QString::fromUtf8("té.txt"));
    // The kept bytes change along with the caption; otherwise the next command on this row would
    // still use the old name.
    QCOMPARE(form->RemoteNameBytes(row), renamed);

    // Deleted, asked about by the name shown.
    SelectOnly(list, {shown[2]});
    form->EliminarR->trigger();
    // The user is asked by the readable name, while the transcript below shows that DELE carried
    // the server's bytes.
    QCOMPARE(User->Questions, QStringList{shown[2]});

    User->Inputs << QString::fromUtf8("año");
    form->NuevaCarpetaR->trigger();
    // The rows are "días", "año" and "té.txt", as the refresh after MKD lists them.
    QCOMPARE(list.Count(), 3);

    // Into the folder and back by the history.
    SelectOnly(list, {shown[0]});
    emit list.DblClick();
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/") + shown[0]);
    // "/" is looked up by its text because its position changed when the folder's path entered the
    // history.
    form->ComboBox2->setCurrentIndex(form->ComboBox2->findText(QStringLiteral("/")));
    emit form->ComboBox2->activated(form->ComboBox2->currentIndex());
    QCOMPARE(Captions(list), QStringList{shown[0]});
    // Disconnecting sends the QUIT that the script ends with, so that WaitDone below can succeed.
    form->Desconectar->trigger();

    QVERIFY2(server.WaitDone(), "the script did not end");
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
    const QString r = QString::fromLatin1(renamed.data(), qsizetype(renamed.size()));
    const QString m = QString::fromLatin1(made.data(), qsizetype(made.size()));
    const QStringList refreshed = {"PWD", "PORT", "LIST"};
    // Compared as one character per byte, so a name sent in UTF-8, with two bytes for one letter,
    // would not match.
    const QStringList expected = LoginTranscript +
                                 QStringList{QString::fromLatin1("RNFR caf\xe9.txt"), "RNTO " + r,
                                             QString::fromLatin1("DELE ni\xf1o.txt")} +
                                 refreshed + QStringList{"MKD " + m} + refreshed +
                                 QStringList{QString::fromLatin1("CWD d\xed"
                                                                 "as")} +
                                 refreshed + QStringList{"CWD /"} + refreshed + QStringList{"QUIT"};
    QCOMPARE(RawTranscript(server), expected);
    // Only lines that begin with the note are kept; for three of the rows the list has to be
    // empty.
    const QStringList notes =
        LogTexts(*form).filter(QRegularExpression(QStringLiteral("^Juego de caracteres")));
    QCOMPARE(notes, (logLine.isEmpty() ? QStringList() : QStringList{logLine}));
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
}

void RemotePaneTest::deletesWithTheFourAnswers_data() {
    QTest::addColumn<TAnswers>("answers");      // by file name; "Si" for the others
    QTest::addColumn<QStringList>("questions"); // empty: not checked
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("shown"); // the pane after the refresh

    // The answers are held as int because TAnswers maps to int; the test casts them back.
    const int yesToAll = TDeleteForm::YesToAll;
    const int no = TDeleteForm::No;
    const int noToAll = TDeleteForm::NoToAll;
    const QStringList tree = {"arbol",          "arbol/x.txt",          "arbol/.oculto",
                              "arbol/.carpeta", "arbol/.carpeta/y.txt", "arbol/sub",
                              "arbol/sub/z.txt"};
    // What is left when "arbol" is deleted as a whole: of its contents, the dot file ".oculto"
    // goes but the dot folder ".carpeta" stays with its file, and so "arbol" itself, not being
    // empty, stays too.
    const QStringList dotFolder = {"arbol", "arbol/.carpeta", "arbol/.carpeta/y.txt"};
    // One answer covers the rest: neither the other two files nor the folder are asked about.
    QTest::newRow("Si a todo at the first file: all but the dot folder")
        << TAnswers{{"a.txt", yesToAll}} << QStringList{"a.txt"} << dotFolder
        << QStringList{"arbol"};
    QTest::newRow("No a todo at the first file: nothing, the folder not entered")
        << TAnswers{{"a.txt", noToAll}} << QStringList{"a.txt"}
        << QStringList{"a.txt", "b.txt", "c.txt"} + tree
        << QStringList{"arbol", "a.txt", "b.txt", "c.txt"};
    // A folder is asked about once, as a whole; nothing inside it is asked about.
    QTest::newRow("Si and No file by file, Si to the folder")
        << TAnswers{{"b.txt", no}, {"x.txt", no}}
        << QStringList{"a.txt", "b.txt", "c.txt", "arbol/"} << QStringList{"b.txt"} + dotFolder
        << QStringList{"arbol", "b.txt"};
    // "arbol/" with the slash is the name the folder's question is noted under, so a file called
    // "arbol" would not get this answer.
    QTest::newRow("No to the folder: its tree stays whole")
        << TAnswers{{"arbol/", no}} << QStringList{"a.txt", "b.txt", "c.txt", "arbol/"} << tree
        << QStringList{"arbol"};
    QTest::newRow("No a todo at the folder")
        << TAnswers{{"arbol/", noToAll}} << QStringList{"a.txt", "b.txt", "c.txt", "arbol/"} << tree
        << QStringList{"arbol"};
}

void RemotePaneTest::deletesWithTheFourAnswers() {
    QFETCH(TAnswers, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, left);
    QFETCH(QStringList, shown);

    PyFtpServer server;
    const fs::path home = server.Home();
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFile(home / name);
    fs::create_directories(home / "arbol" / "sub");
    fs::create_directories(home / "arbol" / ".carpeta");
    WriteFile(home / "arbol" / "x.txt");
    WriteFile(home / "arbol" / ".oculto");
    WriteFile(home / "arbol" / ".carpeta" / "y.txt");
    WriteFile(home / "arbol" / "sub" / "z.txt");
    const auto form = Connected(server.Port());
    QCOMPARE(Captions(*form->ListView2), (QStringList{"arbol", "a.txt", "b.txt", "c.txt"}));
    // Names without an entry get Yes. One row maps "x.txt" to No, which would keep that file if it
    // were asked about; that it is gone afterwards shows that the folder's single answer decided.
    User->Answer = [&](const QString& name) {
        return TDeleteForm::TAnswer(answers.value(name, TDeleteForm::Yes));
    };

    // The pane lists "arbol" first, yet the expected questions have it last: the files are dealt
    // with before the folders.
    SelectOnly(*form->ListView2, Captions(*form->ListView2));
    QVERIFY(form->Borrar5->isEnabled());
    form->Borrar5->trigger();

    std::set<std::string> expected;
    for (const QString& path : left)
        expected.insert(path.toStdString());
    QCOMPARE(OnDisk(home), expected);
    if (!questions.isEmpty())
        QCOMPARE(User->Questions, questions);
    // The disk looks the same whether the folder was entered and left again or never entered, so
    // only the log can tell.
    if (answers.value(QStringLiteral("a.txt")) == TDeleteForm::NoToAll)
        QVERIFY(!LogTexts(*form).contains(QStringLiteral("CWD arbol")));
    // Back where it started, refreshed.
    QCOMPARE(Captions(*form->ListView2), shown);
    // Deleting a tree walks the session down into its folders, so this checks that it has come
    // back up.
    QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("/"));
    QCOMPARE(EndedMismatch(*form), QString());
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
}

void RemotePaneTest::treeDeleteLosingItsListingComesBack_data() {
    QTest::addColumn<QString>("backReply");
    QTest::newRow("the way back works: the next folder goes") << "250 Hecho.";
    QTest::newRow("the way back is refused: the command stops") << "550 No.";
}

// "dos" loses its listing half-way: nothing of it is deleted, and the command goes on with
// "uno" from the folder it started in, or stops when it cannot get back there.
void RemotePaneTest::treeDeleteLosingItsListingComesBack() {
    QFETCH(QString, backReply);
    // The row's reply decides both the script and what is expected: 250 lets the command go on,
    // 550 stops it.
    const bool back = backReply.startsWith(QStringLiteral("250"));

    FakeFtpServer server;
    ScriptLogin(server, FolderLine("uno") + FolderLine("dos"));
    // "dos" comes first although the listing has "uno" first, because the order is that of the
    // sorted pane. The listing breaks off inside its second line; "f1.txt" arrived whole, but no
    // DELE is scripted for it, since a partial listing must not be acted on.
    server.Expect("CWD dos")
        .Send("250 Hecho.\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite(FileLine("f1.txt") + "-rw-r--r-- 1 ana users 3 Jan 5 12:00 f2")
        .DataReset()
        .Send("426 Conexion cerrada.\r\n")
        .Expect("CWD ..")
        .Send(backReply.toStdString() + "\r\n");
    // The listing of "uno" is empty: the data connection opens and closes without a byte. So the
    // folder is left and removed with no DELE between.
    if (back)
        server.Expect("CWD uno")
            .Send("250 Hecho.\r\n")
            .Expect("PORT")
            .Send("200 Bien.\r\n")
            .Expect("LIST")
            .Send("150 Ahi va.\r\n")
            .DataConnect()
            .DataClose()
            .Send("226 Hecho.\r\n")
            .Expect("CWD ..")
            .Send("250 Hecho.\r\n")
            .Expect("RMD uno")
            .Send("250 Borrada.\r\n");
    // The refresh comes in either case and shows where the session really is: in "/" with "dos"
    // still there, or stuck in "/dos" with its file.
    server.Expect("PWD")
        .Send(back ? "257 \"/\" es la actual.\r\n" : "257 \"/dos\" es la actual.\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite(back ? FolderLine("dos") : FileLine("f1.txt"))
        .DataClose()
        .Send("226 Hecho.\r\n")
        .Expect("QUIT")
        .Send("221 Adios.\r\n");
    server.Start();
    const auto form = Connected(server.Port());
    QCOMPARE(Captions(*form->ListView2), (QStringList{"dos", "uno"}));

    SelectOnly(*form->ListView2, {QStringLiteral("dos"), QStringLiteral("uno")});
    form->EliminarR->trigger();

    QStringList expected = LoginTranscript + QStringList{"CWD dos", "PORT", "LIST", "CWD .."};
    if (back)
        expected << QStringList{"CWD uno", "PORT", "LIST", "CWD ..", "RMD uno"};
    expected << QStringList{"PWD", "PORT", "LIST"};
    QCOMPARE(Transcript(server), expected);
    // A folder is asked about when its turn comes, so after the stop there is no question for
    // "uno".
    const QStringList asked = back ? QStringList{"dos/", "uno/"} : QStringList{"dos/"};
    QCOMPARE(User->Questions, asked);
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
    QCOMPARE(Captions(*form->ListView2), back ? QStringList{"dos"} : QStringList{"f1.txt"});
    // The note has to be there exactly when the way back was refused, so its absence is checked as
    // well.
    QCOMPARE(LogTexts(*form).contains(QStringLiteral(
                 "No se puede volver a la carpeta remota anterior; se detiene el borrado")),
             !back);
    QCOMPARE(EndedMismatch(*form), QString());
}

void RemotePaneTest::abortarEndsALongListing() {
    FakeFtpServer server;
    ScriptLogin(server, FileLine("a.txt"));
    // The first refresh sends two lines and then holds the data connection open until the client
    // closes it. The second one is a normal listing, there to show that the 426 was taken as the
    // end of the first and not as a reply to the next command.
    server.Expect("PWD")
        .Send("257 \"/\" es la actual.\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite(FileLine("uno.txt") + FileLine("dos.txt"))
        .DataAwaitEnd() // until the client lets go of the connection
        .Send("426 Transferencia abortada.\r\n")
        .Expect("PWD")
        .Send("257 \"/\" es la actual.\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite(FileLine("a.txt") + FileLine("b.txt") + FileLine("c.txt"))
        .DataClose()
        .Send("226 Hecho.\r\n")
        .Expect("QUIT")
        .Send("221 Adios.\r\n");
    server.Start();
    const auto form = Connected(server.Port());

    // Must exist before the refresh is triggered, as that call does not return while the listing
    // hangs. Both names have to be in first, so that the partial result is always the same, and
    // "Abortar" has to be enabled, as triggering it otherwise does nothing.
    const TWhen abortar(
        [&] {
            return form->Abortar->isEnabled() && form->NMFTP1.DirectoryList &&
                   form->NMFTP1.DirectoryList->Names.size() == 2;
        },
        [&] { form->Abortar->trigger(); }, [&] { form->DesconectarClick(); });
    form->ActualizarR->trigger();

    QVERIFY2(abortar.Ran(), "the listing's first two lines never arrived");
    // What had arrived before the abort is shown, in place of the earlier "a.txt".
    QCOMPARE(Captions(*form->ListView2), (QStringList{"dos.txt", "uno.txt"}));
    QCOMPARE(EndedMismatch(*form), QString());
    QVERIFY(form->ActualizarR->isEnabled());

    // The next command, right after: the session is still in step.
    form->ActualizarR->trigger();
    QCOMPARE(Captions(*form->ListView2), (QStringList{"a.txt", "b.txt", "c.txt"}));
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
}

// While a folder change waits on a server that does not answer, the other commands start
// nothing: no dialog, no question, no line to the server. "Desconectar" ends the wait.
void RemotePaneTest::secondCommandRefusedWhileOneRuns() {
    FakeFtpServer server;
    // The entries ".", ".." and ".profile" are sent too, and none of them appears in the pane.
    ScriptLogin(server, FolderLine(".") + FolderLine("..") + FileLine(".profile") +
                            FolderLine("uno") + FolderLine("dos") + FileLine("a.txt"));
    // No reply is scripted, so the client waits here until it is disconnected.
    server.Expect("CWD uno");
    server.Start();
    const auto form = Connected(server.Port());
    TListView& list = *form->ListView2;
    QCOMPARE(Captions(list), (QStringList{"dos", "uno", "a.txt"}));

    // Starts as true, so the check below passes only if EditCaption was really called and refused.
    bool editorOpened = true;
    // Waits until the server has the line, which proves that the folder change is under way before
    // the other commands are tried.
    const TWhen others([&] { return Transcript(server).contains(QStringLiteral("CWD uno")); },
                       [&] {
                           SelectOnly(list, {QStringLiteral("dos")});
                           emit list.DblClick();
                           emit form->ComboBox2->activated(0);
                           // Two texts for the two dialogs. If one of them did open, it would be
                           // noted in Dialogs and confirmed, and the transcript would show a
                           // further line.
                           User->Inputs << QStringLiteral("x") << QStringLiteral("y");
                           form->IraR->trigger();
                           form->NuevaCarpetaR->trigger();
                           SelectOnly(list, {QStringLiteral("a.txt")});
                           form->Borrar2->trigger();
                           form->EliminarR->trigger();
                           form->ActualizarR->trigger();
                           editorOpened = list.EditCaption(RowOf(list, QStringLiteral("a.txt")));
                           // Last, because it ends the wait that all the refusals above depend on.
                           form->Desconectar->trigger();
                       },
                       [&] { form->DesconectarClick(); });
    SelectOnly(list, {QStringLiteral("uno")});
    emit list.DblClick();

    QVERIFY2(others.Ran(), "the folder change was never sent");
    QVERIFY(!editorOpened);
    QVERIFY(User->Dialogs.isEmpty());
    QVERIFY(User->Questions.isEmpty());
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
    // There is no QUIT at the end: disconnecting while a reply is still due breaks the connection
    // off without another command.
    QCOMPARE(Transcript(server), LoginTranscript + QStringList{"CWD uno"});
    QVERIFY(!form->Connected);
    QCOMPARE(list.Count(), 0);
    QCOMPARE(EndedMismatch(*form), QString());
}

void RemotePaneTest::desconectarDuringDeleteEndsCleanly() {
    PyFtpServer server;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFile(server.Home() / name);
    fs::create_directory(server.Home() / "arbol");
    const auto form = Connected(server.Port());
    // Disconnects while the question about "b.txt" is open, after "a.txt" has been deleted. User's
    // answer would be Yes, so "b.txt" is kept by the lost connection and not by the answer.
    User->BeforeAnswer = [&](const QString& name) {
        if (name == QStringLiteral("b.txt"))
            form->DesconectarClick();
    };

    SelectOnly(*form->ListView2, Captions(*form->ListView2));
    form->EliminarR->trigger();

    QCOMPARE(User->Questions, (QStringList{"a.txt", "b.txt"}));
    // Only "a.txt" is gone; nothing after the disconnection reached the disk, and "c.txt" and
    // "arbol" were not even asked about.
    QCOMPARE(OnDisk(server.Home()), (std::set<std::string>{"arbol", "b.txt", "c.txt"}));
    QVERIFY(!form->Connected);
    QCOMPARE(form->ListView2->Count(), 0);
    QCOMPARE(form->ComboBox2->count(), 0);
    QCOMPARE(EndedMismatch(*form), QString());
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
}

// The window takes no input while it deletes, but a box an engine event opens meanwhile does.
void RemotePaneTest::messageBoxDuringDeleteTakesInput() {
    FakeFtpServer server;
    ScriptLogin(server, FileLine("a.txt") + FileLine("b.txt"));
    // The 502 for the first file is what opens the message box. The delete has to go on with
    // "b.txt" once the box is closed, and the refresh then still lists "a.txt".
    server.Expect("DELE a.txt")
        .Send("502 No implementado.\r\n")
        .Expect("DELE b.txt")
        .Send("250 Borrado.\r\n")
        .Expect("PWD")
        .Send("257 \"/\" es la actual.\r\n")
        .Expect("PORT")
        .Send("200 Bien.\r\n")
        .Expect("LIST")
        .Send("150 Ahi va.\r\n")
        .DataConnect()
        .DataWrite(FileLine("a.txt"))
        .DataClose()
        .Send("226 Hecho.\r\n")
        .Expect("QUIT")
        .Send("221 Adios.\r\n");
    server.Start();
    const auto form = Connected(server.Port());
    // Leaves a single question, so that the box opens in the middle of a run that asks nothing
    // more.
    User->Answer = [](const QString&) { return TDeleteForm::YesToAll; };

    SelectOnly(*form->ListView2, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    form->EliminarR->trigger();

    // An exact match: if the window's block on input covered the box too, the text would end in "
    // (no input)".
    QCOMPARE(User->Boxes, QStringList{QString::fromUtf8("Función no soportada")});
    QCOMPARE(User->Questions, QStringList{"a.txt"});
    QCOMPARE(Captions(*form->ListView2), QStringList{"a.txt"});
    QVERIFY2(server.Failure().empty(), server.Failure().c_str());
    QCOMPARE(EndedMismatch(*form), QString());
}

// A long delete shows its progress; "Cancelar" there stops it inside the folder: the file under
// way goes, none after it, and the session is in step for the refresh that follows.
void RemotePaneTest::longDeleteStopsAtCancelarOfItsProgress() {
    PyFtpServer server;
    // Enough files for the click, made at ten or more, to come well before the last one.
    constexpr int Files = 30;
    fs::create_directories(server.Home() / "arbol");
    for (int i = 0; i < Files; ++i)
        WriteFile(server.Home() / "arbol" / (std::to_string(i) + ".txt"));
    const auto form = Connected(server.Port());
    // Shows the progress at once, as a delete of thirty small files could end within the usual
    // delay. cleanup puts the value back.
    TDeleteProgressForm::ShowAfterMs = 0;

    int cancelledAt = 0;
    QString figures;
    QTimer cancel; // polled from the engine's waits and the progress dialog's own turns
    // Looks for the dialog among the top-level windows because the command creates it and the test
    // has no pointer to it. A dialog not yet visible or with fewer than ten files done is left for
    // a later turn.
    connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<TDeleteProgressForm*>(widget);
            if (progress && progress->isVisible() && progress->Done() >= 10) {
                // Stopped first, so that the click is made once. The count and the label are read
                // before the click, while the dialog surely still exists.
                cancel.stop();
                cancelledAt = progress->Done();
                figures = progress->Label2->text();
                QTest::mouseClick(progress->Button1, Qt::LeftButton);
            }
        }
    });
    cancel.start(0);
    SelectOnly(*form->ListView2, {QStringLiteral("arbol")});
    form->EliminarR->trigger();

    QCOMPARE(User->Questions, QStringList{"arbol/"});
    // Fails if the dialog was never caught, which leaves 0, and also if all files were done by
    // then, as nothing would have been stopped.
    QVERIFY2(cancelledAt >= 10 && cancelledAt < Files, qPrintable(QString::number(cancelledAt)));
    QVERIFY2(figures.endsWith(QStringLiteral(" archivos borrados")), qPrintable(figures));
    // The folder itself and the files not deleted: cancelled at 12, 1 + 30 - 12 leaves 19 entries.
    // A file deleted beyond the count read at the click would make this fail.
    QCOMPARE(OnDisk(server.Home()).size(), std::size_t(1 + Files - cancelledAt));
    QCOMPARE(Captions(*form->ListView2), QStringList{"arbol"});
    QCOMPARE(EndedMismatch(*form), QString());
    QVERIFY2(User->Boxes.isEmpty(), qPrintable(User->Boxes.join(" | ")));
}

// Provides main with the application object the widgets need. The .moc file has to be included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(RemotePaneTest)
#include "RemotePaneTest.moc"
