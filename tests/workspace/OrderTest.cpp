// Ordering and view styles in the real main window: column clicks with their modes, the style
// menus and buttons with their check marks, and the re-sort after a style change or a resize.
// The panes are filled directly, as a refill would leave them.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {

// ImageIndex decides the group as well as the icon: in the name orders expected below, entries
// with 0 (Docs, src) stand apart from those with 1 or 2, as folders do from files. Size and Date
// are cell texts, so the sort has to read numbers and dates out of strings.
struct TEntry {
    const char* Caption;
    int ImageIndex;
    const char* Size;
    const char* Date;
};

// The values are picked to defeat simple comparisons. 4294967296 is 2^32 and would become 0 in 32
// bits, tying with alfa.bin. As text, "5368709120" would come before "700". The two dates of
// 01/01/85 differ by one minute, and 79 has to sort after 00.
const TEntry Entries[] = {
    {"beta.txt", 2, "5368709120", "02/01/00 10:00"},
    {"Docs", 0, "", "15/06/98 08:00"},
    {"alfa.bin", 1, "0", "31/12/99 23:59"},
    {"_tmp", 1, "700", "01/01/79 00:00"},
    {"src", 0, "", "01/01/85 12:00"},
    {"Zeta.doc", 1, "4294967296", "01/01/85 11:59"},
};

// Clearing first makes the pane hold exactly these six rows, whatever the form put there at start.
// The rows go in unsorted, so a test that needs a defined start must sort them itself.
void Fill(TListView* list) {
    list->BeginUpdate();
    list->Clear();
    for (const TEntry& entry : Entries)
        list->AddItem(QString::fromLatin1(entry.Caption), entry.ImageIndex,
                      {QString::fromLatin1(entry.Size), QString::fromLatin1(entry.Date)});
    list->EndUpdate();
}

// No caption in Entries holds a space, so the joined string names one order without ambiguity.
QString Order(const TListView* list) {
    QStringList captions;
    for (int row = 0; row < list->Count(); ++row)
        captions.append(list->Caption(row));
    return captions.join(QLatin1Char(' '));
}

// Sends a real mouse click to the header's viewport, so the form has to be shown first. The middle
// of the section is used because a press near its edge would grab the resize handle instead.
void ClickColumn(TListView* list, int column) {
    QHeaderView* header = list->DetailsView()->header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// Joins the names of all checked entries instead of stopping at the first. Two checked entries, or
// none, thus give a string that equals no single name, and one comparison also proves the checks
// exclusive.
QString CheckedEntry(const QList<QAction*>& entries) {
    QString checked;
    for (QAction* entry : entries)
        if (entry->isChecked())
            checked += entry->objectName();
    return checked;
}

} // namespace

class OrderTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() { Settings.reset(); }
    void columnClicks_data();
    void columnClicks();
    void styleButtonStepsAndMenuChecks();
    void styleChangeAndResizeSortAgain();

private:
    std::unique_ptr<TTestSettings> Settings;
};

void OrderTest::columnClicks_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("order");
    // Folders first, then files without regard to case. The underscore (0x5F) follows Z (0x5A) but
    // precedes a (0x61), so _tmp at the end means that names compare as upper case.
    const QString byName = QStringLiteral("Docs src alfa.bin beta.txt Zeta.doc _tmp");
    for (bool remote : {false, true}) {
        const auto row = [remote](const char* name, QList<int> clicks, int mode, QString order) {
            QTest::newRow(qPrintable(QString::fromLatin1(remote ? "remote, " : "local, ") +
                                     QString::fromLatin1(name)))
                << remote << clicks << mode << order;
        };
        // A fresh form is already in mode 0, so the first click on this column reverses it to 1.
        row("Nombre", {0}, 1, QStringLiteral("_tmp Zeta.doc beta.txt alfa.bin src Docs"));
        row("Nombre twice", {0, 0}, 0, byName);
        // Equal sizes keep the order they had.
        row("Tamano", {1}, 2, QStringLiteral("Docs src alfa.bin _tmp Zeta.doc beta.txt"));
        // Descending is no mere reversal of the ascending row: Docs, src and alfa.bin, whose sizes
        // count as equal, still stand in their earlier order.
        row("Tamano twice", {1, 1}, 3, QStringLiteral("beta.txt Zeta.doc _tmp Docs src alfa.bin"));
        row("Tamano thrice", {1, 1, 1}, 2,
            QStringLiteral("Docs src alfa.bin _tmp Zeta.doc beta.txt"));
        // The two-digit year has a turning point: 85 and 98 come before 00, while 79 comes last,
        // as 2079 would.
        row("date", {2}, 4, QStringLiteral("Zeta.doc src Docs alfa.bin beta.txt _tmp"));
        row("date twice", {2, 2}, 5, QStringLiteral("_tmp beta.txt alfa.bin Docs src Zeta.doc"));
        // Coming from another column, a click on the name column starts at ascending again, unlike
        // the first click in a fresh form.
        row("date then Nombre", {2, 0}, 0, byName);
    }
}

void OrderTest::columnClicks() {
    QFETCH(bool, remote);
    QFETCH(QList<int>, clicks);
    QFETCH(int, mode);
    QFETCH(QString, order);
    TFormMain form;
    form.show();
    TListView* list = remote ? form.ListView2 : form.ListView1;
    Fill(list);
    // This first sort sets the order that equal sizes keep later. Straight from Fill the ties
    // would read Docs, alfa.bin, src instead of Docs, src, alfa.bin.
    form.SortLocal();
    form.SortRemote();
    for (int column : clicks)
        ClickColumn(list, column);
    QCOMPARE(int(remote ? form.RemoteSortMode : form.LocalSortMode), mode);
    // The other pane's mode must not move with the clicks.
    QCOMPARE(int(remote ? form.LocalSortMode : form.RemoteSortMode), 0);
    QCOMPARE(Order(list), order);
}

void OrderTest::styleButtonStepsAndMenuChecks() {
    TFormMain form;
    form.show();
    // The position in both lists is the style's number, 0 to 3, which the loop below uses as an
    // index.
    const QList<QAction*> local = {form.IconosGrandes1, form.Iconospequeos1, form.Lista1,
                                   form.Detalles1};
    const QList<QAction*> remote = {form.IconosGrandes2, form.IconosPequeos2, form.Lista2,
                                    form.Detalles2};
    QCOMPARE(CheckedEntry(local), QStringLiteral("Detalles1"));
    QCOMPARE(CheckedEntry(remote), QStringLiteral("Detalles2"));

    QToolButton* vistaL = form.ButtonOf(form.VistaL);
    QVERIFY(vistaL);
    // The form starts in style 3, so the first click wraps round to 0 and the fourth ends at 3
    // again.
    for (int style : {0, 1, 2, 3}) {
        QTest::mouseClick(vistaL, Qt::LeftButton, {}, QPoint(4, vistaL->height() / 2));
        QCOMPARE(form.ListView1->ViewStyle(), style);
        QCOMPARE(CheckedEntry(local), local[style]->objectName());
        QCOMPARE(form.ListView2->ViewStyle(), 3);
    }

    form.Lista2->trigger();
    QCOMPARE(form.ListView2->ViewStyle(), 2);
    QCOMPARE(CheckedEntry(remote), QStringLiteral("Lista2"));
    form.IconosGrandes2->trigger();
    QCOMPARE(form.ListView2->ViewStyle(), 0);
    QCOMPARE(CheckedEntry(remote), QStringLiteral("IconosGrandes2"));
    // The button's fourth click left the local pane here, and the remote menu must not have
    // changed it.
    QCOMPARE(CheckedEntry(local), QStringLiteral("Detalles1"));
}

// A row added out of order (as a rename leaves it) stays until the next style change or
// resize puts it in place.
void OrderTest::styleChangeAndResizeSortAgain() {
    TFormMain form;
    form.show();
    for (TListView* list : {form.ListView1, form.ListView2}) {
        Fill(list);
        list->AddItem(QStringLiteral("aaa"), 1, {QStringLiteral("1"), QString()});
    }
    // The local menu entry sorts the local pane alone: aaa goes to row 2, right after the two
    // folders, while in the remote pane it is still the last row.
    form.Iconospequeos1->trigger();
    QCOMPARE(form.ListView1->Caption(2), QStringLiteral("aaa"));
    QCOMPARE(form.ListView2->Caption(form.ListView2->Count() - 1), QStringLiteral("aaa"));

    form.ListView1->AddItem(QStringLiteral("bbb"), 1, {QStringLiteral("1"), QString()});
    form.ListView2->AddItem(QStringLiteral("bbb"), 1, {QStringLiteral("1"), QString()});
    // One resize has to sort both panes, including the remote one's aaa left over from above. The
    // orders are polled because the resize may take effect later.
    form.resize(form.width() + 120, form.height());
    QTRY_COMPARE(Order(form.ListView1),
                 QStringLiteral("Docs src aaa alfa.bin bbb beta.txt Zeta.doc _tmp"));
    QTRY_COMPARE(Order(form.ListView2),
                 QStringLiteral("Docs src aaa alfa.bin bbb beta.txt Zeta.doc _tmp"));
}

QTEST_MAIN(OrderTest)
#include "OrderTest.moc"
