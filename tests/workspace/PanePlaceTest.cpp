// The user's place in a pane: after a refresh, a delete or a new folder the selection and the
// keyboard's item stay where they were (or move to the nearest item) and the focus stays in the
// pane; F2 renames in both panes, and a click on a selected item starts no rename that would
// swallow the next key. Both panes against real files: the local folder and pyftpdlib's disk.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"
#include "workspace/dialogs/DeleteF.h"
#include "workspace/dialogs/NuevaCarpeta.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStyleHints>

using vesk::test::PyFtpServer;
using namespace transfertest;

namespace {

QStringList SelectedCaptions(const TListView* list) {
    QStringList captions;
    for (int row : list->SelectedRows())
        captions.append(list->Caption(row));
    return captions;
}

// Gives -1 for a caption that is not in the list. IndexOf passes that on to the model, and
// EditorOf relies on getting an invalid index back.
int RowOf(const TListView* list, const QString& caption) {
    for (int row = 0; row < list->Count(); ++row)
        if (list->Caption(row) == caption)
            return row;
    return -1;
}

QModelIndex IndexOf(const TListView* list, const QString& caption) {
    return list->Model()->index(RowOf(list, caption), 0);
}

// Finds the editor open on the caption's cell. Null can mean that no editor is open or that the
// caption is not listed, so a test expecting null should also check that the item is still there.
QLineEdit* EditorOf(const TListView* list, const QString& caption) {
    const QModelIndex index = IndexOf(list, caption);
    return index.isValid() ? qobject_cast<QLineEdit*>(list->ActiveView()->indexWidget(index))
                           : nullptr;
}

// A click on the item, as the user makes it.
void ClickOn(TListView* list, const QString& caption, Qt::KeyboardModifiers modifiers = {}) {
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
    // view. The caption must be listed, or the rectangle belongs to no item.
    QAbstractItemView* view = list->ActiveView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      view->visualRect(IndexOf(list, caption)).center());
}

// Answers the delete question with `answer` ("Si" or "No") and the new-folder dialog with
// `folder`, as often as they come.
class TAnswers : public QObject {
public:
    TAnswers(QString answer, QString folder)
        : Answer(std::move(answer)), Folder(std::move(folder)) {
        // A dialog that runs its own event loop holds up the test inside the key press. The timer
        // still fires in that loop, and so the answer can be given from here.
        connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        Timer.start(5);
    }
    // Counts the delete questions, so that a test can tell one question for each file from a
    // single one for all, or from none.
    int Questions = 0;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog may still be the active modal one at the next tick, 5 ms later. Remembering it
        // keeps it from being answered and counted twice.
        if (!modal || modal == Answered)
            return;
        Answered = modal;
        if (auto* question = qobject_cast<TDeleteForm*>(modal)) {
            // Counted before the click, since the click may close the dialog. Any answer other
            // than "Si" presses Button3.
            ++Questions;
            (Answer == QStringLiteral("Si") ? question->Button1 : question->Button3)->click();
        } else if (auto* dialog = qobject_cast<TNCForm*>(modal)) {
            dialog->Edit1->setText(Folder);
            dialog->Button1->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Other message boxes are confirmed too; left open, one would hold up the test.
            box->button(QMessageBox::Ok)->click();
        }
    }
    QString Answer;
    QString Folder;
    // A QPointer goes null when its dialog is destroyed, so a later dialog at the same address is
    // not taken for the answered one.
    QPointer<QWidget> Answered;
    QTimer Timer;
};

} // namespace

class PanePlaceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void placeKeptAfterCommands_data();
    void placeKeptAfterCommands();
    void f2Renames_data();
    void f2Renames();
    void clickOnSelectedItemStartsNoRename_data();
    void clickOnSelectedItemStartsNoRename();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    QString StartFolder;
    fs::path LocalRoot;
    fs::path Home;
};

void PanePlaceTest::init() {
    Settings = std::make_unique<TTestSettings>();
    Local = std::make_unique<QTemporaryDir>();
    // Remembered before the folder is changed, because cleanup returns to it even when a check in
    // here fails.
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(QDir(Local->path()).canonicalPath().toStdString());
    // The local pane gets its folder this way: FormConnectedByCommand is given the port, user and
    // password but no local path.
    QVERIFY(QDir::setCurrent(Local->path()));
    Server = std::make_unique<PyFtpServer>();
    Home = Server->Home();
    // Both sides start with the same four names, so a data row can serve either pane. A file's
    // content is its own name, which lets f2Renames recognise it under a new one.
    for (const fs::path& root : {LocalRoot, Home})
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            WriteFile(root / name, name);
}

void PanePlaceTest::cleanup() {
    Server.reset();
    // The temporary folder must not be the current one when it is removed; Windows, for one,
    // refuses to delete a process's current folder.
    QDir::setCurrent(StartFolder);
    Local.reset();
    // Override cursors form a stack shared by the whole application. A test that ended early may
    // leave several, which would carry over into the next test.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

void PanePlaceTest::placeKeptAfterCommands_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("answer");     // to the delete question
    QTest::addColumn<QStringList>("chosen"); // clicked, the last one with Ctrl
    QTest::addColumn<QString>("selected");   // afterwards, alone and current

    for (const bool remote : {false, true}) {
        const QByteArray side = remote ? "remote: " : "local: ";
        // Fills in the first column and hands back the row, so the caller has to stream the
        // remaining four in the order of the addColumn calls.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(side + name) << remote;
        };
        // A file added meanwhile comes before the selected one: the place is kept by name.
        row("refresh") << int(Qt::Key_F10) << QString() << QStringList{"b.txt"} << "b.txt";
        // After a delete the place moves to the item that followed, here c.txt.
        row("delete") << int(Qt::Key_Delete) << "Si" << QStringList{"b.txt"} << "c.txt";
        // With nothing after it, the item before is taken.
        row("delete the last") << int(Qt::Key_Delete) << "Si" << QStringList{"d.txt"} << "c.txt";
        // The search for a neighbour has to skip everything deleted: b.txt is clicked last and is
        // the current item, but its follower c.txt goes as well, which leaves d.txt.
        row("delete two") << int(Qt::Key_Delete) << "Si" << QStringList{"c.txt", "b.txt"}
                          << "d.txt";
        row("delete refused") << int(Qt::Key_Delete) << "No" << QStringList{"b.txt"} << "b.txt";
        // The new folder takes over the selection from b.txt.
        row("new folder") << int(Qt::Key_Insert) << QString() << QStringList{"b.txt"} << "nueva";
    }
}

void PanePlaceTest::placeKeptAfterCommands() {
    QFETCH(bool, remote);
    QFETCH(int, key);
    QFETCH(QString, answer);
    QFETCH(QStringList, chosen);
    QFETCH(QString, selected);
    auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    // A widget has the keyboard focus only while its window is the active one, so the hasFocus
    // checks below depend on this.
    QApplication::setActiveWindow(form.get());
    TListView* list = remote ? form->ListView2 : form->ListView1;
    // The listing may arrive later than the connection, so the four files are waited for before
    // anything is clicked.
    QTRY_COMPARE(list->Count(), 4);
    QAbstractItemView* view = list->ActiveView();
    view->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(view->hasFocus());
    for (qsizetype i = 0; i < chosen.size(); ++i)
        ClickOn(list, chosen[i], i > 0 ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(SelectedCaptions(list).size(), chosen.size());
    // Written after the listing, so it shows up with the refresh that the command causes. b.txt
    // moves from row 1 to row 2, and a place kept by row number would land on aa.txt.
    WriteFile((remote ? Home : LocalRoot) / "aa.txt", "nuevo");

    // Has to exist before the key press, since the dialogs may open and need their answer within
    // that call.
    TAnswers answers(answer, QStringLiteral("nueva"));
    QTest::keyClick(view, Qt::Key(key));

    QTRY_COMPARE(SelectedCaptions(list), QStringList{selected});
    QCOMPARE(list->Caption(list->CurrentRow()), selected);
    // Each selected file is asked about separately, so "delete two" expects 2. An empty answer
    // marks the commands that must not ask at all.
    QCOMPARE(answers.Questions, answer.isEmpty() ? 0 : int(chosen.size()));
    // The focus is where the command was given, not on the drive list.
    QTRY_COMPARE(form->focusWidget(), view);
    // Closing a dialog may leave no window active. The form's own focus widget is checked first,
    // then the window is activated to see that the view really has the keyboard.
    QApplication::setActiveWindow(form.get());
    QTRY_VERIFY(view->hasFocus());
}

void PanePlaceTest::f2Renames_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("chosen");
    // True where F2 has to open an editor. With two items selected, or on a remote folder, the key
    // must do nothing.
    QTest::addColumn<bool>("renames");

    QTest::newRow("local file") << false << QStringList{"b.txt"} << true;
    QTest::newRow("remote file") << true << QStringList{"b.txt"} << true;
    QTest::newRow("local, two selected") << false << QStringList{"b.txt", "c.txt"} << false;
    QTest::newRow("remote, two selected") << true << QStringList{"b.txt", "c.txt"} << false;
    QTest::newRow("remote folder") << true << QStringList{"carpeta"} << false;
}

void PanePlaceTest::f2Renames() {
    QFETCH(bool, remote);
    QFETCH(QStringList, chosen);
    QFETCH(bool, renames);
    const fs::path root = remote ? Home : LocalRoot;
    // Created before the form connects so that the first listing has it, which makes five entries
    // instead of four.
    fs::create_directory(root / "carpeta");
    auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QApplication::setActiveWindow(form.get());
    TListView* list = remote ? form->ListView2 : form->ListView1;
    QTRY_COMPARE(list->Count(), 5);
    QAbstractItemView* view = list->ActiveView();
    view->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(view->hasFocus());
    for (qsizetype i = 0; i < chosen.size(); ++i)
        ClickOn(list, chosen[i], i > 0 ? Qt::ControlModifier : Qt::NoModifier);

    QTest::keyClick(view, Qt::Key_F2);
    // Looked up at once and without waiting: the editor has to be open when the key press returns.
    QLineEdit* editor = EditorOf(list, chosen.first());
    if (!renames) {
        // An editor on any of the selected items would be wrong, not just on the first. As a
        // missing caption would also give null, the count and the file on disk are checked
        // afterwards.
        for (const QString& caption : chosen)
            QVERIFY2(!EditorOf(list, caption), qPrintable(caption));
        QCOMPARE(list->Count(), 5);
        QVERIFY(fs::exists(root / chosen.first().toStdString()));
        return;
    }
    QVERIFY2(editor, "F2 opened no caption editor");
    QTRY_VERIFY(editor->hasFocus());
    // The typed text has to replace the whole caption; any part left unselected would stay in the
    // new name.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("nuevo.txt"));
    QTest::keyClick(editor, Qt::Key_Return);

    // The disk decides, not the list. The remote rename has to go through the server, so it is
    // waited for.
    QTRY_VERIFY(fs::exists(root / "nuevo.txt"));
    QVERIFY(!fs::exists(root / "b.txt"));
    // The content is still the old name, so this is the same file moved and not a new one.
    QCOMPARE(ReadFile(root / "nuevo.txt"), std::string("b.txt"));
    QTRY_VERIFY(RowOf(list, QStringLiteral("nuevo.txt")) >= 0);
}

void PanePlaceTest::clickOnSelectedItemStartsNoRename_data() {
    QTest::addColumn<bool>("remote");
    QTest::newRow("local, F5 sends") << false;
    QTest::newRow("remote, F8 receives") << true;
}

// The click that selects, a second click on the selected item, then the user's pause: a rename
// would have started after the double-click interval and taken the transfer key.
void PanePlaceTest::clickOnSelectedItemStartsNoRename() {
    QFETCH(bool, remote);
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(20);
    // The interval belongs to the whole application, and a failing check returns from the middle
    // of the test, so a guard puts it back on every way out.
    const auto restoreInterval = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    // init gave both files the same content. Different texts show which side was copied, and a
    // file on both sides makes the transfer ask before it overwrites.
    WriteFile(LocalRoot / "b.txt", "local b");
    WriteFile(Home / "b.txt", "remote b");
    auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QApplication::setActiveWindow(form.get());
    TListView* list = remote ? form->ListView2 : form->ListView1;
    QTRY_COMPARE(list->Count(), 4);
    QAbstractItemView* view = list->ActiveView();
    view->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(view->hasFocus());

    ClickOn(list, QStringLiteral("b.txt"));
    ClickOn(list, QStringLiteral("b.txt"));
    QElapsedTimer pause;
    pause.start();
    // Polling keeps the event loop running, so a rename waiting on a timer would get its chance to
    // start. A plain sleep would hold it back and prove nothing.
    QTRY_VERIFY(pause.elapsed() > 200); // ten double-click intervals gone by
    QVERIFY2(!EditorOf(list, QStringLiteral("b.txt")), "a click started a rename");
    QCOMPARE(SelectedCaptions(list), QStringList{"b.txt"});

    TModalAnswerer answerer; // "Archivo existente": overwrite
    // The key goes to the view, as it would from a user who has just clicked there. F5 sends from
    // the local pane and F8 receives from the remote one.
    QTest::keyClick(view, remote ? Qt::Key_F8 : Qt::Key_F5);
    // The target is on the opposite side from the pane under test.
    const fs::path target = (remote ? LocalRoot : Home) / "b.txt";
    QTRY_VERIFY2(ReadFile(target) == (remote ? "remote b" : "local b"), ReadFile(target).c_str());
    QCOMPARE(list->Caption(RowOf(list, QStringLiteral("b.txt"))), QStringLiteral("b.txt"));
}

QTEST_MAIN(PanePlaceTest)
#include "PanePlaceTest.moc"
