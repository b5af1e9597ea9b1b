// Window size: pane split, status panel and lamps follow the width; splitter drag limits.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextBlock>
#include <QtTest>

#include <algorithm>

namespace {

// A drag step of the splitter's handle: the handle's moves go through moveSplitter, which
// emits splitterMoved as a mouse drag does.
struct TSplitterDrag : QSplitter {
    static void MoveHandle(QSplitter* splitter, int position) {
        (splitter->*(&TSplitterDrag::moveSplitter))(position, 1);
    }
};

// Drags the handle so that the first widget would become `size` long.
void DragHandle(QSplitter* splitter, int size) {
    TSplitterDrag::MoveHandle(splitter, size);
}

void ShowAt(TFormMain& form, QSize outer) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    SetOuterGeometry(form, QRect(form.frameGeometry().topLeft(), outer));
    QTRY_COMPARE(form.frameGeometry().size(), outer);
}

// Lines of the log the user can read whole, once it holds more than it shows.
int WholeLinesShown(QPlainTextEdit* log) {
    const int height = log->viewport()->height();
    int shown = 0;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        const QRect line = log->cursorRect(QTextCursor(block));
        if (line.top() >= 0 && line.bottom() < height)
            ++shown;
    }
    return shown;
}

} // namespace

class ResizeTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() { Settings.reset(); }
    void widthOf800();
    void logHeightLimits_data();
    void logHeightLimits();
    void leftPaneLimits_data();
    void leftPaneLimits();
    void listsKeepTheirRowsInASmallWindowUnderATallLog();
    void logShowsSixLines_data();
    void logShowsSixLines();

private:
    std::unique_ptr<TTestSettings> Settings;
};

void ResizeTest::widthOf800() {
    TFormMain form;
    ShowAt(form, QSize(800, 413));
    QTRY_COMPARE(form.Panel1->width(), 400);
    QCOMPARE(form.StatusPanels[0]->width(), 640);
    QCOMPARE(form.Image1->x(), 742);
    QCOMPARE(form.Image2->x(), 760);
    QCOMPARE(form.Image1->y(), 2);

    // A user's splitter position is overridden by the next resize.
    SetOuterGeometry(form, QRect(form.frameGeometry().topLeft(), QSize(700, 413)));
    QTRY_COMPARE(form.Panel1->width(), 350);
}

void ResizeTest::logHeightLimits_data() {
    QTest::addColumn<int>("logHeight");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("4") << 4 << true;
    QTest::newRow("172") << 172 << true;
    QTest::newRow("3") << 3 << false;
    QTest::newRow("173") << 173 << false;
}

void ResizeTest::logHeightLimits() {
    QFETCH(int, logHeight);
    QFETCH(bool, accepted);
    TFormMain form;
    ShowAt(form, QSize(631, 413));
    const int before = form.RichEdit1->height();
    const int total = form.Splitter1->height() - form.Splitter1->handleWidth();

    DragHandle(form.Splitter1, total - logHeight);
    QTRY_COMPARE(form.Splitter1->sizes().value(1), accepted ? logHeight : before);
    QTRY_COMPARE(form.RichEdit1->height(), accepted ? logHeight : before);
}

void ResizeTest::leftPaneLimits_data() {
    QTest::addColumn<int>("leftWidth");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("31") << 31 << true;
    QTest::newRow("600") << 600 << true;
    QTest::newRow("30") << 30 << false;
    QTest::newRow("601") << 601 << false;
}

void ResizeTest::leftPaneLimits() {
    QFETCH(int, leftWidth);
    QFETCH(bool, accepted);
    TFormMain form;
    ShowAt(form, QSize(631, 413));
    QTRY_COMPARE(form.Panel1->width(), 315);

    DragHandle(form.Splitter2, leftWidth);
    QTRY_COMPARE(form.Panel1->width(), accepted ? leftWidth : 315);
}

// The log made as tall as it may be, then the window made as small as it may be: the log
// gives way, the lists keep their column titles and two rows.
void ResizeTest::listsKeepTheirRowsInASmallWindowUnderATallLog() {
    TFormMain form;
    ShowAt(form, QSize(631, 700));
    const int total = form.Splitter1->height() - form.Splitter1->handleWidth();
    const int tallLog = std::min(700 - 241, total - form.Splitter2->minimumHeight());
    DragHandle(form.Splitter1, total - tallLog);
    QTRY_COMPARE(form.RichEdit1->height(), tallLog);

    form.resize(form.minimumSize());
    QTRY_COMPARE(form.size(), form.minimumSize());
    for (TListView* list : {form.ListView1, form.ListView2}) {
        QTRY_VERIFY2(list->height() >= 56, qPrintable(QString::number(list->height())));
    }
    QVERIFY(form.RichEdit1->height() < tallLog);

    // With room again, the log has the height it was given.
    SetOuterGeometry(form, QRect(form.frameGeometry().topLeft(), QSize(631, 700)));
    QTRY_COMPARE(form.frameGeometry().size(), QSize(631, 700));
    QTRY_COMPARE(form.RichEdit1->height(), tallLog);
}

void ResizeTest::logShowsSixLines_data() {
    QTest::addColumn<QList<QSize>>("sizes"); // the window's outer sizes, one after another
    QTest::newRow("1000x700") << QList<QSize>{{1000, 700}};
    QTest::newRow("1600x1000") << QList<QSize>{{1600, 1000}};
    QTest::newRow("the first size, then 1000x700") << QList<QSize>{{631, 413}, {1000, 700}};
    // An empty size: the window as small as it may be.
    QTest::newRow("the smallest window, then 1000x700")
        << QList<QSize>{{631, 413}, QSize(), {1000, 700}};
}

// A command and its reply of several lines can be read without scrolling the log.
void ResizeTest::logShowsSixLines() {
    QFETCH(QList<QSize>, sizes);
    TFormMain form;
    for (int i = 0; i < 30; ++i)
        form.AddLogLine(QStringLiteral("211-Línea %1").arg(i));
    for (const QSize& size : sizes) {
        if (size.isValid()) {
            ShowAt(form, size);
            continue;
        }
        form.resize(form.minimumSize());
        QTRY_COMPARE(form.size(), form.minimumSize());
    }
    QTRY_VERIFY2(WholeLinesShown(form.RichEdit1) >= 6,
                 qPrintable(QString::number(WholeLinesShown(form.RichEdit1))));
    // The lists keep the rest.
    QVERIFY(form.Splitter2->height() > form.RichEdit1->height());
}

QTEST_MAIN(ResizeTest)
#include "ResizeTest.moc"
