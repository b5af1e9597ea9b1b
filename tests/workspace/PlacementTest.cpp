// The window's placement: written when the window goes, restored at the next start.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/window/FTPMain.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QtTest>

namespace {

const char* const Config = "Software\\VESK Software\\VESK-FTP\\Config";
// Position and outer size, frame included, because the tests compare it with frameGeometry.
const QRect BuiltIn(256, 256, 631, 413);

// Writes just the values it is given and leaves others in the store alone. The tests use this to
// leave out Height, or to add LogHeight to a placement already there. Maximized is stored as a
// bool, the rest as integers.
void WritePlacement(std::initializer_list<std::pair<const char*, int>> values) {
    TSettingsStore store;
    QVERIFY(store.OpenKey(Config, true));
    for (const auto& [name, value] : values)
        if (std::string(name) == "Maximized")
            store.WriteBool(name, value != 0);
        else
            store.WriteInteger(name, value);
    store.CloseKey();
}

// Opens the key without creating it. If there is none the result is a null rectangle, which
// matches no placement used here.
QRect StoredPlacement() {
    TSettingsStore store;
    if (!store.OpenKey(Config, false))
        return {};
    QRect stored(store.ReadInteger("Left"), store.ReadInteger("Top"), store.ReadInteger("Width"),
                 store.ReadInteger("Height"));
    store.CloseKey();
    return stored;
}

// A drag step of the splitter's handle, as a mouse drag moves it.
struct TSplitterDrag : QSplitter {
    // moveSplitter is protected in QSplitter. Naming it through the derived struct gives access,
    // while the pointer's type remains that of a QSplitter member and so works on the form's plain
    // splitter. Handle 1 lies between the first and the second widget; the position counts from
    // the splitter's start.
    static void MoveHandle(QSplitter* splitter, int position) {
        (splitter->*(&TSplitterDrag::moveSplitter))(position, 1);
    }
};

// Gives -1 both without the key and without the value, a height no log can have.
int StoredLogHeight() {
    TSettingsStore store;
    if (!store.OpenKey(Config, false))
        return -1;
    const int height = store.ValueExists("LogHeight") ? store.ReadInteger("LogHeight") : -1;
    store.CloseKey();
    return height;
}

// Has no answer of its own for a missing key, so it is called after a window has written its
// settings or WritePlacement has made the key.
bool StoredMaximized() {
    TSettingsStore store;
    store.OpenKey(Config, false);
    const bool maximized = store.ReadBool("Maximized");
    store.CloseKey();
    return maximized;
}

} // namespace

class PlacementTest : public QObject {
    Q_OBJECT
private slots:
    // A new store for every test function and data row; missingConfigKeepsBuiltInPlacement counts
    // on finding no placement in it.
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() { Settings.reset(); }
    void normalWindowIsWrittenAndRestored();
    void maximizedWindowWritesOnlyMaximized();
    void missingConfigKeepsBuiltInPlacement();
    void configWithoutHeightIsReportedAndBuiltInUsed();
    void storedPlacementIsFittedToTheScreen_data();
    void storedPlacementIsFittedToTheScreen();
    void logHeightIsRemembered();
    void storedLogHeight_data();
    void storedLogHeight();

private:
    std::unique_ptr<TTestSettings> Settings;
};

void PlacementTest::normalWindowIsWrittenAndRestored() {
    const QRect chosen(101, 57, 702, 488);
    {
        // The inner block matters: the placement is written when the form is destroyed, so the
        // store can be read only after the closing brace.
        TFormMain form;
        form.FormCreate();
        SetOuterGeometry(form, chosen);
        // The window system may apply a new geometry later, so it is waited for. Leaving the block
        // earlier could store the old one.
        QTRY_COMPARE(form.frameGeometry(), chosen);
    }
    QVERIFY(!StoredMaximized());
    QCOMPARE(StoredPlacement(), chosen);

    TFormMain again;
    again.FormCreate();
    QVERIFY(!again.isMaximized());
    QTRY_COMPARE(again.frameGeometry(), chosen);
}

void PlacementTest::maximizedWindowWritesOnlyMaximized() {
    // Stands for the placement from before the window was maximized. It has to survive, or the
    // user would have no normal size to return to.
    const QRect earlier(40, 30, 640, 420);
    WritePlacement({{"Maximized", 1},
                    {"Left", earlier.left()},
                    {"Top", earlier.top()},
                    {"Width", earlier.width()},
                    {"Height", earlier.height()}});
    {
        TFormMain form;
        form.FormCreate();
        QVERIFY(form.isMaximized());
    }
    QVERIFY(StoredMaximized());
    // The maximized window's own rectangle must not have replaced the four numbers.
    QCOMPARE(StoredPlacement(), earlier);
}

void PlacementTest::missingConfigKeepsBuiltInPlacement() {
    TFormMain form;
    form.FormCreate();
    QVERIFY(!form.isMaximized());
    QTRY_COMPARE(form.frameGeometry(), BuiltIn);
}

void PlacementTest::configWithoutHeightIsReportedAndBuiltInUsed() {
    // Left, Top and Width are valid and differ from the built-in values, so using even one of them
    // would show in the final comparison.
    WritePlacement({{"Maximized", 0}, {"Left", 10}, {"Top", 20}, {"Width", 700}});
    QString caption, text;
    int buttons = 0;
    // Set up before FormCreate, because the message appears during that call and holds it until it
    // is answered.
    AnswerModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        // Clicked last, after everything needed from the box has been copied; it may not outlive
        // the click.
        box->button(QMessageBox::Ok)->click();
    });
    TFormMain form;
    form.FormCreate();

    QCOMPARE(caption, QStringLiteral("VESK-FTP"));
    QCOMPARE(text, QStringLiteral("Failed to get data for 'Height'"));
    QCOMPARE(buttons, 1);
    // The built-in placement is taken as a whole, not as a mixture with the three values that
    // could be read.
    QTRY_COMPARE(form.frameGeometry(), BuiltIn);
    // The start-up went on.
    QVERIFY(form.isVisible());
    QVERIFY(LogText(form).contains(QStringLiteral("WINSOCK")));
}

void PlacementTest::storedPlacementIsFittedToTheScreen_data() {
    // Left, top, width, height: such values overflow a QRect, so they travel as a list.
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<bool>("unchanged");
    const int huge = 0x7fffffff;
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot
    // be had by negating a literal.
    const int lowest = -0x7fffffff - 1;
    QTest::newRow("width 0x7fffffff") << QList<int>{10, 20, huge, 400} << false;
    QTest::newRow("height 0x7fffffff") << QList<int>{10, 20, 500, huge} << false;
    QTest::newRow("everything at its largest") << QList<int>{huge, huge, huge, huge} << false;
    QTest::newRow("far to the left and above") << QList<int>{lowest, lowest, 500, 400} << false;
    QTest::newRow("below the minimum size") << QList<int>{10, 20, -5, 0} << false;
    // The window reaches from x = 700 to 1199. It stays as stored as long as at least 50 pixels of
    // its width, up to x = 749, are on the screen.
    QTest::newRow("partly off the right edge") << QList<int>{700, 20, 500, 400} << true;
}

// Whatever the settings hold, the window fits the screen and can be taken by its title bar.
void PlacementTest::storedPlacementIsFittedToTheScreen() {
    QFETCH(QList<int>, stored);
    QFETCH(bool, unchanged);
    WritePlacement({{"Maximized", 0},
                    {"Left", stored[0]},
                    {"Top", stored[1]},
                    {"Width", stored[2]},
                    {"Height", stored[3]}});
    TFormMain form;
    form.FormCreate();
    // Spans all the screens of the desktop, less the parts taken by task bars and the like, so a
    // place on a second screen is valid too.
    const QRect screen = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    // On a screen narrower than the form's minimum width the minimum wins, hence the larger of the
    // two.
    QTRY_VERIFY2(form.frameGeometry().width() <= std::max(screen.width(), form.minimumWidth()),
                 "the window is wider than the screen");
    const QRect placed = form.frameGeometry();
    // minimumHeight leaves out the frame while frameGeometry includes it, so the minimum gets 100
    // pixels of allowance.
    QVERIFY(placed.height() <= std::max(screen.height(), form.minimumHeight() + 100));
    QVERIFY(placed.width() >= form.minimumWidth());
    // 50 pixels of width and a top edge within the screen are what makes the title bar reachable
    // with the mouse.
    QVERIFY2(placed.intersected(screen).width() >= 50, "too little of the window on the screen");
    QVERIFY2(placed.top() >= screen.top() && placed.top() < screen.bottom(),
             "the title bar is off the screen");
    if (unchanged)
        QCOMPARE(placed, QRect(stored[0], stored[1], stored[2], stored[3]));
}

// The log's height the user dragged goes with the placement and comes back at the next start,
// with the window's own placement.
void PlacementTest::logHeightIsRemembered() {
    const QRect chosen(30, 20, 700, 520);
    const int dragged = 150;
    int firstHeight = 0;
    {
        TFormMain form;
        form.FormCreate();
        SetOuterGeometry(form, chosen);
        QTRY_COMPARE(form.frameGeometry(), chosen);
        firstHeight = form.RichEdit1->height();
        // The height the two parts share, without the handle. With a splitter of 400 and a handle
        // of 4, total is 396 and the handle goes to 246, which leaves 400 - 246 - 4 = 150 for the
        // log.
        const int total = form.Splitter1->height() - form.Splitter1->handleWidth();
        TSplitterDrag::MoveHandle(form.Splitter1, total - dragged);
        QTRY_COMPARE(form.RichEdit1->height(), dragged);
    }
    // If the first height were 150 already, the checks that follow would pass without any drag
    // being remembered.
    QVERIFY(firstHeight != dragged);
    QCOMPARE(StoredLogHeight(), dragged);
    QCOMPARE(StoredPlacement(), chosen);

    TFormMain again;
    again.FormCreate();
    QTRY_COMPARE(again.frameGeometry(), chosen);
    QTRY_COMPARE(again.RichEdit1->height(), dragged);
}

void PlacementTest::storedLogHeight_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("taken");
    QTest::newRow("as dragged") << 120 << true;
    // 4 and 3 mark the boundary: the first is still taken, the second no longer.
    QTest::newRow("the smallest drag") << 4 << true;
    QTest::newRow("3: no log at all") << 3 << false;
    QTest::newRow("negative") << -40 << false;
    QTest::newRow("taller than any screen") << 0x7fffffff << false;
}

// A stored height is taken only where a drag could have made it; otherwise the log has its
// first height, as in a store without one.
void PlacementTest::storedLogHeight() {
    QFETCH(int, stored);
    QFETCH(bool, taken);
    // Measured in a first run with nothing stored, since the log's first height depends on the
    // window's layout. That run also leaves its placement behind, so the second window opens at
    // 700 x 520 and the heights can be compared.
    int firstHeight = 0;
    {
        TFormMain form;
        form.FormCreate();
        SetOuterGeometry(form, QRect(30, 20, 700, 520));
        QTRY_COMPARE(form.frameGeometry().size(), QSize(700, 520));
        firstHeight = form.RichEdit1->height();
    }
    // Must come after the first window has gone, because that one writes its own settings on the
    // way out and could replace the value.
    WritePlacement({{"LogHeight", stored}});
    TFormMain form;
    form.FormCreate();
    QTRY_COMPARE(form.frameGeometry().size(), QSize(700, 520));
    QTRY_COMPARE(form.RichEdit1->height(), taken ? stored : firstHeight);
}

QTEST_MAIN(PlacementTest)
#include "PlacementTest.moc"
