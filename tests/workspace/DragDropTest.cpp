// Dragging a selection from one pane onto the other, against pyftpdlib: the drop's target item
// decides the folder the files land in, and only the other pane of the same window, while
// connected, may drop. The drag events are sent to the target view's viewport as the
// platform's drag would deliver them; the data is what the source pane makes for its drag.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

using namespace transfertest;
using vesk::test::PyFtpServer;

namespace {

// Scans from row 0 and returns the first row whose caption matches exactly, or -1. The tests poll
// it with QTRY_VERIFY2 until the result is at least 0, and only then use the row.
int RowOf(const TListView* pane, const QString& caption) {
    for (int row = 0; row < pane->Count(); ++row)
        if (pane->Caption(row) == caption)
            return row;
    return -1;
}

// Returns the captions in row order. dropTransfers reads them after the drop to tell which folder
// the target pane is showing.
QStringList Captions(const TListView* pane) {
    QStringList captions;
    for (int row = 0; row < pane->Count(); ++row)
        captions << pane->Caption(row);
    return captions;
}

// What the pane hands to the platform when the user drags its selection.
std::unique_ptr<QMimeData> DragDataOf(const TListView* pane) {
    // One index per selected row, in column 0, so an item is not repeated for its other columns in
    // the details style. mimeData hands over a new object, which the unique_ptr then owns; the
    // caller keeps it alive until DragOnto returns, because the events carry only the pointer.
    QModelIndexList indexes;
    for (int row : pane->SelectedRows())
        indexes << pane->Model()->index(row, 0);
    return std::unique_ptr<QMimeData>(pane->Model()->mimeData(indexes));
}

// The point of the target: the centre of an item, or empty space below the last item.
QPoint TargetPoint(const TListView* pane, const QString& caption) {
    // The view is looked up at each call, so the point belongs to the style in force now. A point
    // taken before SetViewStyle would be in another view's coordinates.
    QAbstractItemView* view = pane->ActiveView();
    // An empty caption asks for empty space: in a viewport 300 pixels high the point is (4, 296).
    // It is only empty while the items do not reach that far down, which dropTransfers checks with
    // indexAt.
    if (caption.isEmpty())
        return QPoint(4, view->viewport()->height() - 4);
    // The caption must already be listed: RowOf would otherwise give -1 and the index would be
    // invalid. The callers wait for the item first.
    return view->visualRect(pane->Model()->index(RowOf(pane, caption), 0)).center();
}

// One flag per phase, so that a failing test shows whether the enter, the move or the drop gave
// the wrong answer.
struct TDragOutcome {
    bool EnterAccepted = false;
    bool MoveAccepted = false;
    bool DropAccepted = false;
};

// Enter, move and drop at one point of the pane's viewport.
TDragOutcome DragOnto(TListView* pane, const QPoint& at, const QMimeData* data) {
    QWidget* viewport = pane->ActiveView()->viewport();
    // Both copy and move are offered, so a target that wants either one finds it among the
    // possible actions.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    TDragOutcome outcome;
    // The enter has to go first, as QApplication passes the later move and drop to the widget that
    // accepted it. sendEvent returns after the handlers have run, so each answer can be read on
    // the next line.
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    outcome.EnterAccepted = enter.isAccepted();
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    outcome.MoveAccepted = move.isAccepted();
    // Sent whatever the enter and the move answered, so all three flags are filled from a real
    // event.
    QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    outcome.DropAccepted = drop.isAccepted();
    return outcome;
}

// True once every event posted before this call has been handled.
bool EventsPostedBeforeHandled() {
    // Queues a call that sets the flag and runs the event loop until it has come. The context
    // object is declared after the flag and so is destroyed before it; a late call would otherwise
    // write to a local that no longer exists.
    bool handled = false;
    QObject context; // the call goes with it when the wait gives up
    QTimer::singleShot(0, &context, [&handled] { handled = true; });
    QElapsedTimer clock;
    clock.start();
    // Each pass handles events for about 10 ms at most, and the loop gives up after 10 seconds, so
    // a call that does not come yields false instead of a hang.
    while (!handled && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return handled;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so every row gets its own settings, local
// folder and server. The window is a local of the test function and is gone before cleanup runs,
// even when a check returns early.
class DragDropTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dropTransfers_data();
    void dropTransfers();
    void dropRefused_data();
    void dropRefused();
    void dropOnRemoteFolderThatCannotBeEntered();

private:
    std::unique_ptr<TFormMain> ConnectedAndShown();

    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    // The working directory from before the test. cleanup goes back to it before the temporary
    // folder is deleted.
    QString StartFolder;
    // Root of the local side, as QTemporaryDir spells it and not made canonical; dropTransfers
    // therefore makes both paths canonical before comparing folders.
    fs::path LocalRoot;
    fs::path Home;
};

// Everything here has to be in place before a window is created: the local pane lists the current
// folder, and the remote one lists the server's home.
void DragDropTest::init() {
    Settings = std::make_unique<TTestSettings>();
    // Points the XDG data folder inside the test's settings folder, so data written there stays
    // out of the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(Local->path().toStdString());
    QVERIFY(QDir::setCurrent(Local->path()));
    Server = std::make_unique<PyFtpServer>();
    Home = Server->Home();

    // Both sides hold a folder item, a file item to drop on and a file to drag.
    WriteFile(LocalRoot / "carpeta local" / "dentro.txt", "dentro\n");
    WriteFile(LocalRoot / "archivo local.txt", "local\n");
    // The two dragged files differ in length and content, 40000 bytes against 30000, and neither
    // name occurs on the other side. Finding the name in the target pane therefore means that the
    // transfer brought it.
    WriteFile(LocalRoot / "subir.bin", BinaryBytes(40000, 5));
    WriteFile(Home / "carpeta remota" / "dentro.txt", "dentro\n");
    WriteFile(Home / "archivo remoto.txt", "remoto\n");
    WriteFile(Home / "bajar.bin", BinaryBytes(30000, 6));
}

// Undoes init, also after a failed check. The process leaves the temporary folder before Local
// deletes it, and Settings goes last because XDG_DATA_HOME pointed into its folder.
void DragDropTest::cleanup() {
    Server.reset();
    QDir::setCurrent(StartFolder);
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    // Override cursors form a stack shared by the whole application and each restore removes one,
    // so the loop empties what an interrupted transfer may have left for the next test.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

// The window is shown at a fixed size because TargetPoint needs real item rectangles and a real
// viewport height. Callers check Connected themselves: QVERIFY returns without a value and cannot
// be used in here.
std::unique_ptr<TFormMain> DragDropTest::ConnectedAndShown() {
    auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    form->resize(900, 600);
    form->show();
    return form;
}

void DragDropTest::dropTransfers_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("style");      // of the target pane: 2 list, 3 details
    QTest::addColumn<QString>("target"); // caption of the item dropped on; empty space when empty
    QTest::addColumn<QString>("into");   // folder the file lands in, relative to the side's root

    // Two directions with four targets each make eight rows. The first uploads in details style
    // onto "carpeta remota" and expects the file at Home / "carpeta remota" / "subir.bin".
    for (const bool upload : {true, false}) {
        const QString way = upload ? QStringLiteral("upload") : QStringLiteral("download");
        const QString folder =
            upload ? QStringLiteral("carpeta remota") : QStringLiteral("carpeta local");
        const QString file =
            upload ? QStringLiteral("archivo remoto.txt") : QStringLiteral("archivo local.txt");
        QTest::newRow(qPrintable(way + ": onto a folder item")) << upload << 3 << folder << folder;
        QTest::newRow(qPrintable(way + ": onto a folder item, list style"))
            << upload << 2 << folder << folder;
        // A file item is no folder to enter, so the file lands where it would over empty space: in
        // the folder the pane already shows, written as an empty "into".
        QTest::newRow(qPrintable(way + ": onto a file item")) << upload << 3 << file << QString();
        QTest::newRow(qPrintable(way + ": onto empty space"))
            << upload << 3 << QString() << QString();
    }
}

void DragDropTest::dropTransfers() {
    QFETCH(bool, upload);
    QFETCH(int, style);
    QFETCH(QString, target);
    QFETCH(QString, into);

    const auto form = ConnectedAndShown();
    QVERIFY(form->Connected);
    // ListView1 is the local pane and ListView2 the remote one, so an upload drags from the first
    // to the second and a download the other way.
    TListView* source = upload ? form->ListView1 : form->ListView2;
    TListView* pane = upload ? form->ListView2 : form->ListView1;
    const QString dragged = upload ? QStringLiteral("subir.bin") : QStringLiteral("bajar.bin");
    QTRY_VERIFY2(RowOf(source, dragged) >= 0, "the dragged file listed in its pane");
    QTRY_VERIFY2(target.isEmpty() || RowOf(pane, target) >= 0, "the target item listed");
    source->Selection()->clearSelection();
    source->SetSelected(RowOf(source, dragged), true);
    pane->SetViewStyle(style);
    // The icon view lays its items out between events.
    const int targetRow = target.isEmpty() ? -1 : RowOf(pane, target);
    // Each retry computes the point again, so it follows the items until the layout settles. For
    // empty space the expected row is -1, which proves that no item lies under the point. Only
    // then is the point kept for the drag.
    QTRY_COMPARE(pane->ActiveView()->indexAt(TargetPoint(pane, target)).row(), targetRow);
    const QPoint at = TargetPoint(pane, target);

    const auto data = DragDataOf(source);
    QVERIFY(data);
    const TDragOutcome outcome = DragOnto(pane, at, data.get());
    QVERIFY(outcome.EnterAccepted);
    QVERIFY(outcome.MoveAccepted);
    QVERIFY(outcome.DropAccepted);

    // An empty "into" adds no folder: Home / "" / "subir.bin" is the same file as Home /
    // "subir.bin".
    const fs::path landed =
        (upload ? Home : LocalRoot) / into.toStdString() / dragged.toStdString();
    const fs::path from = (upload ? LocalRoot : Home) / dragged.toStdString();
    // Existence alone is not enough, since a file can exist before its last bytes are written. The
    // contents are compared only once the command has ended too.
    QTRY_VERIFY2(fs::exists(landed) && CommandEndMismatch(*form).isEmpty(),
                 "the dropped file transferred and the command ended");
    QCOMPARE(ReadFile(landed), ReadFile(from));
    // The target pane shows the folder the file went into, listing it.
    QTRY_VERIFY2(Captions(pane).contains(dragged), "the target pane listing the dropped file");
    // After a drop on a folder the pane has moved into it and no longer lists that folder, so
    // false is expected. After a drop on a file the item is still there, so true. For empty space
    // the target is an empty caption, which no item has, so false again.
    QCOMPARE(Captions(pane).contains(target), !into.isEmpty() ? false : !target.isEmpty());
    // A download into a folder also moves the process's current folder there. Canonical paths keep
    // a symbolic link in the temporary path from failing the comparison.
    if (!upload)
        QCOMPARE(QDir::current().canonicalPath(), QDir(Local->filePath(into)).canonicalPath());
}

void DragDropTest::dropRefused_data() {
    QTest::addColumn<bool>("upload");  // which way the drop would go
    QTest::addColumn<QString>("kind"); // where the drag comes from
    QTest::addColumn<bool>("connected");

    // Each row spoils one condition. The disconnected rows use proper data from the other pane,
    // and the remaining rows stay connected, so a refusal can be put down to that one cause.
    for (const bool upload : {true, false}) {
        const QString way =
            upload ? QStringLiteral("onto the remote pane") : QStringLiteral("onto the local pane");
        QTest::newRow(qPrintable(way + ", disconnected")) << upload << "other pane" << false;
        QTest::newRow(qPrintable(way + ", from another program")) << upload << "files" << true;
        QTest::newRow(qPrintable(way + ", from the same pane")) << upload << "same pane" << true;
        QTest::newRow(qPrintable(way + ", from another window's pane"))
            << upload << "other window" << true;
    }
}

void DragDropTest::dropRefused() {
    QFETCH(bool, upload);
    QFETCH(QString, kind);
    QFETCH(bool, connected);

    const auto form = ConnectedAndShown();
    QVERIFY(form->Connected);
    TListView* source = upload ? form->ListView1 : form->ListView2;
    TListView* pane = upload ? form->ListView2 : form->ListView1;
    const QString dragged = upload ? QStringLiteral("subir.bin") : QStringLiteral("bajar.bin");
    const QString folder =
        upload ? QStringLiteral("carpeta remota") : QStringLiteral("carpeta local");
    QTRY_VERIFY2(RowOf(source, dragged) >= 0, "the dragged file listed in its pane");
    QTRY_VERIFY2(RowOf(pane, folder) >= 0, "the target folder listed");
    source->Selection()->clearSelection();
    source->SetSelected(RowOf(source, dragged), true);
    // Gives the target pane a selection of its own, which the "same pane" rows need as the item to
    // drag.
    pane->SetSelected(RowOf(pane, folder), true);
    const QPoint at = TargetPoint(pane, folder);

    std::unique_ptr<QMimeData> data;
    // The address names a file that really exists, so the refusal cannot come from a file that is
    // not there.
    if (kind == QLatin1String("files")) {
        data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(Local->filePath(QStringLiteral("subir.bin")))});
    } else if (kind == QLatin1String("other window")) {
        // Carries the panes' own format and the name of the opposite side, "local" for an upload,
        // but no pane of this window made it. The format alone must not be enough for a drop.
        data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(TListView::PaneMimeType),
                      upload ? QByteArray("local") : QByteArray("remote"));
    } else {
        data = DragDataOf(kind == QLatin1String("same pane") ? pane : source);
    }
    QVERIFY(data);
    // Disconnecting comes after the data and the point are taken, so the drag itself starts out in
    // order and only the connection is gone.
    if (!connected) {
        form->Desconectar1->trigger();
        QTRY_VERIFY2(!form->Connected, "the window disconnected");
    }
    const QString before = QDir::currentPath();
    const QStringList verbs{QStringLiteral("STOR"), QStringLiteral("RETR"), QStringLiteral("CWD"),
                            QStringLiteral("LIST")};
    // Taken after connecting, which may log commands of its own. Comparing the lists before and
    // after shows whether the drop caused a transfer, a folder change or a listing.
    const QStringList commandsBefore = LoggedCommands(*form, verbs);
    const TDragOutcome outcome = DragOnto(pane, at, data.get());
    QVERIFY(!outcome.EnterAccepted);
    QVERIFY(!outcome.MoveAccepted);
    QVERIFY(!outcome.DropAccepted);

    // A drop handler may leave its work to the event loop. Without this wait the checks below
    // could pass before such work had begun.
    QVERIFY2(EventsPostedBeforeHandled(), "the events after the drop handled");
    QCOMPARE(LoggedCommands(*form, verbs), commandsBefore);
    QVERIFY(!fs::exists(Home / "carpeta remota" / "subir.bin") && !fs::exists(Home / "subir.bin"));
    QVERIFY(!fs::exists(LocalRoot / "carpeta local" / "bajar.bin") &&
            !fs::exists(LocalRoot / "bajar.bin"));
    QCOMPARE(QDir::currentPath(), before);
    QCOMPARE(CommandEndMismatch(*form), QString());
}

// The folder is gone from the server when the drop comes: the user reads the server's reply
// and nothing is sent.
void DragDropTest::dropOnRemoteFolderThatCannotBeEntered() {
    const auto form = ConnectedAndShown();
    QVERIFY(form->Connected);
    QTRY_VERIFY2(RowOf(form->ListView1, QStringLiteral("subir.bin")) >= 0, "the local file listed");
    QTRY_VERIFY2(RowOf(form->ListView2, QStringLiteral("carpeta remota")) >= 0,
                 "the remote folder listed");
    form->ListView1->SetSelected(RowOf(form->ListView1, QStringLiteral("subir.bin")), true);
    // Deleted on the server's disk behind the window's back, so the pane still lists the folder
    // and it can still be dropped on.
    fs::remove_all(Home / "carpeta remota");

    QString reported;
    // Has to be set up before the drop, since the message box waits for an answer. The text is
    // kept before OK is clicked, while the box still exists.
    AnswerModal([&reported](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            reported = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    const auto data = DragDataOf(form->ListView1);
    const TDragOutcome outcome =
        DragOnto(form->ListView2, TargetPoint(form->ListView2, QStringLiteral("carpeta remota")),
                 data.get());
    // The drop is accepted all the same: that the folder is gone only comes out when the server
    // answers, with 550, the FTP reply for a file or folder that is unavailable.
    QVERIFY(outcome.DropAccepted);
    QTRY_VERIFY2(reported.startsWith(QStringLiteral("550")),
                 "the server's reply shown to the user");
    QCOMPARE(LoggedCommands(*form, {QStringLiteral("STOR")}), QStringList());
    QVERIFY(!fs::exists(Home / "subir.bin"));
    QCOMPARE(CommandEndMismatch(*form), QString());
}

// Creates the QApplication the widgets need and runs the slots. The .moc include below it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(DragDropTest)
#include "DragDropTest.moc"
