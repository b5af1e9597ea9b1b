// The file list both panes use: filling as one change, sorting, in-place editing with its veto
// and refusal, column clicks, resizes and the drag's data.

#include "workspace/panes/ListView.h"
#include "tests/workspace/WindowTestSupport.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Gives every test a list that is already shown, because editors, focus, visual rectangles and
// header clicks need a view with a real layout. The three columns ask for 160 + 80 + 100 = 340
// pixels, so a list 400 wide has width left over to hand out.
std::unique_ptr<TListView> NewList() {
    auto list = std::make_unique<TListView>(
        QStringLiteral("List"),
        QList<TListView::TColumn>{{QStringLiteral("Nombre"), 160, Qt::AlignLeft},
                                  {QStringLiteral("Tamaño"), 80, Qt::AlignRight},
                                  {QStringLiteral("Modificado"), 100, Qt::AlignLeft}});
    list->resize(400, 300);
    list->show();
    return list;
}

// Reads through Caption, so it gives the order the list itself reports; tests that care about the
// model ask it separately.
QStringList Captions(const TListView& list) {
    QStringList captions;
    for (int row = 0; row < list.Count(); ++row)
        captions.append(list.Caption(row));
    return captions;
}

// Follows the order of SelectedRows. The sort test expects that order to be by row, not by when a
// row was selected.
QStringList SelectedCaptions(const TListView& list) {
    QStringList captions;
    for (int row : list.SelectedRows())
        captions.append(list.Caption(row));
    return captions;
}

// Null when no editor is open on the row, which is how the tests detect both a veto and a closed
// editor. The active view is asked afresh on each call, since every view style may bring its own
// view.
QLineEdit* EditorOf(const TListView& list, int row) {
    return qobject_cast<QLineEdit*>(list.ActiveView()->indexWidget(list.Model()->index(row, 0)));
}

} // namespace

// Each test builds its own list with NewList, so no state passes between them. Qt Test runs the
// slots in declared order, and editing_data supplies the rows for editing.
class ListViewTest : public QObject {
    Q_OBJECT
private slots:
    void refillFiresOneChange();
    void rowsAddedOutsideAnUpdateShowAtOnce();
    void sortIsStableAndCarriesEachRow();
    void editing_data();
    void editing();
    void refusalMayAskTheUserFirst();
    void hostileCaptionPaintedEscapedEditedReal();
    void vetoedEditorNeverOpens();
    void escapeKeepsTheCaptionWithoutAsking();
    void columnClicksAndResizesAreReported();
    void dragNamesItsPane();
    void columnsFillTheWidth();
    void cutNamesShowTheirFullTextInATip();
};

void ListViewTest::refillFiresOneChange() {
    auto list = NewList();
    for (int i = 0; i < 5; ++i)
        list->AddItem(QStringLiteral("old%1").arg(i), 1, {});
    // Selected so that the final SelCount of 0 proves Clear drops the selection, rather than
    // leaving row 2 marked among the new rows.
    list->SetSelected(2, true);
    // Created after the first five rows and the selection, so the count covers only the refill.
    QSignalSpy changes(list.get(), &TListView::Change);

    list->BeginUpdate();
    list->Clear();
    for (int i = 0; i < 3000; ++i)
        list->AddItem(QStringLiteral("f%1").arg(i), 1, {QString::number(i)});
    // Sorts downwards: for values 5 and 9 the result is 9 - 5 = 4, positive, so the row with 5
    // goes below. That is why f2999 ends on top. The comparator gets row numbers and reads the
    // list while the update is still open.
    list->Sort(
        [&](int a, int b) { return list->SubItem(b, 0).toInt() - list->SubItem(a, 0).toInt(); });
    // Clear, 3000 additions and a sort must all stay silent until EndUpdate, which then reports
    // them as one change.
    QCOMPARE(changes.count(), 0);
    list->EndUpdate();

    QCOMPARE(changes.count(), 1);
    QCOMPARE(list->Count(), 3000);
    QCOMPARE(list->Model()->rowCount(), 3000);
    QCOMPARE(list->Caption(0), QStringLiteral("f2999"));
    QCOMPARE(list->SelCount(), 0);
}

void ListViewTest::rowsAddedOutsideAnUpdateShowAtOnce() {
    auto list = NewList();
    QSignalSpy changes(list.get(), &TListView::Change);
    list->AddItem(QStringLiteral("a"), 0, {});
    list->AddItem(QStringLiteral("b"), 1, {QStringLiteral("3")});
    // Without BeginUpdate each AddItem is a change of its own, and the model has the row as soon
    // as the call returns.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(list->Model()->rowCount(), 2);
    // Model column 0 holds the caption, so sub-item 0 appears in column 1.
    QCOMPARE(list->Model()->index(1, 1).data().toString(), QStringLiteral("3"));
}

// Equal keys keep their order; captions, image indices, sub-items and the selection move with
// their rows.
void ListViewTest::sortIsStableAndCarriesEachRow() {
    auto list = NewList();
    // Keys repeat on purpose: a1, a2 and a3 share 1, and c and b share 2. As c was added before b,
    // sorting by caption, or an unstable sort by key, would give a different order.
    const struct {
        const char* Caption;
        int Image;
        int Key;
    } rows[] = {{"c", 1, 2}, {"a1", 0, 1}, {"d", 2, 3}, {"a2", 1, 1}, {"b", 0, 2}, {"a3", 2, 1}};
    for (const auto& row : rows)
        list->AddItem(QString::fromLatin1(row.Caption), row.Image, {QString::number(row.Key)});
    list->SetSelected(0, true); // c
    list->SetSelected(3, true); // a2
    list->SetSelected(5, true); // a3
    // Answers 1 or 0 and never a negative number, so Sort must take only a positive result as "a
    // goes after b" and must not read 0 as proof that the keys are equal.
    const auto byKey = [&](int a, int b) {
        return list->SubItem(a, 0).toInt() > list->SubItem(b, 0).toInt() ? 1 : 0;
    };

    list->Sort(byKey);

    QCOMPARE(Captions(*list), QStringList({"a1", "a2", "a3", "c", "b", "d"}));
    // The marks travel with their rows: c goes from row 0 to 3, a2 from 3 to 1 and a3 from 5 to 2.
    QCOMPARE(SelectedCaptions(*list), QStringList({"a2", "a3", "c"}));
    for (const auto& row : rows) {
        // Captions are unique here, so the caption finds the new row, and the image and key found
        // there must be the ones it was added with.
        const int at = static_cast<int>(Captions(*list).indexOf(QString::fromLatin1(row.Caption)));
        QCOMPARE(list->ImageIndex(at), row.Image);
        QCOMPARE(list->Model()->index(at, 1).data().toString(), QString::number(row.Key));
    }
    // Row 1 is now a2. Qt's selection model has to agree with the list's own answer, and with the
    // whole row, not just one cell.
    QVERIFY(list->Selection()->isRowSelected(1, QModelIndex()));
}

void ListViewTest::editing_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("byKey"); // F2 instead of EditCaption
    QTest::addColumn<QString>("expected");
    QTest::newRow("accepted") << true << false << QStringLiteral("nuevo.txt");
    QTest::newRow("refused, old caption back") << false << false << QStringLiteral("viejo.txt");
    QTest::newRow("F2, accepted") << true << true << QStringLiteral("nuevo.txt");
}

// Follows one rename from opening the editor to the stored caption. Both ways of opening it must
// go through the editing handler, and the edited handler's answer decides whether the new text is
// kept.
void ListViewTest::editing() {
    QFETCH(bool, accept);
    QFETCH(bool, byKey);
    QFETCH(QString, expected);
    auto list = NewList();
    // A row above the edited one, so that the handlers must report row 1 and a default of 0 would
    // be noticed.
    list->AddItem(QStringLiteral("otro"), 1, {});
    list->AddItem(QStringLiteral("viejo.txt"), 1, {QStringLiteral("7")});
    QList<int> asked;
    QList<std::pair<int, QString>> edited;
    list->SetEditingHandler([&](int row) {
        asked.append(row);
        return true;
    });
    QString captionWhenAsked;
    list->SetEditedHandler([&](int row, const QString& caption) -> bool {
        edited.append({row, caption});
        // Records what the list holds during the call: the old caption must still be there,
        // because the new one is stored only after the handler accepts.
        captionWhenAsked = list->Caption(row);
        return accept;
    });

    if (byKey) {
        list->SetSelected(1, true);
        // The current cell is in the last column, yet F2 has to open the editor on the caption in
        // column 0.
        list->ActiveView()->setCurrentIndex(list->Model()->index(1, 2));
        list->ActiveView()->setFocus();
        QTest::keyClick(list->ActiveView(), Qt::Key_F2);
    } else {
        QVERIFY(list->EditCaption(1));
    }
    QLineEdit* editor = EditorOf(*list, 1);
    QVERIFY2(editor, "no caption editor opened");
    QCOMPARE(editor->text(), QStringLiteral("viejo.txt"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("nuevo.txt"));
    QTest::keyClick(editor, Qt::Key_Return);

    QTRY_COMPARE(edited.size(), 1); // the view commits after the key's event
    // Asked exactly once for either way of opening, with no second question when the edit is
    // committed.
    QCOMPARE(asked, QList<int>({1}));
    QCOMPARE(edited[0].first, 1);
    QCOMPARE(edited[0].second, QStringLiteral("nuevo.txt"));
    QCOMPARE(captionWhenAsked, QStringLiteral("viejo.txt"));
    QCOMPARE(list->Caption(1), expected);
    QCOMPARE(list->Model()->index(1, 0).data().toString(), expected);
    QCOMPARE(list->SubItem(1, 0), QStringLiteral("7"));
    // The view disposes of the editor through the event loop, so its end has to be waited for.
    QTRY_VERIFY2(!EditorOf(*list, 1), "the editor to close");
}

// A name with a direction override and a line break is painted escaped, in every style and in
// its tooltip, while the caption, the editor and the edited handler keep the real name; a rename
// that keeps the text as it was is no rename.
void ListViewTest::hostileCaptionPaintedEscapedEditedReal() {
    auto list = NewList();
    // Carries U+202E, which reverses the direction of the text after it, and a CR LF pair. In the
    // painted form these three characters become escapes, while the angle brackets stay as they
    // are.
    const QString real = QString::fromUtf8("evil\u202Etxt.exe\r\n<000099> falso");
    const QString painted = QStringLiteral("evil\\u202Etxt.exe\\x0D\\x0A<000099> falso");
    list->AddItem(QStringLiteral("a.txt"), 1, {});
    list->AddItem(real, 1, {QStringLiteral("7")});
    QList<QString> edited;
    list->SetEditedHandler([&](int, const QString& caption) {
        edited.append(caption);
        return true;
    });
    // Ends with style 0, so both edits below run in that style's view.
    for (int style : {3, 2, 0}) {
        list->SetViewStyle(style);
        QCOMPARE(list->Model()->index(1, 0).data(Qt::DisplayRole).toString(), painted);
    }
    QCOMPARE(list->Caption(1), real);
    QVERIFY(list->EditCaption(1));
    QLineEdit* editor = EditorOf(*list, 1);
    QVERIFY2(editor, "no caption editor opened");
    QCOMPARE(editor->text(), real);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY2(!EditorOf(*list, 1), "the editor to close");
    // Return without a change closes the editor but must not reach the edited handler.
    QVERIFY(edited.isEmpty());

    // The second edit changes the text, which shows that the silence before came from the
    // unchanged name and not from a handler that is never called.
    QVERIFY(list->EditCaption(1));
    editor = EditorOf(*list, 1);
    QVERIFY2(editor, "no caption editor opened again");
    editor->setText(QStringLiteral("limpio.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(edited, QList<QString>{QStringLiteral("limpio.txt")});
    QCOMPARE(list->Caption(1), QStringLiteral("limpio.txt"));
    QCOMPARE(list->Model()->index(1, 0).data(Qt::DisplayRole).toString(),
             QStringLiteral("limpio.txt"));
}

// The handler that refuses a name tells the user so in a message box, while the editor is
// still closing: the edit is committed once and the old caption stays.
void ListViewTest::refusalMayAskTheUserFirst() {
    auto list = NewList();
    list->AddItem(QStringLiteral("a.txt"), 1, {});
    int edited = 0;
    list->SetEditedHandler([&](int, const QString&) {
        ++edited;
        // Arranged before exec, which does not return until the box is closed.
        AnswerModal([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
        QMessageBox box(QMessageBox::Information, QStringLiteral("VESK-FTP"),
                        QStringLiteral("Nombre de archivo no valido"), QMessageBox::Ok, list.get());
        box.exec();
        return false;
    });
    QVERIFY(list->EditCaption(0));
    QLineEdit* editor = EditorOf(*list, 0);
    QVERIFY(editor);
    editor->setText(QStringLiteral("b.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY2(!EditorOf(*list, 0), "the editor to close");
    // The box takes the focus from the editor and runs its own event loop, which could lead to a
    // second commit. The handler must still run only once.
    QCOMPARE(edited, 1);
    QCOMPARE(list->Caption(0), QStringLiteral("a.txt"));
}

// The editing handler allows only rows with an image index above 0, and this row has 0.
// EditCaption must report the veto by returning false, and F2 must meet the same veto.
void ListViewTest::vetoedEditorNeverOpens() {
    auto list = NewList();
    list->AddItem(QStringLiteral("carpeta"), 0, {});
    int asked = 0;
    bool edited = false;
    list->SetEditingHandler([&](int row) {
        ++asked;
        return list->ImageIndex(row) > 0;
    });
    // Assigns and returns true in one go, so any call would leave its mark.
    list->SetEditedHandler([&](int, const QString&) { return edited = true; });

    QVERIFY(!list->EditCaption(0));
    list->ActiveView()->setCurrentIndex(list->Model()->index(0, 0));
    list->ActiveView()->setFocus();
    QTest::keyClick(list->ActiveView(), Qt::Key_F2);

    // One question from EditCaption and one from F2.
    QCOMPARE(asked, 2);
    QVERIFY(!EditorOf(*list, 0));
    QVERIFY(!edited);
    QCOMPARE(list->Caption(0), QStringLiteral("carpeta"));
}

void ListViewTest::escapeKeepsTheCaptionWithoutAsking() {
    auto list = NewList();
    list->AddItem(QStringLiteral("a.txt"), 1, {});
    bool edited = false;
    list->SetEditedHandler([&](int, const QString&) { return edited = true; });
    QVERIFY(list->EditCaption(0));
    QLineEdit* editor = EditorOf(*list, 0);
    QVERIFY(editor);
    // The text does differ from the caption, so only Escape can be the reason that the handler
    // stays silent.
    editor->setText(QStringLiteral("b.txt"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY2(!EditorOf(*list, 0), "the editor to close");
    QVERIFY(!edited);
    QCOMPARE(list->Caption(0), QStringLiteral("a.txt"));
}

void ListViewTest::columnClicksAndResizesAreReported() {
    auto list = NewList();
    QSignalSpy clicks(list.get(), &TListView::ColumnClick);
    QSignalSpy resizes(list.get(), &TListView::Resized);
    QHeaderView* header = list->DetailsView()->header();
    // Out of order, so that a reported number can only match if it is the clicked column and not a
    // running count.
    for (int column : {2, 0, 1}) {
        // The middle of the section, since a press near its edge would start a column resize
        // instead of a click. In the column 80 wide that is 40 pixels in.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    QCOMPARE(clicks.count(), 3);
    QCOMPARE(clicks[0][0].toInt(), 2);
    QCOMPARE(clicks[1][0].toInt(), 0);
    QCOMPARE(clicks[2][0].toInt(), 1);

    list->resize(500, 300);
    // At least one, because a single resize may be reported in several steps.
    QTRY_VERIFY2(resizes.count() >= 1, "Resized after a resize");
}

void ListViewTest::dragNamesItsPane() {
    auto list = NewList();
    list->SetDragSource(QStringLiteral("remote"));
    list->AddItem(QStringLiteral("a.txt"), 1, {});
    QVERIFY(list->DetailsView()->dragEnabled());
    // The drag must be enabled in the view of every style, not only in the details view checked
    // above.
    for (int style : {0, 1, 2, 3}) {
        list->SetViewStyle(style);
        QVERIFY2(list->ActiveView()->dragEnabled(), qPrintable(QString::number(style)));
    }
    // mimeData hands over a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(list->Model()->mimeData({list->Model()->index(0, 0)}));
    QVERIFY(data);
    QCOMPARE(data->data(QString::fromLatin1(TListView::PaneMimeType)), QByteArray("remote"));
}

// The second and third columns keep their 80 and 100 pixels and the name column takes the rest. At
// a list width of 300 at most 120 are left, so it must also shrink below the 160 it was created
// with.
void ListViewTest::columnsFillTheWidth() {
    auto list = NewList();
    QHeaderView* header = list->DetailsView()->header();
    for (int width : {400, 700, 300}) {
        list->resize(width, 300);
        // Compared with the viewport and not the list's own width, because a frame or scroll bar
        // takes its share of the latter.
        const int viewport = list->DetailsView()->viewport()->width();
        QTRY_COMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2),
                     viewport);
        QCOMPARE(header->sectionSize(1), 80);
        QCOMPARE(header->sectionSize(2), 100);
    }
}

// In details the name column cuts long names; the other styles give each item its whole width.
void ListViewTest::cutNamesShowTheirFullTextInATip() {
    auto list = NewList();
    // Leaves the name column at most 260 - 80 - 100 = 80 pixels: far too few for the long name,
    // enough for a.txt.
    list->resize(260, 300);
    const QString longName = QStringLiteral("informe-trimestral-del-departamento-de-ventas-") +
                             QString(40, u'x') + QStringLiteral(".pdf");
    list->AddItem(QStringLiteral("a.txt"), 1, {QStringLiteral("1"), QString()});
    list->AddItem(longName, 1, {QStringLiteral("1"), QString()});
    QAbstractItemView* view = list->ActiveView();
    QTRY_VERIFY(view->visualRect(list->Model()->index(1, 0)).isValid());

    // Sends the tooltip event straight to the viewport, so the test depends neither on the real
    // pointer nor on the hover delay.
    const auto hover = [&](int row) {
        const QRect place = view->visualRect(list->Model()->index(row, 0));
        QHelpEvent help(QEvent::ToolTip, place.center(),
                        view->viewport()->mapToGlobal(place.center()));
        QApplication::sendEvent(view->viewport(), &help);
    };
    hover(1);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longName);

    // Comes second on purpose: a tip is showing by now, and moving to a name that fits has to take
    // it away.
    hover(0); // shown whole: no tip
    QTRY_VERIFY(!QToolTip::isVisible());
}

// Supplies main with a QApplication. The moc include that follows is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(ListViewTest)
#include "ListViewTest.moc"
