// Transfers as the user runs them, against pyftpdlib: the window's commands over the panes'
// selections, the transfer modes, whole folder trees both ways, cancelling, link loops and the
// way back when a folder cannot be entered.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include <numeric>

#include <sys/stat.h>

using namespace transfertest;
using vesk::test::PyFtpServer;

// Drives a real form against a live FTP server and checks what ends up on disk, in the log and on
// the progress dialog. Qt Test calls init and cleanup around each test row, so settings, local
// folder and server are new for each one. A test writes files under LocalRoot and Home, gets a
// logged-in form, selects rows in a pane and calls UploadClick or DownloadClick. The checks come
// straight after that call, so they rely on it returning only when the command has ended. To act
// or look while a command runs, the tests wrap the form's packet callbacks or use timers.
class TransferTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void typeCommands_data();
    void typeCommands();
    void treeBothWays();
    void cancelInTheMiddle_data();
    void cancelInTheMiddle();
    void cancelInsideASubfolder_data();
    void cancelInsideASubfolder();
    void linkLoopUpload();
    void folderThatCannotBeEntered_data();
    void folderThatCannotBeEntered();
    void commandProgress_data();
    void commandProgress();
    void otherSessionsGoOnUnderTheQuestion();
    void figuresOfSeveralSessions();

private:
    std::unique_ptr<TFormMain> Connected();

    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    QString StartFolder;
    fs::path LocalRoot;
    fs::path Home;
};

// The order matters: the data folder lies inside the settings folder, and StartFolder must be read
// before the working directory moves. QVERIFY returns from init on failure, which leaves Server
// null.
void TransferTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(Local->path().toStdString());
    // The working directory is the local side of a transfer: a download lands in it, which is why
    // the tests look for results under LocalRoot.
    QVERIFY(QDir::setCurrent(Local->path()));
    Server = std::make_unique<PyFtpServer>();
    Home = Server->Home();
}

// Undoes init for the next row, and also has to cope with a test that stopped half way through at
// a failed check.
void TransferTest::cleanup() {
    Server.reset();
    // The process leaves the temporary folder before it is removed; otherwise its working
    // directory would no longer exist when the next init reads currentPath.
    QDir::setCurrent(StartFolder);
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    // Override cursors are a stack in Qt, so one restore may not be enough. The loop pops until
    // none is left, and one test's busy cursor does not carry over to the next.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

// The caller owns the form. As a local of the test it is destroyed before cleanup stops the
// server. The tests that need three sessions call FormConnectedByCommand directly instead.
std::unique_ptr<TFormMain> TransferTest::Connected() {
    return FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
}

// Builds six rows, three modes for each direction. The expected lists hold only TYPE and the
// transfer verb, in the exact order they must appear in the log.
void TransferTest::typeCommands_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("mode"); // 0 binary, 1 ASCII, 2 automatic
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second"); // the same command again in the same session

    // Turns a verb and names into log lines: "STOR" with a.txt and b.bin gives "STOR a.txt", "STOR
    // b.bin".
    const auto sent = [](const char* verb, std::initializer_list<const char*> names) {
        QStringList lines;
        for (const char* name : names)
            lines << QString::fromLatin1(verb) + QLatin1Char(' ') + QString::fromLatin1(name);
        return lines;
    };
    for (const bool upload : {true, false}) {
        const char* verb = upload ? "STOR" : "RETR";
        const QString way = upload ? QStringLiteral("upload") : QStringLiteral("download");
        // Text files go first, so the type changes once within a command instead of around each
        // file. The command ends in TYPE I, so the repeat needs TYPE A again and both lists are
        // the same. c.TXT counts as text although the configured extension is "txt", so case must
        // not matter.
        const QStringList automatic = QStringList{"TYPE A"} + sent(verb, {"a.txt", "c.TXT"}) +
                                      QStringList{"TYPE I"} + sent(verb, {"b.bin"});
        QTest::newRow(qPrintable(way + ", automatic: text files first in ASCII"))
            << upload << 2 << automatic << automatic;
        // With a fixed mode the type is still in force when the command is repeated, so the second
        // list has the transfers alone and no TYPE line.
        const QStringList all = sent(verb, {"a.txt", "b.bin", "c.TXT"});
        QTest::newRow(qPrintable(way + ", binary: the type once per session"))
            << upload << 0 << QStringList{"TYPE I"} + all << all;
        QTest::newRow(qPrintable(way + ", ASCII"))
            << upload << 1 << QStringList{"TYPE A"} + all << all;
    }
}

// Runs the same selection twice in one session and compares only the commands each run added to
// the log. That shows both the order of the files and whether the type is sent again without need.
void TransferTest::typeCommands() {
    QFETCH(bool, upload);
    QFETCH(int, mode);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);

    const fs::path source = upload ? LocalRoot : Home;
    const std::map<std::string, std::string> files{
        {"a.txt", "uno\n"}, {"b.bin", BinaryBytes(70000, 1)}, {"c.TXT", "dos\n"}};
    for (const auto& [name, bytes] : files)
        WriteFile(source / name, bytes);
    const auto form = Connected();
    QVERIFY(form->Connected);
    form->TextExtensions = {QStringLiteral("txt")};
    // Indexed by the mode number of the data rows: 0 is ToolButton5, 1 is ToolButton6 and 2 is
    // ToolButton1. Reordering the array would trigger the wrong mode.
    QAction* modes[] = {form->ToolButton5, form->ToolButton6, form->ToolButton1};
    modes[mode]->trigger();
    QCOMPARE(form->TransferMode, mode);
    QVERIFY(modes[mode]->isChecked());

    const QStringList verbs{QStringLiteral("TYPE"),
                            upload ? QStringLiteral("STOR") : QStringLiteral("RETR")};
    TListView* pane = upload ? form->ListView1 : form->ListView2;
    QStringList before;
    // The second time every target exists: "Sobrescribir" for each.
    TModalAnswerer answerer;
    for (const QStringList& expected : {first, second}) {
        SelectInPane(pane, {"a.txt", "b.bin", "c.TXT"}, {});
        upload ? form->UploadClick() : form->DownloadClick();
        QCOMPARE(CommandEndMismatch(*form), QString());
        // The log keeps the lines of the earlier command, so the ones already seen are cut off the
        // front. On the first pass `before` is empty and nothing is cut.
        QCOMPARE(LoggedCommands(*form, verbs).mid(before.size()), expected);
        before = LoggedCommands(*form, verbs);
    }
    // In ASCII the server may convert line ends; the other modes move the bytes as they are.
    const fs::path target = upload ? Home : LocalRoot;
    if (mode != 1)
        QCOMPARE(ReadFile(target / "b.bin"), files.at("b.bin"));
    // The type of the last file sent stays current. Automatic mode finishes with b.bin, so it ends
    // at 0 just as binary does.
    QCOMPARE(form->CurrentType, mode == 1 ? 1 : 0);
    // Three questions in all, one per file of the second run. The first run finds no targets and
    // must ask nothing.
    QCOMPARE(answerer.Asked.size(), 3);
    QCOMPARE(answerer.Boxes, QStringList());
}

// One expected tree serves both directions. It holds dot files, an empty file, an empty folder and
// names with spaces, all of which must survive the trip.
void TransferTest::treeBothWays() {
    const fs::path top = LocalRoot / "mi carpeta";
    WriteFile(top / "un archivo.bin", BinaryBytes(50000, 2));
    WriteFile(top / "vacio", "");
    WriteFile(top / ".oculto", "punto\r\n");
    WriteFile(top / ".svn" / "entries", "no se envia");
    WriteFile(top / "sub carpeta" / "otro archivo.txt", "linea\r\nlinea\n");
    WriteFile(top / "sub carpeta" / ".perfil", BinaryBytes(20000, 3));
    WriteFile(top / "sub carpeta" / "mas hondo" / "x", "x");
    fs::create_directories(top / "carpeta vacia");
    // Taken before the pipe is created, so the pipe is not expected on the server and Tree never
    // comes across it.
    std::map<std::string, std::string> expected = Tree(top);
    // The prefix removes both the ".svn" folder entry and ".svn/entries" below it, while ".oculto"
    // and "sub carpeta/.perfil" stay expected.
    std::erase_if(expected, [](const auto& entry) { return entry.first.starts_with(".svn"); });
    QVERIFY(::mkfifo((top / "tuberia").c_str(), 0600) == 0); // would wait forever if opened
    const auto form = Connected();
    QVERIFY(form->Connected);

    SelectInPane(form->ListView1, {}, {"mi carpeta"});
    form->UploadClick();
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(Tree(Home / "mi carpeta"), expected);
    QCOMPARE(QDir::currentPath(), Local->path());
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/"));

    // The way back: a dot folder on the server stays there.
    WriteFile(Home / "mi carpeta" / ".git" / "HEAD", "no se recibe");
    // The download goes to an empty folder of its own. In LocalRoot the original "mi carpeta" is
    // still there, and a comparison could pass on files that never came down.
    const fs::path received = LocalRoot / "recibido";
    fs::create_directories(received);
    QVERIFY(QDir::setCurrent(QString::fromStdString(received.string())));
    SelectInPane(form->ListView2, {}, {"mi carpeta"});
    form->DownloadClick();
    QCOMPARE(CommandEndMismatch(*form), QString());
    // `expected` has no ".git", so this also proves that the dot folder just added on the server
    // was left behind.
    QCOMPARE(Tree(received / "mi carpeta"), expected);
    QCOMPARE(QDir::currentPath(), QString::fromStdString(received.string()));
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/"));
}

void TransferTest::cancelInTheMiddle_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("escape");
    QTest::newRow("upload, \"Cancelar\"") << true << false;
    QTest::newRow("upload, Esc") << true << true;
    QTest::newRow("download, \"Cancelar\"") << false << false;
    QTest::newRow("download, Esc") << false << true;
}

// Cancels from inside the packet callback, while UploadClick or DownloadClick is still on the
// stack, then checks what was moved and that the same form can start over.
void TransferTest::cancelInTheMiddle() {
    QFETCH(bool, upload);
    QFETCH(bool, escape);

    const fs::path source = upload ? LocalRoot : Home;
    const fs::path target = upload ? Home : LocalRoot;
    const QStringList names{"f1", "f2", "f3", "f4"};
    for (int i = 0; i < names.size(); ++i)
        WriteFile(source / names[i].toStdString(), BinaryBytes(3 << 20, i));
    const auto form = Connected();
    QVERIFY(form->Connected);

    // At the first piece of the second file, as a user would press it while it runs.
    QString seenCaption;
    bool seenInputOff = false;
    bool cancelled = false;
    // A reference, so the assignment below replaces the form's own callback. The capture `shown =
    // progress` copies the old callback first, and calling it keeps the dialog up to date.
    auto& progress = upload ? form->NMFTP1.OnPacketSent : form->NMFTP1.OnPacketRecvd;
    progress = [&, shown = progress] {
        shown();
        TProgressForm* dialog = form->ProgressForm;
        // The callback stays installed for the rest of the test, including the second command, so
        // `cancelled` makes sure the dialog is pressed only once.
        if (cancelled || !dialog || dialog->Label1->text() != QStringLiteral("f2"))
            return;
        // Set before the click or key press, so a packet reported while that event is handled
        // cannot cancel a second time.
        cancelled = true;
        seenCaption = dialog->windowTitle();
        // The state is stored and checked later, because a failed QVERIFY here would only return
        // from the lambda and the command would carry on.
        seenInputOff = !form->centralWidget()->isEnabled() && dialog->isEnabled() &&
                       dialog->Button1->isEnabled() && dialog->isVisible();
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    };
    SelectInPane(upload ? form->ListView1 : form->ListView2, names, {});
    upload ? form->UploadClick() : form->DownloadClick();

    QVERIFY2(cancelled, "the second file never started");
    QCOMPARE(seenCaption,
             upload ? QStringLiteral("Enviando archivos") : QStringLiteral("Recibiendo archivos"));
    QVERIFY2(seenInputOff, "the window took input or the dialog did not");
    QCOMPARE(CommandEndMismatch(*form), QString());
    // The flag outlives the cancelled command and is cleared by the next one, as the check after
    // the second command shows.
    QVERIFY(form->AbortRequested);
    QCOMPARE(ReadFile(target / "f1"), ReadFile(source / "f1"));
    // f1 had finished, and f3 and f4 must not have begun. f2 was cut off part way, so nothing is
    // claimed about it.
    QVERIFY(!fs::exists(target / "f3"));
    QVERIFY(!fs::exists(target / "f4"));

    // At once, a new command moves its file whole.
    SelectInPane(upload ? form->ListView1 : form->ListView2, {"f4"}, {});
    upload ? form->UploadClick() : form->DownloadClick();
    QCOMPARE(CommandEndMismatch(*form), QString());
    QVERIFY(!form->AbortRequested);
    QVERIFY2(fs::exists(target / "f4"), qPrintable(LogTexts(*form).join(QLatin1Char('\n'))));
    QVERIFY(ReadFile(target / "f4") == ReadFile(source / "f4"));
}

void TransferTest::cancelInsideASubfolder_data() {
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

// "Cancelar" two levels down: both sides and both panes are back where the command started, and
// the next command works from there.
void TransferTest::cancelInsideASubfolder() {
    QFETCH(bool, upload);
    const fs::path source = upload ? LocalRoot : Home;
    const fs::path target = upload ? Home : LocalRoot;
    // The test depends on the order of the walk: a.bin before the subfolder, and grande.bin before
    // otro.bin within it. The checks on a.bin and otro.bin after the cancel rest on that.
    WriteFile(source / "arbol" / "a.bin", "a");
    WriteFile(source / "arbol" / "sub" / "grande.bin", BinaryBytes(3 << 20, 7));
    WriteFile(source / "arbol" / "sub" / "otro.bin", "otro");
    WriteFile(source / "despues.txt", "despues");
    const auto form = Connected();
    QVERIFY(form->Connected);
    // Read before the command, since the box has to show this same text again once the command has
    // been cancelled in the subfolder.
    const QString startRemote = form->ComboBox2->currentText();

    bool cancelled = false;
    auto& progress = upload ? form->NMFTP1.OnPacketSent : form->NMFTP1.OnPacketRecvd;
    progress = [&, shown = progress] {
        shown();
        TProgressForm* dialog = form->ProgressForm;
        // Acts only on the file in "sub", so both the local and the remote side have left their
        // starting folders when the button is pressed.
        if (cancelled || !dialog || dialog->Label1->text() != QStringLiteral("grande.bin"))
            return;
        cancelled = true;
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    };
    SelectInPane(upload ? form->ListView1 : form->ListView2, {}, {"arbol"});
    upload ? form->UploadClick() : form->DownloadClick();

    QVERIFY2(cancelled, "the file in the subfolder never started");
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(QDir::currentPath(), Local->path());
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/"));
    QCOMPARE(form->ComboBox2->currentText(), startRemote);
    QCOMPARE(ReadFile(target / "arbol" / "a.bin"), std::string("a"));
    QVERIFY(!fs::exists(target / "arbol" / "sub" / "otro.bin"));
    if (!upload) // the part received stays in its ".part" file
        QVERIFY(!fs::exists(target / "arbol" / "sub" / "grande.bin"));
    QVERIFY(LogTexts(*form).contains(QStringLiteral("Transferencia cancelada: \"grande.bin\"")));
    // The pane on the side that received shows the folder the command started in.
    TListView* received = upload ? form->ListView2 : form->ListView1;
    // "arbol" did not exist on the receiving side when the form connected. Finding it in the pane
    // therefore shows that the list was refreshed, and refreshed for the starting folder, not for
    // "arbol" or "sub".
    bool listed = false;
    for (int row = 0; row < received->Count(); ++row)
        listed = listed || received->Caption(row) == QStringLiteral("arbol");
    QVERIFY2(listed, "the pane does not list the starting folder");

    SelectInPane(upload ? form->ListView1 : form->ListView2, {"despues.txt"}, {});
    upload ? form->UploadClick() : form->DownloadClick();
    QCOMPARE(ReadFile(target / "despues.txt"), std::string("despues"));
}

// An upload follows links to folders, so a link back to a folder it is already inside would never
// end. Three such links must be skipped and logged, while one that leads elsewhere is sent as an
// ordinary folder.
void TransferTest::linkLoopUpload() {
    const fs::path top = LocalRoot / "arbol";
    WriteFile(top / "f", "f");
    WriteFile(top / "sub" / "g", "g");
    WriteFile(LocalRoot / "otra" / "h", "h");
    // A relative target is resolved from the folder that holds the link: ".." in "arbol/sub" is
    // "arbol", but ".." in "arbol" is LocalRoot.
    fs::create_directory_symlink("..", top / "sub" / "vuelta"); // "arbol", on the way down
    fs::create_directory_symlink(".", top / "yo");              // "arbol" itself
    fs::create_directory_symlink("..", top / "casa");           // the folder the upload starts in
    fs::create_directory_symlink("../otra", top / "fuera");     // elsewhere: followed
    const auto form = Connected();
    QVERIFY(form->Connected);

    SelectInPane(form->ListView1, {}, {"arbol"});
    form->UploadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    // A skipped link leaves no trace, not even an empty folder. "fuera" arrives as a real folder
    // with the content of "otra".
    const std::map<std::string, std::string> expected{
        {"f", "f"}, {"sub", "<dir>"}, {"sub/g", "g"}, {"fuera", "<dir>"}, {"fuera/h", "h"}};
    QCOMPARE(Tree(Home / "arbol"), expected);
    QCOMPARE(QDir::currentPath(), Local->path());
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/"));
    const QStringList log = LogTexts(*form);
    for (const char* name : {"vuelta", "yo", "casa"})
        QVERIFY2(log.contains(QStringLiteral("Se omite la carpeta \"%1\": ya se está enviando "
                                             "(enlace en bucle)")
                                  .arg(QLatin1String(name))),
                 name);
}

void TransferTest::folderThatCannotBeEntered_data() {
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload: a remote file has the folder's name") << true;
    QTest::newRow("download: a local file has the folder's name") << false;
}

// A plain file occupies the folder's name on the receiving side, so the folder can be neither
// created nor entered there. The command must report it, stay in its starting folders and leave
// that file alone.
void TransferTest::folderThatCannotBeEntered() {
    QFETCH(bool, upload);
    // The folder's content, on the side it comes from; a file of its name on the other side.
    const fs::path source = upload ? LocalRoot : Home;
    const fs::path target = upload ? Home : LocalRoot;
    WriteFile(source / "carpeta" / "dentro.txt", "dentro");
    WriteFile(source / "despues.txt", "despues");
    WriteFile(target / "carpeta", "un archivo");
    const auto form = Connected();
    QVERIFY(form->Connected);

    TModalAnswerer answerer;
    SelectInPane(upload ? form->ListView1 : form->ListView2, {}, {"carpeta"});
    upload ? form->UploadClick() : form->DownloadClick();
    QCOMPARE(CommandEndMismatch(*form), QString());
    // Named at the end of the command, never skipped in silence.
    QCOMPARE(answerer.Boxes.size(), 1);
    QVERIFY2(answerer.Boxes.first().contains(QStringLiteral("carpeta:")),
             qPrintable(answerer.Boxes.first()));
    QCOMPARE(QDir::currentPath(), Local->path());
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/"));
    // If the walk went on after failing to enter the folder, its content would land one level too
    // high, here.
    QVERIFY(!fs::exists(target / "dentro.txt"));
    QCOMPARE(ReadFile(target / "carpeta"), std::string("un archivo"));

    // The next command works from the folders the user sees.
    SelectInPane(upload ? form->ListView1 : form->ListView2, {"despues.txt"}, {});
    upload ? form->UploadClick() : form->DownloadClick();
    QCOMPARE(ReadFile(target / "despues.txt"), std::string("despues"));
}

void TransferTest::commandProgress_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QStringList>("names");
    const QStringList three{"f1", "f2", "f3"};
    QTest::newRow("download of three files: the command's bar") << false << three;
    QTest::newRow("upload of three files: the command's bar") << true << three;
    QTest::newRow("download of one file: no command bar") << false << QStringList{"f1"};
}

// Takes a snapshot of the dialog at each packet, then checks the whole series after the command:
// the sequence of file lines, and a command bar that grows from file to file.
void TransferTest::commandProgress() {
    QFETCH(bool, upload);
    QFETCH(QStringList, names);
    const fs::path source = upload ? LocalRoot : Home;
    QList<int64_t> sizes;
    // Sizes differ so that the files can be told apart on the bar: 200, 350 and 500 KiB, that is
    // 204800, 358400 and 512000 bytes, 1075200 in total.
    for (int i = 0; i < names.size(); ++i) {
        const std::string bytes = BinaryBytes((200 + 150 * i) << 10, i);
        WriteFile(source / names[i].toStdString(), bytes);
        sizes << int64_t(bytes.size());
    }
    const int64_t total = std::accumulate(sizes.begin(), sizes.end(), int64_t{0});
    const auto form = Connected();
    QVERIFY(form->Connected);

    struct TSeen {
        QString File;
        bool Shown = false;
        int Bar = 0;
        int Maximum = 0;
    };
    QList<TSeen> seen;
    auto& progress = upload ? form->NMFTP1.OnPacketSent : form->NMFTP1.OnPacketRecvd;
    progress = [&, shown = progress] {
        shown();
        TProgressForm* dialog = form->ProgressForm;
        if (!dialog)
            return;
        dialog->ShowFigures(); // as the repaint timer would
        // isVisibleTo asks whether the bar would show whenever the dialog does, so the answer does
        // not depend on the dialog being on screen at that moment.
        seen.append({dialog->Label5->text(), dialog->ProgressBar2->isVisibleTo(dialog),
                     dialog->ProgressBar2->value(), dialog->ProgressBar2->maximum()});
    };
    SelectInPane(upload ? form->ListView1 : form->ListView2, names, {});
    upload ? form->UploadClick() : form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QVERIFY(!seen.isEmpty());
    QStringList counted;
    // Folds a run of equal lines into one. Only neighbours are compared, so a line that came back
    // later would be listed again and fail the comparison.
    for (const TSeen& s : seen)
        if (counted.isEmpty() || counted.last() != s.File)
            counted << s.File;
    // One file reads as that file; several count the files finished.
    QStringList expected;
    // Three files give "Archivo 0 de 3", "1 de 3" and "2 de 3"; "3 de 3" is not expected, since no
    // packet follows the end of the last file. A single file gives "Archivo 1 de 1".
    for (int number = 1; number <= names.size(); ++number)
        expected << QStringLiteral("Archivo %1 de %2")
                        .arg(names.size() == 1 ? number : number - 1)
                        .arg(names.size());
    QCOMPARE(counted, expected);
    if (names.size() == 1) {
        for (const TSeen& s : seen)
            QVERIFY2(!s.Shown, "a command bar for one file");
        return;
    }
    int before = 0;
    for (const TSeen& s : seen) {
        QVERIFY2(s.Shown, qPrintable(s.File));
        // The command bar counts bytes, so its maximum is the sum of all the files from the first
        // packet on.
        QCOMPARE(s.Maximum, total);
        QVERIFY2(s.Bar >= before, qPrintable(s.File));
        before = s.Bar;
    }
    // The second file starts from where the first one ended, not from zero.
    const auto second = std::find_if(seen.begin(), seen.end(),
                                     [&](const TSeen& s) { return s.File == expected[1]; });
    // The search cannot come up empty, because `counted` already matched `expected`, and
    // single-file rows have returned by now. At the first packet of the second file the bar must
    // already be beyond 204800.
    QVERIFY(second->Bar > sizes[0]);
    QCOMPARE(seen.last().Bar, total);
}

// With three sessions, "Archivo existente" is a modal dialog, and the further sessions go on
// moving the files queued before it while it waits, their lines marked in the log.
void TransferTest::otherSessionsGoOnUnderTheQuestion() {
    // These twenty files sit directly in "arbol" and are queued before "sub" is walked, so there
    // is still work for the other sessions when the question about existe.txt comes up.
    for (int file = 0; file < 20; ++file)
        WriteFile(Home / "arbol" / ("archivo " + std::to_string(file)),
                  BinaryBytes(3000, static_cast<unsigned>(file)));
    WriteFile(Home / "arbol" / "sub" / "existe.txt", "nuevo");
    WriteFile(LocalRoot / "arbol" / "sub" / "existe.txt", "viejo");
    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password, 3, true);
    QVERIFY(form->Connected);
    // Matches "[2] RETR " and "[3] RETR " only, leaving out the first session. It counts commands
    // sent, not files completed.
    const QRegularExpression further(QStringLiteral("\\[[23]\\] RETR "));
    const auto moved = [&] { return LogText(*form).count(further); };
    int atQuestion = -1;
    int underQuestion = -1;
    QElapsedTimer asked;
    QTimer answer;
    // DownloadClick has not returned while the question is open. The timer still fires because the
    // modal dialog runs an event loop, and that is how the test gets to watch and answer it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The cast gives null when there is no modal widget or when it is of another type, so the
        // timer simply waits for the next tick.
        auto* dialog = qobject_cast<TExistingFileForm*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The first sight of the dialog sets the baseline; only transfers begun after it count as
        // made under the question.
        if (atQuestion < 0) {
            atQuestion = moved();
            asked.start();
        }
        // Answers after three more transfers, or after 30 seconds in any case. Without the time
        // limit a stalled session would hang the test instead of failing the check on
        // underQuestion.
        if (moved() >= atQuestion + 3 || asked.elapsed() > 30000) {
            underQuestion = moved() - atQuestion;
            dialog->Sobrescribir->click();
        }
    });
    answer.start(10);

    SelectInPane(form->ListView2, {}, {"arbol"});
    form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QVERIFY2(underQuestion >= 3, "further sessions moving files while the question waits");
    QCOMPARE(ReadFile(LocalRoot / "arbol" / "sub" / "existe.txt"), std::string("nuevo"));
    for (int file = 0; file < 20; ++file)
        QCOMPARE(ReadFile(LocalRoot / "arbol" / ("archivo " + std::to_string(file))),
                 BinaryBytes(3000, static_cast<unsigned>(file)));
    QCOMPARE(form->NMFTP1.CurrentRemoteDir(), std::string("/"));
}

namespace {

// The first figure of an amount ("3,5 MB de 9,0 MB"), in bytes.
double AmountBytes(const QString& text) {
    // "3,5 MB de 9,0 MB" splits into "3,5", "MB" and so on, giving 3.5 * 1048576 = 3670016. The
    // number is read in the default locale, which must be the one the dialog writes with. Fewer
    // than two words or an unreadable number gives -1.
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() < 2)
        return -1;
    // Units are powers of 1024, and any unit other than GB or MB is taken as 1024 bytes.
    const double units = words[1] == QStringLiteral("GB")   ? 1 << 30
                         : words[1] == QStringLiteral("MB") ? 1 << 20
                                                            : 1 << 10;
    bool ok = false;
    const double value = QLocale().toDouble(words[0], &ok);
    return ok ? value * units : -1;
}

// What does not add up on the dialog now; empty when all does.
QString FiguresMismatch(const TProgressForm& dialog, int sessions, int files) {
    // Accepts "Archivo 2 de 9" and "Archivo 2 de 9 (3 en curso)". The third group is empty when
    // the part in brackets is absent.
    static const QRegularExpression line(
        QStringLiteral("^Archivo (\\d+) de (\\d+)(?: \\((\\d+) en curso\\))?$"));
    const QRegularExpressionMatch count = line.match(dialog.Label5->text());
    if (!count.hasMatch())
        return QStringLiteral("file line \"%1\"").arg(dialog.Label5->text());
    if (count.captured(1).toInt() > count.captured(2).toInt() || count.captured(2).toInt() != files)
        return QStringLiteral("file line \"%1\"").arg(dialog.Label5->text());
    // The part in brackets must give at least two files, so one file moving alone has to be shown
    // without it, and no more than one file per session can be moving.
    if (!count.captured(3).isEmpty() &&
        (count.captured(3).toInt() < 2 || count.captured(3).toInt() > sessions))
        return QStringLiteral("file line \"%1\"").arg(dialog.Label5->text());
    for (const auto& [bar, percent] : {std::pair{dialog.ProgressBar1, dialog.Label4},
                                       std::pair{dialog.ProgressBar2, dialog.Label7}}) {
        // A bar without a range has no percentage to compare, and skipping it also avoids dividing
        // by zero below.
        if (bar->maximum() <= 0)
            continue;
        if (bar->value() > bar->maximum())
            return QStringLiteral("%1 past its end").arg(bar->objectName());
        // Widened to 64 bits because a byte count above about 21 million times 100 overflows an
        // int. The division drops the fraction: 2 of 3 reads "66%".
        const QString shown =
            QString::number(int64_t{bar->value()} * 100 / bar->maximum()) + QLatin1Char('%');
        // Before its first figures a bar is empty and reads nothing.
        if (percent->text() != shown && !(percent->text().isEmpty() && bar->value() == 0))
            return QStringLiteral("%1 reads %2 at %3 of %4")
                .arg(bar->objectName(), percent->text())
                .arg(bar->value())
                .arg(bar->maximum());
    }
    const QStringList amount = dialog.Label8->text().split(QStringLiteral(" de "));
    // The order of the tests counts: an unreadable first amount is -1 and would pass as smaller.
    // An unreadable second one is caught by the comparison, as any valid first amount is greater
    // than -1.
    if (amount.size() != 2 || AmountBytes(amount[0]) < 0 ||
        AmountBytes(amount[0]) > AmountBytes(amount[1]))
        return QStringLiteral("command amount \"%1\"").arg(dialog.Label8->text());
    return {};
}

} // namespace

// Three sessions fetch nine files: while they run, every figure of the dialog agrees with the
// others, the file line counts the files finished and those moving, and the command's amount
// is the command's.
void TransferTest::figuresOfSeveralSessions() {
    constexpr int Files = 9;
    constexpr int Sessions = 3;
    QStringList names;
    int64_t total = 0;
    // Sizes run from 768 to 1280 KiB in steps of 64, 9 MiB altogether, so the files do not all end
    // together.
    for (int i = 0; i < Files; ++i) {
        names << QStringLiteral("f%1.bin").arg(i);
        const std::string bytes = BinaryBytes((768 + 64 * i) << 10, i);
        WriteFile(Home / names.last().toStdString(), bytes);
        total += int64_t(bytes.size());
    }
    const auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User,
                                             PyFtpServer::Password, Sessions, true);
    QVERIFY(form->Connected);

    QString mismatch;
    int checks = 0;
    int mostMoving = 0;
    int lastBar = 0;
    double mostDone = 0;
    // Called by both the timer and the packet callback, which share the counters through the
    // captured references.
    const auto check = [&] {
        TProgressForm* dialog = form->ProgressForm;
        // Once something fails to add up the checks stop, so the message reported at the end is
        // the first one found.
        if (!dialog || !mismatch.isEmpty())
            return;
        dialog->ShowFigures();
        // Nothing is compared until the command bar is on show, so `checks` counts only real
        // comparisons. The test later requires at least one, or it could pass without having
        // looked.
        if (!dialog->ProgressBar2->isVisibleTo(dialog))
            return;
        ++checks;
        mismatch = FiguresMismatch(*dialog, Sessions, Files);
        static const QRegularExpression moving(QStringLiteral("\\((\\d+) en curso\\)"));
        const QRegularExpressionMatch match = moving.match(dialog->Label5->text());
        if (match.hasMatch())
            mostMoving = std::max(mostMoving, match.captured(1).toInt());
        // Kept apart from FiguresMismatch because it needs the value of the previous check:
        // figures can agree with one another and still have gone backwards.
        if (dialog->ProgressBar2->value() < lastBar)
            mismatch = QStringLiteral("the command's bar went back");
        lastBar = dialog->ProgressBar2->value();
        mostDone = std::max(mostDone, AmountBytes(dialog->Label8->text()));
    };
    // The packet callback is set on NMFTP1 alone. The timer adds checks in between, so the dialog
    // is also looked at when that engine has nothing to report.
    QTimer watch;
    connect(&watch, &QTimer::timeout, check);
    watch.start(1);
    form->NMFTP1.OnPacketRecvd = [&, shown = form->NMFTP1.OnPacketRecvd] {
        shown();
        check();
    };
    SelectInPane(form->ListView2, names, {});
    form->DownloadClick();
    watch.stop();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(mismatch, QString());
    QVERIFY(checks > 0);
    // Transfers made strictly one after another would leave every file intact and every figure
    // consistent, so real overlap has to be required separately.
    QVERIFY2(mostMoving >= 2, "never several files moving at once");
    // The command's amount passes any one file's size: it is not the running file's.
    QVERIFY2(mostDone > 2 * ((768 + 64 * Files) << 10), qPrintable(QString::number(mostDone)));
    for (const QString& name : names)
        QCOMPARE(fs::file_size(LocalRoot / name.toStdString()),
                 fs::file_size(Home / name.toStdString()));
    QVERIFY(total > 0);
}

// Supplies main with an application object and runs the test slots. The class with Q_OBJECT is
// defined in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TransferTest)
#include "TransferTest.moc"
