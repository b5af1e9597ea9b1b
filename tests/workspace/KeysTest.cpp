// The window driven from the keyboard alone: moving in the lists selects, Enter opens,
// Backspace goes up, Tab walks the panes, and the toolbar commands have keys. The remote pane
// is connected to pyftpdlib, whose disk and the local folder tell what moved.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTreeView>
#include <QWidgetAction>

using vesk::test::PyFtpServer;
using namespace transfertest;

namespace {

// Returns the captions in row order. The tests compare the whole list, so a wrong order or an
// extra item fails as well as an absent one.
QStringList Captions(const TListView* list) {
    QStringList captions;
    for (int row = 0; row < list->Count(); ++row)
        captions.append(list->Caption(row));
    return captions;
}

// Lists the selection through SelectedRows. Comparing it with a list of one caption also proves
// that nothing else stayed selected.
QStringList SelectedCaptions(const TListView* list) {
    QStringList captions;
    for (int row : list->SelectedRows())
        captions.append(list->Caption(row));
    return captions;
}

// Gives the list the focus as a click into it would, and waits until it has it.
bool FocusList(TListView* list) {
    // The focus goes to the view inside the pane, which is also where the tests send their keys.
    // The wait gives up after 5 seconds and returns false, so callers wrap it in QVERIFY.
    QAbstractItemView* view = list->ActiveView();
    view->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([view] { return view->hasFocus(); }, 5000);
}

// Whether the focus is on `control` or inside it (an editable combo box's line edit).
bool HoldsFocus(const QWidget* control) {
    // isAncestorOf is false for the widget itself, hence the separate comparison. With no focus
    // widget at all the answer is false.
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

} // namespace

// Each test writes its files first and creates the window afterwards, because the first listing is
// compared at once, without waiting. init and cleanup run around each data row, so no files or
// settings carry over.
class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void moveKeysSelect_data();
    void moveKeysSelect();
    void homeThenF8DownloadsTheFirstFile();
    void enterOpensFoldersAndBackspaceGoesUp_data();
    void enterOpensFoldersAndBackspaceGoesUp();
    void enterOnARemoteFileDownloadsIt();
    void enterOnALocalFileOpensIt();
    void tabWalksThePanesThenTheLog();
    void toolbarCommandsHaveKeys();

private:
    std::unique_ptr<TFormMain> Connected();

    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    // The working directory from before the test, restored by cleanup.
    QString StartFolder;
    fs::path LocalRoot;
    fs::path Home;
};

void KeysTest::init() {
    Settings = std::make_unique<TTestSettings>();
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    // Made canonical because enterOnALocalFileOpensIt compares this path as text with the one the
    // window reports; a symbolic link in the temporary path would make the two differ.
    LocalRoot = fs::path(QDir(Local->path()).canonicalPath().toStdString());
    // The local pane lists the process's current folder and downloads land in it, so this has to
    // happen before any window is created.
    QVERIFY(QDir::setCurrent(Local->path()));
    Server = std::make_unique<PyFtpServer>();
    Home = Server->Home();
}

// The process leaves the temporary folder before Local deletes it. Override cursors are stacked
// for the whole application, so they are popped until none is left for the next test.
void KeysTest::cleanup() {
    Server.reset();
    QDir::setCurrent(StartFolder);
    Local.reset();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

// The window is made active because Qt gives the keyboard focus only to widgets of the active
// window; without it FocusList would time out. The caller owns the window and must have written
// the files it expects to see listed.
std::unique_ptr<TFormMain> KeysTest::Connected() {
    auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QApplication::setActiveWindow(form.get());
    return form;
}

// The list is a.txt to d.txt with the first item current but the keys still to select it. Down
// therefore gives b.txt, and End then Up goes to d.txt and back to c.txt. The four items fit on
// one page, so Page Down and Page Up reach the ends.
void KeysTest::moveKeysSelect_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("selected");

    QTest::newRow("Home on the first item") << QList<int>{Qt::Key_Home} << "a.txt";
    QTest::newRow("End") << QList<int>{Qt::Key_End} << "d.txt";
    QTest::newRow("End then Home") << QList<int>{Qt::Key_End, Qt::Key_Home} << "a.txt";
    QTest::newRow("Down") << QList<int>{Qt::Key_Down} << "b.txt";
    QTest::newRow("End then Up") << QList<int>{Qt::Key_End, Qt::Key_Up} << "c.txt";
    QTest::newRow("Page Down") << QList<int>{Qt::Key_PageDown} << "d.txt";
    QTest::newRow("End then Page Up") << QList<int>{Qt::Key_End, Qt::Key_PageUp} << "a.txt";
}

// The local pane: the commands it offers (Del, rename) act on what the keys selected.
void KeysTest::moveKeysSelect() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, selected);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        WriteFile(LocalRoot / name, name);
    // No connection is needed here: FormCreate alone fills the local pane from the current folder.
    TFormMain form;
    form.FormCreate();
    QApplication::setActiveWindow(&form);
    QCOMPARE(Captions(form.ListView1), QStringList({"a.txt", "b.txt", "c.txt", "d.txt"}));
    QVERIFY(FocusList(form.ListView1));

    for (int key : keys)
        QTest::keyClick(form.ListView1->ActiveView(), Qt::Key(key));
    QCOMPARE(SelectedCaptions(form.ListView1), QStringList{selected});
    // The selection has to reach the commands too: these two actions must be enabled after keys
    // alone, with no mouse click.
    QVERIFY(form.EliminarL->isEnabled());
    QVERIFY(form.Cambiarnombre3->isEnabled());
}

// Two files of different size are offered, so that the absence of the second one shows that only
// the selected file was downloaded.
void KeysTest::homeThenF8DownloadsTheFirstFile() {
    WriteFile(Home / "primero.bin", BinaryBytes(3000, 1));
    WriteFile(Home / "segundo.bin", BinaryBytes(5000, 2));
    auto form = Connected();
    QCOMPARE(Captions(form->ListView2), QStringList({"primero.bin", "segundo.bin"}));
    QVERIFY(FocusList(form->ListView2));

    QTest::keyClick(form->ListView2->ActiveView(), Qt::Key_Home);
    QVERIFY(form->Bajar1->isEnabled());
    QTest::keyClick(form->ListView2->ActiveView(), Qt::Key_F8);

    // Waits for the file first and then for its contents, since it can exist while it is still
    // being written.
    QTRY_VERIFY(fs::exists(LocalRoot / "primero.bin"));
    QTRY_COMPARE(ReadFile(LocalRoot / "primero.bin"), BinaryBytes(3000, 1));
    QVERIFY(!fs::exists(LocalRoot / "segundo.bin"));
}

void KeysTest::enterOpensFoldersAndBackspaceGoesUp_data() {
    QTest::addColumn<bool>("remote");
    QTest::newRow("local") << false;
    QTest::newRow("remote") << true;
}

// The same steps run on either side; only the root folder, the pane and the path box differ.
void KeysTest::enterOpensFoldersAndBackspaceGoesUp() {
    QFETCH(bool, remote);
    const fs::path root = remote ? Home : LocalRoot;
    WriteFile(root / "carpeta" / "dentro.txt", "x");
    WriteFile(root / "fuera.txt", "y");
    auto form = Connected();
    TListView* list = remote ? form->ListView2 : form->ListView1;
    QComboBox* path = remote ? form->ComboBox2 : form->ComboBox1;
    QCOMPARE(Captions(list), QStringList({"carpeta", "fuera.txt"}));
    // Remembered so that the end of the test can check that Backspace came back to exactly this
    // folder.
    const QString top = path->currentText();
    QVERIFY(FocusList(list));

    // Folders are listed before files, so Home lands on "carpeta" and Return opens it.
    QTest::keyClick(list->ActiveView(), Qt::Key_Home);
    QTest::keyClick(list->ActiveView(), Qt::Key_Return);
    // Retried because the remote listing has to come back from the server; the local rows go
    // through the same wait.
    QTRY_COMPARE(Captions(list), QStringList({"dentro.txt"}));
    QVERIFY2(path->currentText().endsWith(QStringLiteral("/carpeta")),
             qPrintable(path->currentText()));

    // Asked for again so that Backspace does not depend on where the focus went while the folder
    // was opened.
    QVERIFY(FocusList(list));
    QTest::keyClick(list->ActiveView(), Qt::Key_Backspace);
    QTRY_COMPARE(Captions(list), QStringList({"carpeta", "fuera.txt"}));
    QCOMPARE(path->currentText(), top);
}

void KeysTest::enterOnARemoteFileDownloadsIt() {
    WriteFile(Home / "a.bin", BinaryBytes(2000, 3));
    WriteFile(Home / "b.bin", BinaryBytes(2000, 4));
    auto form = Connected();
    QVERIFY(FocusList(form->ListView2));

    QTest::keyClick(form->ListView2->ActiveView(), Qt::Key_End);
    // The Enter of the numeric keypad has a key code of its own, Key_Enter, while the main key
    // sends Key_Return as in the other tests. Both have to open the item.
    QTest::keyClick(form->ListView2->ActiveView(), Qt::Key_Enter, Qt::KeypadModifier);

    QTRY_COMPARE(ReadFile(LocalRoot / "b.bin"), BinaryBytes(2000, 4));
    QVERIFY(!fs::exists(LocalRoot / "a.bin"));
    // Unlike a folder, a file must leave the pane where it is, with the same listing.
    QCOMPARE(Captions(form->ListView2), QStringList({"a.bin", "b.bin"}));
}

void KeysTest::enterOnALocalFileOpensIt() {
    WriteFile(LocalRoot / "leeme.txt", "z");
    TFormMain form;
    QStringList opened;
    // Records the path in place of opening the file, so the test starts no outside program. It
    // must be set before Return is pressed.
    form.OpenLocalFile = [&](const QString& file) { opened.append(file); };
    form.FormCreate();
    QApplication::setActiveWindow(&form);
    QVERIFY(FocusList(form.ListView1));

    QTest::keyClick(form.ListView1->ActiveView(), Qt::Key_End);
    QTest::keyClick(form.ListView1->ActiveView(), Qt::Key_Return);
    QCOMPARE(opened, QStringList{QString::fromStdString((LocalRoot / "leeme.txt").string())});
}

void KeysTest::tabWalksThePanesThenTheLog() {
    auto form = Connected();
    form->ComboBox1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(HoldsFocus(form->ComboBox1));

    // The order is a ring of six stops that ends at ComboBox1, where it began. The log is one of
    // them, so it has to let Tab move on.
    const QList<QWidget*> order = {form->ListView1->ActiveView(),
                                   form->ComboBox2,
                                   form->ListView2->ActiveView(),
                                   form->RichEdit1,
                                   form->CBDrives,
                                   form->ComboBox1};
    for (QWidget* next : order) {
        // The key goes to whatever widget holds the focus, which may be a line edit inside a combo
        // box. Each step waits for the focus to arrive, or the next Tab would be sent from the
        // wrong place.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY2(HoldsFocus(next), qPrintable(next->objectName() + QStringLiteral(" <- ") +
                                                  QApplication::focusWidget()->objectName()));
    }
}

// Each command of the toolbars names its key in its tool tip; the keys of its own act where
// they should: the pane's keys only in the pane with the focus.
void KeysTest::toolbarCommandsHaveKeys() {
    auto form = Connected();
    // A tool tip that names its key ends in a closing parenthesis, as in "Recibir archivos (F8)".
    // Separators and actions that embed a widget are left out of the check.
    for (QToolBar* bar : {form->ToolBar1, form->ToolBar2, form->ToolBar3})
        for (QAction* action : bar->actions())
            if (!action->isSeparator() && !qobject_cast<QWidgetAction*>(action))
                QVERIFY2(action->toolTip().endsWith(u')'), qPrintable(action->objectName()));
    QCOMPARE(form->SubirL->toolTip(), QStringLiteral("Subir nivel (Retroceso)"));
    QCOMPARE(form->Download->toolTip(), QStringLiteral("Recibir archivos (F8)"));

    QVERIFY(FocusList(form->ListView1));
    // The digit is one more than the mode it sets: Ctrl+2 gives 1 and Ctrl+3 gives 2. The checked
    // button shows that the toolbar follows the key.
    QTest::keyClick(form->ListView1->ActiveView(), Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(form->TransferMode, 1);
    QVERIFY(form->ToolButton6->isChecked());
    QTest::keyClick(form->ListView1->ActiveView(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(form->TransferMode, 2);

    // Both styles are read before the key is pressed, so the checks can show that the focused
    // local pane changed and the remote one did not.
    const int remoteStyle = form->ListView2->ViewStyle();
    const int localStyle = form->ListView1->ViewStyle();
    QTest::keyClick(form->ListView1->ActiveView(), Qt::Key_V,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(form->ListView1->ViewStyle() != localStyle);
    QCOMPARE(form->ListView2->ViewStyle(), remoteStyle);
}

QTEST_MAIN(KeysTest)
#include "KeysTest.moc"
