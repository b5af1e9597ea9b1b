// The text-extension dialog as the user drives it, over a private settings file: what
// "Aceptar" stores, what "Cancelar" and a failed write leave alone, and the menu command that
// puts the new list into effect.

#include "settings/Exten.h"
#include "settings/SettingsStore.h"
#include "tests/workspace/WindowTestSupport.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>

namespace {

// Parent of the list's key and the place where the main window keeps its placement values, as the
// last test shows, so some tests start by deleting this one instead of only the list below it.
const std::string ConfigKey = "\\Software\\VESK Software\\VESK-FTP\\Config";
const std::string ExtsKey = ConfigKey + "\\Exts";

// Each extension is stored as a value name with empty data. The key is deleted first so that it
// ends up holding exactly `names`; with an empty list the key still exists afterwards, only
// without values.
void StoreList(const QStringList& names) {
    TSettingsStore store;
    store.DeleteKey(ExtsKey);
    store.OpenKey(ExtsKey, true);
    for (const QString& name : names)
        store.WriteString(name.toStdString(), "");
    store.CloseKey();
}

// The stored value names, sorted; a missing "Config\Exts" is an empty list.
QStringList StoredList() {
    TSettingsStore store;
    if (!store.OpenKey(ExtsKey, false))
        return {};
    std::vector<std::string> names;
    store.GetValueNames(names);
    store.CloseKey();
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    // The order ignores letter case, so expected lists can be written alphabetically whatever
    // order the values were written in: "txt", "C", "htm" comes back as "C", "htm", "txt".
    list.sort(Qt::CaseInsensitive);
    return list;
}

// Returns the rows in display order, unsorted, so that comparing the result also checks where the
// dialog puts its entries.
QStringList Entries(const TExtForm& form) {
    QStringList entries;
    for (int row = 0; row < form.ExtList->count(); ++row)
        entries << form.ExtList->item(row)->text();
    return entries;
}

// Selects an entry with a real click, so the dialog reacts as it would to the user. The helper has
// to return void because QVERIFY2 leaves it with a bare return; a failure there marks the test as
// failed but does not stop the caller.
void Choose(TExtForm& form, const QString& text) {
    const auto found = form.ExtList->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    // visualItemRect gives viewport coordinates, which is why the click goes to the viewport and
    // not to the list widget itself.
    const QRect place = form.ExtList->visualItemRect(found.first());
    QTest::mouseClick(form.ExtList->viewport(), Qt::LeftButton, {}, place.center());
}

// A settings file that cannot grow past `bytes`, whoever the tests run as: a limit on file sizes.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        // By default the signal sent on passing the limit ends the process. Once it is ignored,
        // the write fails with an error instead, which is what the dialog has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &Saved);
        rlimit small = Saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // The limit applies to the whole process, not to one file, so an object of this class should
    // live only around the write that is meant to fail.
    ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &Saved); }
    // A copy would put the old limit back when it is destroyed, while the first object is still
    // supposed to hold it down.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Saved{};
};

} // namespace

class ExtenTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithTheStoredList();
    void editing_data();
    void editing();
    void enterPressesNueva();
    void failedWriteKeepsTheOldList_data();
    void failedWriteKeepsTheOldList();
    void menuCommandPutsTheListIntoEffect();
    void configMadeForTheListKeepsTheNextStartQuiet();

private:
    std::unique_ptr<TTestSettings> Settings;
};

// Qt Test runs this before each test function and before each data row, so no row sees a list
// stored by another.
void ExtenTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
}

// Runs after failed tests too. The variable is cleared before the settings object goes, so it does
// not outlive the folder it points into.
void ExtenTest::cleanup() {
    qunsetenv("XDG_DATA_HOME");
    Settings.reset();
}

// The stored names are given out of order and in mixed case: "C" must land between "bat" and
// "htm", where a case-sensitive sort would put it first. With nothing chosen yet, the edit field
// is disabled.
void ExtenTest::opensWithTheStoredList() {
    StoreList({"txt", "C", "htm", "bat"});
    TExtForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Extensiones de texto"));
    QCOMPARE(Entries(form), (QStringList{"bat", "C", "htm", "txt"}));
    QVERIFY(!form.ExtEdit->isEnabled());

    StoreList({});
    // StoreList has just recreated the key, empty. Deleting it gives the other case, a key that
    // does not exist at all, which must also open as an empty list.
    TSettingsStore().DeleteKey(ExtsKey);
    TExtForm empty;
    QCOMPARE(Entries(empty), QStringList());
}

void ExtenTest::editing_data() {
    // Steps: "nueva", "type:<text>", "choose:<entry>", "borrar"; then "Aceptar" or "Cancelar".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("accept");
    // Expected names in StoredList order. In the row on duplicates, new entries go to the top, so
    // the list reads Htm, TXT, txt, htm, txt when accepted; written from the top, Htm and TXT come
    // first and the later three add nothing.
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("Nueva twice without typing: no empty value")
        << QStringList{"nueva", "nueva"} << true << QStringList{"htm", "txt"};
    QTest::newRow("a new entry") << QStringList{"nueva", "type:log"} << true
                                 << QStringList{"htm", "log", "txt"};
    // The spelling written first stays, as letter case does not make a new value.
    QTest::newRow("duplicates and letter case: one value")
        << QStringList{"nueva", "type:txt", "nueva", "type:TXT", "nueva", "type:Htm"} << true
        << QStringList{"Htm", "TXT"};
    QTest::newRow("a leading dot is kept")
        << QStringList{"nueva", "type:.log"} << true << QStringList{".log", "htm", "txt"};
    QTest::newRow("an entry changed")
        << QStringList{"choose:htm", "type:html"} << true << QStringList{"html", "txt"};
    QTest::newRow("an entry removed")
        << QStringList{"choose:htm", "borrar"} << true << QStringList{"txt"};
    // "borrar" disables the edit field and the steps pick the next entry explicitly, so the row
    // does not depend on what is selected after a removal.
    QTest::newRow("all removed") << QStringList{"choose:htm", "borrar", "choose:txt", "borrar"}
                                 << true << QStringList{};
    QTest::newRow("Cancelar after changes")
        << QStringList{"nueva", "type:log", "choose:htm", "borrar"} << false
        << QStringList{"htm", "txt"};
}

// Starts each row from htm and txt, replays the steps on the dialog before it is shown, then
// closes it inside ShowModal and compares what reached the store.
void ExtenTest::editing() {
    QFETCH(QStringList, steps);
    QFETCH(bool, accept);
    QFETCH(QStringList, stored);

    StoreList({"htm", "txt"});
    TExtForm form;
    for (const QString& step : steps) {
        if (step == QStringLiteral("nueva")) {
            QTest::mouseClick(form.Nueva, Qt::LeftButton);
            QVERIFY(form.ExtEdit->isEnabled());
            QCOMPARE(form.ExtList->currentItem()->text(), QString());
        } else if (step == QStringLiteral("borrar")) {
            QTest::mouseClick(form.Borrar, Qt::LeftButton);
            QVERIFY(!form.ExtEdit->isEnabled());
        } else if (step.startsWith(QStringLiteral("choose:"))) {
            // Takes everything after the first colon, so "choose:htm" gives "htm".
            Choose(form, step.section(QLatin1Char(':'), 1));
            QVERIFY(form.ExtEdit->isEnabled());
            QCOMPARE(form.ExtEdit->text(), step.section(QLatin1Char(':'), 1));
        } else {
            // Selecting first makes the typed text replace the entry. Without it, typing "html"
            // into the chosen "htm" would add to the old text.
            form.ExtEdit->selectAll();
            QTest::keyClicks(form.ExtEdit, step.section(QLatin1Char(':'), 1));
        }
    }
    // Has to be set up before ShowModal, which does not return until the dialog is closed.
    AnswerModal([&](QWidget* modal) {
        QCOMPARE(modal, &form);
        QTest::mouseClick(accept ? form.Ok : form.Cancel, Qt::LeftButton);
    });
    QCOMPARE(form.ShowModal(), accept ? TExtForm::mrOk : TExtForm::mrCancel);
    QCOMPARE(StoredList(), stored);
}

void ExtenTest::enterPressesNueva() {
    StoreList({"txt"});
    TExtForm form;
    AnswerModal([&](QWidget*) {
        QTest::keyClick(form.ExtList, Qt::Key_Return);
        QTest::keyClicks(form.ExtEdit, QStringLiteral("log"));
        QTest::keyClick(form.ExtEdit, Qt::Key_Return);
        // Both went to "Nueva": the dialog is still open, with two new entries.
        QVERIFY(form.isVisible());
        // The second Return added the blank entry at the top, above "log". "Aceptar" then drops
        // it, so only "log" and "txt" are stored.
        QCOMPARE(Entries(form), (QStringList{"", "log", "txt"}));
        QTest::mouseClick(form.Ok, Qt::LeftButton);
    });
    QCOMPARE(form.ShowModal(), TExtForm::mrOk);
    QCOMPARE(StoredList(), (QStringList{"log", "txt"}));
}

void ExtenTest::failedWriteKeepsTheOldList_data() {
    QTest::addColumn<bool>("smallerFits");
    QTest::newRow("no write at all") << false;
    // The near miss: removing the old list alone would be stored, writing the longer new list
    // would not; only a list changed as one keeps the old one whole.
    QTest::newRow("a smaller file still fits") << true;
}

void ExtenTest::failedWriteKeepsTheOldList() {
    QFETCH(bool, smallerFits);
    StoreList({"htm", "txt"});
    const qint64 held = QFileInfo(Settings->Path(QStringLiteral("settings.reg"))).size();
    // Makes sure the 16-byte limit used below really is smaller than the file already on disk.
    QVERIFY(held > 16);
    TExtForm form;
    for (const char* added : {"log", "xml"}) {
        QTest::mouseClick(form.Nueva, Qt::LeftButton);
        QTest::keyClicks(form.ExtEdit, QString::fromLatin1(added));
    }
    // With a removal pending besides the two additions, a list that was only partly written would
    // differ from the old one.
    Choose(form, QStringLiteral("htm"));
    QTest::mouseClick(form.Borrar, Qt::LeftButton);

    QString reported;
    AnswerModal([&](QWidget*) {
        // The inner answer is set up before the click on "Aceptar", because the error box opens
        // during that click and blocks it until the box is closed.
        AnswerModal([&](QWidget* box) {
            reported = static_cast<QMessageBox*>(box)->text();
            static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        });
        {
            // The scope covers the click alone, so the limit is gone before the checks and the
            // later reading of the store. With `held` bytes allowed, a file as large as the
            // present one could still be written, but not one with the longer list.
            const TFileSizeLimit full(smallerFits ? rlim_t(held) : 16);
            QTest::mouseClick(form.Ok, Qt::LeftButton);
        }
        // The dialog stays open with the user's entries, so nothing typed is lost.
        QVERIFY(form.isVisible());
        QCOMPARE(Entries(form), (QStringList{"xml", "log", "txt"}));
        QTest::mouseClick(form.Cancel, Qt::LeftButton);
    });
    QCOMPARE(form.ShowModal(), TExtForm::mrCancel);
    QCOMPARE(reported, QStringLiteral("Failed to set data for 'xml'")); // the first value written
    QCOMPARE(StoredList(), (QStringList{"htm", "txt"}));
}

void ExtenTest::menuCommandPutsTheListIntoEffect() {
    TSettingsStore().DeleteKey(ConfigKey);
    TFormMain window;
    window.FormCreate();
    QVERIFY(!window.IsTextFile(QStringLiteral("a.txt")));

    // Each round adds an entry, then leaves the dialog with "Aceptar" or "Cancelar".
    const struct {
        const char* entry;
        bool accept;
    } rounds[] = {{"txt", true}, {"LOG", false}, {"LOG", true}};
    // Iterating by reference matters: the last check compares the address of `round` with that of
    // rounds[2], and a copy would never match.
    for (const auto& round : rounds) {
        AnswerModal([&round](QWidget* modal) {
            auto* form = qobject_cast<TExtForm*>(modal);
            QVERIFY(form);
            QTest::mouseClick(form->Nueva, Qt::LeftButton);
            QTest::keyClicks(form->ExtEdit, QString::fromLatin1(round.entry));
            QTest::mouseClick(round.accept ? form->Ok : form->Cancel, Qt::LeftButton);
        });
        window.Extensionesdetexto1->trigger();
        QVERIFY(window.IsTextFile(QStringLiteral("a.txt")));
        // "LOG" counts only after the third round, since the second one is cancelled. That it then
        // matches "notas.log" shows that letter case is ignored.
        QCOMPARE(window.IsTextFile(QStringLiteral("notas.log")), &round == &rounds[2]);
    }
}

void ExtenTest::configMadeForTheListKeepsTheNextStartQuiet() {
    TSettingsStore().DeleteKey(ConfigKey);
    {
        TFormMain window;
        window.FormCreate();
        AnswerModal([](QWidget* modal) {
            auto* form = qobject_cast<TExtForm*>(modal);
            QVERIFY(form);
            QTest::mouseClick(form->Nueva, Qt::LeftButton);
            QTest::keyClicks(form->ExtEdit, QStringLiteral("txt"));
            QTest::mouseClick(form->Ok, Qt::LeftButton);
        });
        window.Extensionesdetexto1->trigger();
        QCOMPARE(StoredList(), QStringList{"txt"});
        // The next start reads the placement from the same "Config", even when this run ends
        // without writing its own (the program killed).
        TSettingsStore store;
        // Accepting the list created "Config", so the key now exists for the next start to find.
        // It must therefore already hold a usable placement while the window is still alive.
        QVERIFY(store.OpenKey(ConfigKey, false));
        QCOMPARE(store.ReadBool("Maximized"), window.isMaximized());
        QVERIFY(store.ReadInteger("Width") > 0);
        store.CloseKey();
    }
}

QTEST_MAIN(ExtenTest)
#include "ExtenTest.moc"
