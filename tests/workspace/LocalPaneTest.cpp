// The local pane as the user works it: real folders in a temporary place, the real window
// offscreen, the dialogs answered as they open.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <ctime>
#include <unistd.h>
#include <utime.h>

namespace {

// Answers every modal dialog that opens while it lives, with `answer`, and keeps what each
// dialog said. A dialog the script does not expect is closed too, so a test never hangs on it.
class TModalWatch {
public:
    // The timer keeps firing inside a dialog's own event loop, so a dialog is answered even while
    // the code that opened it is blocked. Polling ends when the watch is destroyed, so it has to
    // outlive the dialogs it is meant for.
    explicit TModalWatch(std::function<void(QWidget*)> answer) : Answer(std::move(answer)) {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
        Timer.start();
    }
    // Gains an entry on each poll that finds a dialog. The answer therefore has to close the
    // dialog in that same call, or its text would be listed again 5 ms later.
    QStringList Texts;

private:
    std::function<void(QWidget*)> Answer;
    QTimer Timer;

    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog that is not on screen yet is left for a later tick.
        if (!modal || !modal->isVisible())
            return;
        // Message boxes give their own text; other dialogs are read through the label named
        // Label1. A dialog with neither is still answered, but leaves no entry.
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            Texts.append(box->text());
        else if (auto* label = modal->findChild<QLabel*>(QStringLiteral("Label1")))
            Texts.append(label->text());
        // Comes last because the answer may close the dialog, after which its text could no longer
        // be counted on.
        Answer(modal);
    }
};

// The usual answer for a watch: message boxes are expected to have an Ok button, and any other
// dialog gets Escape.
void CloseModal(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        box->button(QMessageBox::Ok)->click();
    else
        QTest::keyClick(modal, Qt::Key_Escape);
}

// Replaces a file that is already there. A failed check marks the test as failed but returns only
// from this helper.
void WriteFile(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

QStringList Captions(const TListView* list) {
    QStringList captions;
    for (int row = 0; row < list->Count(); ++row)
        captions.append(list->Caption(row));
    return captions;
}

// Gives -1 when the caption is not listed. The row holds only until the list is filled again.
int RowOf(const TListView* list, const QString& caption) {
    return static_cast<int>(Captions(list).indexOf(caption));
}

// Names of files and folders below `root`, relative, sorted.
QStringList TreeOf(const QString& root) {
    QStringList names;
    // Hidden and System bring in dot files and broken links, so leftovers cannot go unnoticed.
    // Links to folders are listed but not entered, as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order, and the tests compare whole lists.
    names.sort();
    return names;
}

} // namespace

// init and cleanup run around every test and every data row, so each one has its own settings,
// folder and window. Only process-wide state, such as the current folder and the environment, can
// leak, and it is put back by hand.
class LocalPaneTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listingHidesDotNamesAndShowsKindsSizesAndUtcDates();
    void pathHistoryKeepsSixteenFolders();
    void failedFolderChangeFallsBackToTheVolumeRoot();
    void doubleClickEntersFoldersAndOpensFiles();
    void selectionWithoutConnectionEnablesDeleteNotUpload();
    void newFolderIsCreatedAndListed();
    void renameInPlace_data();
    void renameInPlace();
    void deleteAsksFilesThenFolderContents_data();
    void deleteAsksFilesThenFolderContents();
    void deleteNeverFollowsALinkOutOfTheTree();
    void pathTypedIntoThePathBox_data();
    void pathTypedIntoThePathBox();
    void fileWithoutAnApplication_data();
    void fileWithoutAnApplication();

private:
    // Exists before the window is made and is released after it.
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TFormMain> Form;
    // Entering a folder in the pane changes the current folder of the whole process, so the
    // starting one is kept for cleanup.
    QString StartFolder;
    // Paths the window asked to open, collected in place of starting an application.
    QStringList Opened;

    // Not resolved, unlike Root: if the temporary place is reached through a link the two differ,
    // so texts shown by the window are compared with Root.
    QString Path(const QString& name) const { return Dir->filePath(name); }
    // The real path of the temporary folder (the window shows the current folder that way).
    QString Root() const { return QDir(Dir->path()).canonicalPath(); }
};

void LocalPaneTest::init() {
    StartFolder = QDir::currentPath();
    Settings = std::make_unique<TTestSettings>();
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Form = std::make_unique<TFormMain>();
    Opened.clear();
    // Replaced before FormCreate, so the window never reaches the desktop's opener. The test of
    // that opener makes a window of its own.
    Form->OpenLocalFile = [this](const QString& path) { Opened.append(path); };
    Form->FormCreate();
}

// The order matters: the window goes first, then the process leaves the temporary folder, and only
// then is that folder deleted.
void LocalPaneTest::cleanup() {
    Form.reset();
    QDir::setCurrent(StartFolder);
    Dir.reset();
    Settings.reset();
}

void LocalPaneTest::listingHidesDotNamesAndShowsKindsSizesAndUtcDates() {
    WriteFile(Path(".hidden"));
    QDir().mkdir(Path(".config"));
    QDir().mkdir(Path("docs"));
    WriteFile(Path("notas.txt"));
    {
        // The inner block closes the file before its times are set, so that a late write cannot
        // move them again.
        QFile big(Path("big.iso"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(5LL * 1024 * 1024 * 1024)); // sparse: takes no space
    }
    // 14/11/23 22:13 UTC; shown so whatever the local time zone.
    const std::time_t written = 1700000000;
    // The same moment for access and for modification.
    utimbuf times{written, written};
    QCOMPARE(utime(QFile::encodeName(Path("big.iso")).constData(), &times), 0);
    const QByteArray oldZone = qgetenv("TZ");
    // The sign in a POSIX TZ runs the other way: -2 means two hours ahead. Local time would read
    // 15/11/23 00:13, so even the day would be wrong if the pane showed it. tzset makes the
    // process take up the change.
    qputenv("TZ", "XST-2"); // two hours ahead of UTC
    tzset();

    Form->ChangeLocalDir(Dir->path());

    // Put back before the checks, because a failing QCOMPARE returns at once and would leave the
    // zone to later tests.
    qputenv("TZ", oldZone);
    tzset();
    TListView* list = Form->ListView1;
    // Folders come first, then files by name; .config and .hidden are left out.
    QCOMPARE(Captions(list), QStringList({"docs", "big.iso", "notas.txt"}));
    QCOMPARE(list->ImageIndex(0), 0);
    QVERIFY(list->ImageIndex(1) > 0);
    QVERIFY(list->ImageIndex(2) > 0);
    QVERIFY(list->ImageIndex(1) != list->ImageIndex(2)); // a disc image and a text file
    QCOMPARE(list->SubItem(0, 0), QString());
    // 5 * 1024^3 bytes, more than the 4294967296 that 32 bits can count, so a size cut to 32 bits
    // would show as 1073741824.
    QCOMPARE(list->SubItem(1, 0), QStringLiteral("5368709120"));
    QCOMPARE(list->SubItem(1, 1), QStringLiteral("14/11/23 22:13"));
    // The two icon lists must stay equally long, so that one image index can serve both.
    QCOMPARE(Form->LocalSmallIcons.Count(), Form->LocalLargeIcons.Count());
    QCOMPARE(Form->ComboBox1->currentText(), Root());
    QCOMPARE(Form->ComboBox1->toolTip(), Root());
}

void LocalPaneTest::pathHistoryKeepsSixteenFolders() {
    QStringList folders;
    // One folder more than the history holds. The newest goes on top, so folder k ends at position
    // 16 - k and d00 drops out.
    for (int i = 0; i < 17; ++i) {
        folders.append(Root() + QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(QDir().mkdir(folders.last()));
        Form->ChangeLocalDir(folders.last());
    }
    QComboBox* history = Form->ComboBox1;
    QCOMPARE(history->count(), 16);
    QCOMPARE(history->itemText(0), folders[16]);
    QCOMPARE(history->itemText(15), folders[1]);
    QCOMPARE(history->findText(folders[0]), -1);

    // Revisiting a listed folder selects it where it stands.
    Form->ChangeLocalDir(folders[5]);
    QCOMPARE(history->count(), 16);
    QCOMPARE(history->itemText(0), folders[16]);
    // folders[5] stands at 16 - 5 = 11. Had the visit moved it to the top, this would be 0.
    QCOMPARE(history->currentIndex(), 11);
    QCOMPARE(QDir::currentPath(), folders[5]);

    // Picking an entry goes there.
    emit history->activated(15);
    // The revisit left the order alone, so the last entry is still folders[1].
    QCOMPARE(QDir::currentPath(), folders[1]);
}

// When a folder cannot be entered, the pane goes to the root of the current drive, and the process
// folder, the path box and the folder remembered for that drive must all agree on it.
void LocalPaneTest::failedFolderChangeFallsBackToTheVolumeRoot() {
    Form->ChangeLocalDir(Dir->path());
    // Would record and close a message, so the empty list at the end proves that none was shown.
    TModalWatch watch(CloseModal);
    Form->ChangeLocalDir(QStringLiteral("no-such-folder"));

    const QString volume = Form->CBDrives->currentText();
    QVERIFY(!volume.isEmpty());
    QVERIFY2(Root().startsWith(volume), qPrintable(volume));
    QCOMPARE(QDir::currentPath(), volume);
    // The remembered folder has to follow the fallback too.
    QCOMPARE(Form->DriveDirs.at(Form->CBDrives->currentIndex()), volume);
    QCOMPARE(Form->ComboBox1->currentText(), volume);
    QCOMPARE(watch.Texts, QStringList()); // no message: the root could be entered
}

void LocalPaneTest::doubleClickEntersFoldersAndOpensFiles() {
    QDir().mkdir(Path("docs"));
    WriteFile(Path("docs/leeme.txt"));
    Form->ChangeLocalDir(Dir->path());
    TListView* list = Form->ListView1;

    // DblClick carries no row, so the window works on the selection, which has to be set first.
    list->SetSelected(RowOf(list, "docs"), true);
    emit list->DblClick();
    QCOMPARE(QDir::currentPath(), Root() + QStringLiteral("/docs"));
    QCOMPARE(Captions(list), QStringList({"leeme.txt"}));

    // Entering docs refilled the list, so the file is looked up anew, at row 0.
    list->SetSelected(0, true);
    emit list->DblClick();
    QCOMPARE(Opened, QStringList({Root() + QStringLiteral("/docs/leeme.txt")}));

    // Goes up from docs to its parent, the temporary folder.
    Form->SubirL->trigger();
    QCOMPARE(QDir::currentPath(), Root());
}

// No connection is made here, so whatever uploads must stay disabled whatever is selected, while
// deleting needs only a selection.
void LocalPaneTest::selectionWithoutConnectionEnablesDeleteNotUpload() {
    WriteFile(Path("a.txt"));
    WriteFile(Path("b.txt"));
    Form->ChangeLocalDir(Dir->path());
    QVERIFY(!Form->EliminarL->isEnabled());

    Form->ListView1->SetSelected(0, true);
    Form->ListView1->SetSelected(1, true);
    QVERIFY(Form->EliminarL->isEnabled());
    QVERIFY(Form->Borrar4->isEnabled());
    QVERIFY(!Form->Upload->isEnabled());
    QVERIFY(!Form->Transferir2->isEnabled());
    // Emitting the signal brings the menu's entries up to date without popping it up.
    emit Form->ViewLMenu->aboutToShow();
    QVERIFY(Form->Borrar1->isEnabled());
    QVERIFY(!Form->Transferir1->isEnabled());
    QVERIFY(!Form->Cambiarnombre1->isEnabled()); // two selected

    // With one row left selected, renaming becomes possible.
    Form->ListView1->SetSelected(1, false);
    emit Form->ViewLMenu->aboutToShow();
    QVERIFY(Form->Cambiarnombre1->isEnabled());
}

void LocalPaneTest::newFolderIsCreatedAndListed() {
    Form->ChangeLocalDir(Dir->path());
    // Types the name into the dialog's Edit1 and confirms with Enter, as a user would.
    TModalWatch watch([](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        QVERIFY(edit);
        edit->setText(QStringLiteral("carpeta nueva"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    Form->NuevaCarpetaL->trigger();
    // Can be checked straight away, because the trigger returns only once the dialog has been
    // answered.
    QVERIFY(QFileInfo(Path("carpeta nueva")).isDir());
    QCOMPARE(Captions(Form->ListView1), QStringList({"carpeta nueva"}));
    QCOMPARE(Form->ListView1->ImageIndex(0), 0);
}

void LocalPaneTest::renameInPlace_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("caption");   // afterwards
    QTest::addColumn<QStringList>("files"); // afterwards, with their contents
    QTest::addColumn<QStringList>("messages");
    // Each refusal has to show exactly this one message and leave both files and their contents as
    // they were.
    const QStringList refused = {QStringLiteral("Nombre de archivo no valido")};
    QTest::newRow("free name") << "c.txt"
                               << "c.txt" << QStringList{"b.txt=B", "c.txt=A"} << QStringList();
    // The contents show that b.txt was not overwritten: it still holds B, and a.txt still holds A.
    QTest::newRow("existing file") << "b.txt"
                                   << "a.txt" << QStringList{"a.txt=A", "b.txt=B"} << refused;
    QTest::newRow("existing folder") << "docs"
                                     << "a.txt" << QStringList{"a.txt=A", "b.txt=B"} << refused;
    // A slash would turn the rename into a move. The folder docs does exist, so the refusal cannot
    // come from a missing path.
    QTest::newRow("into a folder") << "docs/a.txt"
                                   << "a.txt" << QStringList{"a.txt=A", "b.txt=B"} << refused;
}

void LocalPaneTest::renameInPlace() {
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(QStringList, files);
    QFETCH(QStringList, messages);
    WriteFile(Path("a.txt"), "A");
    WriteFile(Path("b.txt"), "B");
    QDir().mkdir(Path("docs"));
    Form->ChangeLocalDir(Dir->path());
    TListView* list = Form->ListView1;
    // Rows are docs 0, a.txt 1, b.txt 2. The number is used again after the rename, so c.txt has
    // to stay at row 1 although it would sort below b.txt.
    const int row = RowOf(list, "a.txt");
    list->SetSelected(row, true);

    TModalWatch watch(CloseModal);
    // Opens the editor inside the list and no dialog, so the call returns with the editor ready to
    // type into.
    Form->Cambiarnombre1->trigger();
    auto* editor =
        qobject_cast<QLineEdit*>(list->ActiveView()->indexWidget(list->Model()->index(row, 0)));
    QVERIFY2(editor, "no caption editor opened");
    editor->setText(typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The refusal message, if any, is shown and closed by the watch while this waits.
    QTRY_VERIFY2(!list->ActiveView()->indexWidget(list->Model()->index(row, 0)),
                 "the editor to close");

    QCOMPARE(list->Caption(row), caption);
    QCOMPARE(watch.Texts, messages);
    QStringList found;
    // Gives each file as name=contents, for example c.txt=A, which shows at once which file ended
    // under which name.
    for (const QFileInfo& file : QDir(Root()).entryInfoList(QDir::Files, QDir::Name)) {
        QFile content(file.filePath());
        QVERIFY(content.open(QIODevice::ReadOnly));
        found.append(file.fileName() + "=" + QString::fromLatin1(content.readAll()));
    }
    QCOMPARE(found, files);
    // Nothing may have slipped into the folder, not even in the row that names a path inside it.
    QCOMPARE(TreeOf(Path("docs")), QStringList());
}

void LocalPaneTest::deleteAsksFilesThenFolderContents_data() {
    // A folder is asked about once, as a whole ("t/"); nothing inside it is asked about.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("remaining");
    const QStringList all = {"a.txt", "b.txt", "t", "t/inner.txt", "t/sub", "t/sub/deep.txt"};
    const QStringList askable = {"a.txt", "b.txt", "t/"};
    QTest::newRow("Si") << QStringList{"Si", "Si", "Si"} << askable << QStringList();
    QTest::newRow("Si a todo") << QStringList{"Si a todo"} << QStringList{"a.txt"} << QStringList();
    QTest::newRow("No then Si a todo")
        << QStringList{"No", "Si a todo"} << QStringList{"a.txt", "b.txt"} << QStringList{"a.txt"};
    QTest::newRow("No") << QStringList{"No", "No", "No"} << askable << all;
    QTest::newRow("No a todo") << QStringList{"Si", "No a todo"} << QStringList{"a.txt", "b.txt"}
                               << QStringList{"b.txt", "t", "t/inner.txt", "t/sub",
                                              "t/sub/deep.txt"};
    // Escape keeps the folder and all it contains, but does not bring back the two files deleted
    // before it.
    QTest::newRow("Esc at the folder")
        << QStringList{"Si", "Si", "Esc"} << askable
        << QStringList{"t", "t/inner.txt", "t/sub", "t/sub/deep.txt"};
}

void LocalPaneTest::deleteAsksFilesThenFolderContents() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, remaining);
    WriteFile(Path("a.txt"));
    WriteFile(Path("b.txt"));
    QDir().mkpath(Path("t/sub"));
    WriteFile(Path("t/inner.txt"));
    WriteFile(Path("t/sub/deep.txt"));
    Form->ChangeLocalDir(Dir->path());
    // Selects everything. The folder stands above the files in the list, yet the questions are
    // expected for the files first.
    for (int row = 0; row < Form->ListView1->Count(); ++row)
        Form->ListView1->SetSelected(row, true);

    int answered = 0;
    bool windowDisabled = true;
    TModalWatch watch([&](QWidget* dialog) {
        // Holds only if the main window was disabled at every question, not just at the last one.
        windowDisabled = windowDisabled && !Form->isEnabled();
        const QString answer = answered < answers.size() ? answers[answered] : "No a todo";
        ++answered;
        if (answer == "Esc") {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // Buttons are found by their visible text. If none matches, the dialog is closed, so the
        // test goes on to its checks.
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == answer)
                return button->click();
        dialog->close();
    });
    Form->EliminarL->trigger();

    QStringList askedNames;
    for (const QString& text : watch.Texts) {
        QVERIFY2(text.endsWith(" ?"), qPrintable(text));
        // Both openings are 19 characters long and the ending " ?" takes 2, which makes 21 in all.
        // "¿Borrar la carpeta t ?" has 22, so one character is left, and the slash added marks it
        // as a folder: "t/".
        if (text.startsWith(QString::fromUtf8("¿Borrar la carpeta ")))
            askedNames.append(text.mid(19, text.size() - 21) + "/");
        else if (text.startsWith(QString::fromUtf8("¿Borrar el archivo ")))
            askedNames.append(text.mid(19, text.size() - 21));
        else
            QFAIL(qPrintable(text));
    }
    QCOMPARE(askedNames, asked);
    QCOMPARE(TreeOf(Root()), remaining);
    QVERIFY(windowDisabled);
    QVERIFY(Form->isEnabled());
    QCOMPARE(QDir::currentPath(), Root());
    // The list has to be refreshed after the deletion: in the row with three times No it still
    // shows 3 entries, a.txt, b.txt and t.
    QCOMPARE(
        Form->ListView1->Count(),
        static_cast<int>(QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()));
}

// A folder with a link to another folder is deleted whole. The link itself must go, while what it
// points to stays.
void LocalPaneTest::deleteNeverFollowsALinkOutOfTheTree() {
    QTemporaryDir outside;
    WriteFile(outside.filePath("keep.txt"), "outside");
    QDir().mkpath(Path("t"));
    WriteFile(Path("t/inner.txt"));
    QVERIFY(QFile::link(outside.path(), Path("t/link")));
    Form->ChangeLocalDir(Dir->path());
    Form->ListView1->SetSelected(RowOf(Form->ListView1, "t"), true);

    TModalWatch watch([](QWidget* dialog) {
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Si")
                return button->click();
    });
    Form->EliminarL->trigger();

    // One question for the whole folder, none for the link inside it.
    QCOMPARE(watch.Texts, QStringList{QString::fromUtf8("¿Borrar la carpeta t ?")});
    // t can only be gone if the link in it was removed as well.
    QVERIFY(!QFileInfo::exists(Path("t")));
    QCOMPARE(TreeOf(outside.path()), QStringList({"keep.txt"}));
}

void LocalPaneTest::pathTypedIntoThePathBox_data() {
    QTest::addColumn<QString>("typed"); // "<root>" stands for the temporary folder
    QTest::addColumn<QString>("shown"); // the folder the pane then shows, below the root
    QTest::addColumn<QString>("message");

    QTest::newRow("absolute") << "<root>/docs/fotos"
                              << "/docs/fotos"
                              << "";
    QTest::newRow("relative to the folder shown") << "fotos"
                                                  << "/docs/fotos"
                                                  << "";
    // From docs the parent is the temporary folder itself, so nothing is left to show below the
    // root.
    QTest::newRow("parent") << ".."
                            << ""
                            << "";
    QTest::newRow("home folder") << "~/docs/fotos"
                                 << "/docs/fotos"
                                 << "";
    QTest::newRow("home folder alone") << "~"
                                       << ""
                                       << "";
    QTest::newRow("blanks around") << "  fotos "
                                   << "/docs/fotos"
                                   << "";
    // On a failure the pane stays in docs, and the message quotes the text as it was typed, not as
    // a full path.
    QTest::newRow("missing folder")
        << "fotoz"
        << "/docs" << QString::fromUtf8("No existe la carpeta «fotoz».");
    QTest::newRow("missing absolute folder")
        << "<root>/nada/fotos"
        << "/docs" << QString::fromUtf8("No existe la carpeta «<root>/nada/fotos».");
    QTest::newRow("a file is no folder")
        << "nota.txt"
        << "/docs" << QString::fromUtf8("No existe la carpeta «nota.txt».");
    QTest::newRow("a file on the way")
        << "nota.txt/fotos"
        << "/docs" << QString::fromUtf8("No existe la carpeta «nota.txt/fotos».");
    // Enter on an empty box brings back the path of the folder shown, without a message.
    QTest::newRow("nothing typed") << ""
                                   << "/docs"
                                   << "";
    // Root may enter any folder: only an ordinary user meets a closed one.
    if (::geteuid() != 0)
        QTest::newRow("closed folder")
            << "cerrada"
            << "/docs" << QString::fromUtf8("No se puede entrar en «cerrada»: Permiso denegado.");
}

// Typed as the user types: the keys go where the focus is once the box was clicked, then Enter.
void LocalPaneTest::pathTypedIntoThePathBox() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    QVERIFY(QDir().mkpath(Path("docs/fotos")));
    QVERIFY(QDir().mkpath(Path("docs/cerrada")));
    // Read without execute permission: the folder can be seen but not entered.
    QVERIFY(QFile::setPermissions(Path("docs/cerrada"), QFileDevice::ReadOwner));
    WriteFile(Path("docs/nota.txt"));
    WriteFile(Path("docs/fotos/a.jpg"));
    const QByteArray oldHome = qgetenv("HOME");
    // Makes "~" mean the temporary folder, so the home rows do not depend on who runs the test.
    qputenv("HOME", QFile::encodeName(Root()));
    Form->ChangeLocalDir(Path("docs"));
    Form->show();
    // Key presses are sent to the focus widget, and there is one only in an active window.
    QApplication::setActiveWindow(Form.get());

    TModalWatch watch(CloseModal);
    QTest::mouseClick(Form->ComboBox1->lineEdit(), Qt::LeftButton);
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QWidget* focus = QApplication::focusWidget();
    // Selects the path already in the box, so that typing replaces it instead of adding to it.
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    typed.replace(QStringLiteral("<root>"), Root());
    // With nothing to type, the selected path would stay, so it is deleted by key.
    if (typed.isEmpty())
        QTest::keyClick(focus, Qt::Key_Delete);
    QTest::keyClicks(focus, typed);
    // Catches anything that changes the text during typing, such as a completion filling in the
    // rest.
    QCOMPARE(Form->ComboBox1->currentText(), typed);
    QTest::keyClick(focus, Qt::Key_Return);
    // HOME and the folder's permissions are put back ahead of the checks on the result, since a
    // failing check leaves the function at once.
    qputenv("HOME", oldHome);
    QFile::setPermissions(Path("docs/cerrada"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(QDir::currentPath(), Root() + shown);
    // The box must show the real full path both after a success and after a refusal, never the
    // text that was typed.
    QCOMPARE(Form->ComboBox1->currentText(), Root() + shown);
    QTRY_COMPARE(watch.Texts,
                 message.isEmpty()
                     ? QStringList()
                     : QStringList{QString(message).replace(QStringLiteral("<root>"), Root())});
    // Skipped for the absolute path, where the typed text and the folder shown are the same and so
    // belong in the list.
    if (typed != Root() + shown) // the list keeps the folders shown, not what was typed
        QCOMPARE(Form->ComboBox1->findText(typed), -1);
}

void LocalPaneTest::fileWithoutAnApplication_data() {
    QTest::addColumn<int>("openerExit"); // what the desktop's opener answers
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("no application")
        << 3
        << QStringList{QString::fromUtf8("No se ha podido abrir \"datos.xyz\". Puede que no "
                                         "haya ninguna aplicación para este tipo de archivo.")};
    QTest::newRow("opened") << 0 << QStringList();
}

// The window's own opener, with the desktop's opener replaced by a script that notes its
// argument and answers as the row says.
void LocalPaneTest::fileWithoutAnApplication() {
    QFETCH(int, openerExit);
    QFETCH(QStringList, messages);
    QVERIFY(QDir().mkdir(Path("bin")));
    // Carries the name of the desktop's opener, so that a search through PATH finds it.
    const QString opener = Path("bin/xdg-open");
    // The script writes its first argument to the file "opened", prints a complaint on the error
    // channel and ends with the row's exit code. It complains even with code 0, so the code alone
    // must decide whether the user gets a message.
    WriteFile(opener, QStringLiteral("#!/bin/sh\necho \"$1\" > \"%1\"\n"
                                     "echo \"xdg-open: no method available\" >&2\nexit %2\n")
                          .arg(Path("opened"))
                          .arg(openerExit)
                          .toUtf8());
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    WriteFile(Path("datos.xyz"));
    const QByteArray oldPath = qgetenv("PATH");
    // Placed in front, so that the script wins over an installed opener while the rest of PATH
    // stays usable.
    qputenv("PATH", QFile::encodeName(Path("bin")) + ':' + oldPath);

    // The window from init has its opener replaced, so a second one is needed to reach the real
    // one.
    TFormMain form; // with the opener it is made with
    form.FormCreate();
    form.ChangeLocalDir(Dir->path());
    TModalWatch watch(CloseModal);
    form.ListView1->SetSelected(RowOf(form.ListView1, "datos.xyz"), true);
    emit form.ListView1->DblClick();
    qputenv("PATH", oldPath);

    // The script runs as a separate process, so its note has to be waited for.
    QTRY_VERIFY(QFile::exists(Path("opened")));
    QTRY_VERIFY(form.findChildren<QProcess*>().isEmpty()); // the opener's answer was taken
    QTRY_COMPARE(watch.Texts, messages);
    QFile noted(Path("opened"));
    QVERIFY(noted.open(QIODevice::ReadOnly));
    // trimmed takes off the line break that echo adds. The opener must have been given the full
    // real path, not just the name in the list.
    QCOMPARE(noted.readAll().trimmed(), QFile::encodeName(Root() + QStringLiteral("/datos.xyz")));
}

QTEST_MAIN(LocalPaneTest)
#include "LocalPaneTest.moc"
