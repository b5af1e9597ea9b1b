// The session choices of the connect dialog's "Avanzado" tab, driven through its controls
// offscreen against a temporary settings file: "Charset", "Fechas", "Mantener" and "Conexiones"
// defaulted, saved exactly as named, loaded, and an unknown or out-of-range stored value.
#include "settings/Conectar.h"
#include "settings/ProfileOptions.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// SeedProfile writes under this key and Stored reads it back, so both must go on naming the same
// profile.
const std::string ProfileKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles\\Uno";

// "Uno" as a version without these values stored it, and as the last profile used.
void SeedProfile(const std::function<void(TSettingsStore&)>& extra = {}) {
    TSettingsStore store;
    // Passing true makes the key in a settings file that does not hold it yet. A QVERIFY that
    // fails in a helper returns from the helper only, so the calling test still runs on.
    QVERIFY(store.OpenKey(ProfileKey, true));
    store.WriteString("Host", "ftp.example.org");
    store.WriteBool("Anonimo", false);
    store.WriteString("UserID", "ana");
    store.WritePassword("Password", "clave");
    store.WriteString("Port", "21");
    store.WriteString("DirLocal", "");
    store.WriteString("DirRemote", "");
    store.WriteBool("Proxy", false);
    store.WriteString("ProxyHost", "");
    store.WriteString("ProxyPort", "");
    // Runs while the key is still open, so a test's own values land beside the common ones. The
    // default argument is an empty std::function, which must not be called.
    if (extra)
        extra(store);
    store.CloseKey();
    // The tests read Uno's values from the dialog without picking it in the list first; that works
    // because it is named here as the last profile.
    QVERIFY(store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Conection", true));
    store.WriteString("Profile", "Uno");
    store.CloseKey();
}

// "Charset|Fechas|Mantener|Conexiones" as stored, "-" for a missing value.
QString Stored() {
    TSettingsStore store;
    // Opened without creating, so a profile that was not saved gives a text that no expected
    // result equals.
    if (!store.OpenKey(ProfileKey, false))
        return QStringLiteral("<no profile>");
    // The names are fetched first because a value that was not written has to show as "-" and not
    // as whatever reading a missing value would give.
    std::vector<std::string> names;
    store.GetValueNames(names);
    const auto has = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const QString charset =
        has("Charset") ? QString::fromStdString(store.ReadString("Charset")) : "-";
    // Written with WriteBool but read back as a number, so a checked box appears as 1, as in
    // "auto|1|60|2".
    const QString fechas = has("Fechas") ? QString::number(store.ReadInteger("Fechas")) : "-";
    const QString mantener = has("Mantener") ? QString::number(store.ReadInteger("Mantener")) : "-";
    const QString conexiones =
        has("Conexiones") ? QString::number(store.ReadInteger("Conexiones")) : "-";
    store.CloseKey();
    return QStringList{charset, fechas, mantener, conexiones}.join(QLatin1Char('|'));
}

std::unique_ptr<TConnectForm> OpenForm() {
    auto form = std::make_unique<TConnectForm>();
    form->show();
    // A window that is not exposed within 30 seconds only leaves a warning; the checks of the test
    // itself then decide.
    if (!QTest::qWaitForWindowExposed(form.get(), 30000))
        qWarning("connect dialog was not exposed");
    // The four controls sit on this page. It has to be in front before a test sends keys, since a
    // widget on a hidden page does not get the keyboard focus.
    form->PageControl1->setCurrentWidget(form->TabSheet3);
    return form;
}

// Picks a character set with the keyboard, one step at a time, as a user does.
void ChooseCharset(TConnectForm& form, int index) {
    form.Charset->setFocus();
    // With five entries, no walk from one to another takes more than four steps, and one from no
    // selection (-1) to the last takes five. The limit ends the loop when a key press has no
    // effect, and the comparison below then reports it.
    for (int steps = 0; form.Charset->currentIndex() != index && steps < 5; ++steps)
        QTest::keyClick(form.Charset,
                        form.Charset->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(form.Charset->currentIndex(), index);
}

} // namespace

// Qt Test calls the private slots as tests, with init and cleanup around each test and each data
// row, so no row sees what another one stored. A slot ending in _data supplies the rows for the
// test of the same name.
class TConectarAvanzadoTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsOnTheAdvancedTab();
    void storedValuesLoadAndSave_data();
    void storedValuesLoadAndSave();
    void userChoicesAreStoredExactly();
    void newProfileTakesTheDefaults();

private:
    // Owns the directory with the settings file; destroying a QTemporaryDir also removes its
    // contents.
    std::unique_ptr<QTemporaryDir> Dir;
};

void TConectarAvanzadoTest::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    // Set before the test makes its first store or dialog, so that seeding, dialog and read-back
    // share one file in the new directory. encodeName turns the path into the bytes an environment
    // variable holds.
    qputenv("VESK_FTP_SETTINGS", QFile::encodeName(Dir->filePath(QStringLiteral("settings.reg"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Dir->filePath(QStringLiteral("data"))));
}

void TConectarAvanzadoTest::cleanup() {
    // The forms and stores are locals of the tests, so they are gone by the time the directory is
    // removed.
    Dir.reset();
}

void TConectarAvanzadoTest::controlsOnTheAdvancedTab() {
    SeedProfile();
    auto form = OpenForm();
    QStringList items;
    for (int i = 0; i < form->Charset->count(); ++i)
        items << form->Charset->itemText(i);
    // The order counts as well as the names: ChooseCharset works by index, and
    // userChoicesAreStoredExactly expects index 2 to be ISO-8859-1.
    QCOMPARE(items, (QStringList{"auto", "UTF-8", "ISO-8859-1", "Windows-1252", "ISO-8859-15"}));
    const auto caption = [&](const char* name) {
        const auto* label = form->TabSheet3->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    };
    QCOMPARE(caption("LabelCharset"), QStringLiteral("Juego de caracteres"));
    QVERIFY(caption("LabelMantener").startsWith(QStringLiteral("Mantener")));
    QCOMPARE(caption("LabelConexiones"), QStringLiteral("Conexiones"));
    QCOMPARE(form->Conexiones->minimum(), 1);
    QCOMPARE(form->Conexiones->maximum(), 8);
    QCOMPARE(form->Fechas->text(), QStringLiteral("Conservar fechas"));
    // The casts give the list a single element type, as a braced list in a range-for needs. Being
    // inside the page is what is checked, at whatever depth.
    for (QWidget* control :
         {static_cast<QWidget*>(form->Charset), static_cast<QWidget*>(form->Fechas),
          static_cast<QWidget*>(form->Mantener), static_cast<QWidget*>(form->Conexiones)})
        QVERIFY(form->TabSheet3->isAncestorOf(control));
    // At 0 the box shows a word in place of the number, while its value stays 0, the number that
    // is stored.
    form->Mantener->setValue(0);
    QCOMPARE(form->Mantener->text(), QStringLiteral("Nunca"));
    QTest::keyClick(form.get(), Qt::Key_Escape);
}

void TConectarAvanzadoTest::storedValuesLoadAndSave_data() {
    QTest::addColumn<QString>("charset");   // "-": not stored
    QTest::addColumn<int>("fechas");        // -1: not stored
    // 64 bits wide so that -1 can mean "not stored" beside the full DWORD range: in an int,
    // 0xFFFFFFFF would itself be -1 and the row would seed nothing.
    QTest::addColumn<qint64>("mantener");   // -1: not stored; a DWORD otherwise
    QTest::addColumn<qint64>("conexiones"); // likewise
    QTest::addColumn<QString>("shown");     // "Charset|Fechas checked|Mantener|Conexiones"
    QTest::addColumn<QString>("used");      // CharsetName()
    QTest::addColumn<QString>("saved");     // as Stored() gives it after closing untouched

    // Closing writes the defaults out, so a profile that had none of the four values holds all of
    // them afterwards.
    QTest::newRow("stored before the values existed: the defaults")
        << "-" << -1 << qint64(-1) << qint64(-1) << "auto|1|60|2"
        << "auto"
        << "auto|1|60|2";
    QTest::newRow("stored values")
        << "Windows-1252" << 0 << qint64(15) << qint64(4) << "Windows-1252|0|15|4"
        << "Windows-1252"
        << "Windows-1252|0|15|4";
    QTest::newRow("a known name in other letter case is written in the combo's spelling")
        << "iso-8859-15" << 1 << qint64(0) << qint64(1) << "ISO-8859-15|1|0|1"
        << "ISO-8859-15"
        << "ISO-8859-15|1|0|1";
    // The one row where "shown" and "used" differ: the combo has no KOI8-R entry and displays
    // auto, while CharsetName() still gives the stored name.
    QTest::newRow("an unknown name shows as auto and stays stored")
        << "KOI8-R" << 1 << qint64(60) << qint64(8) << "auto|1|60|8"
        << "KOI8-R"
        << "KOI8-R|1|60|8";
    QTest::newRow("one past the longest interval is the longest")
        << "auto" << 1 << qint64(ProfileOptions::KeepAliveMax + 1) << qint64(2)
        << QStringLiteral("auto|1|%1|2").arg(ProfileOptions::KeepAliveMax) << "auto"
        << QStringLiteral("auto|1|%1|2").arg(ProfileOptions::KeepAliveMax);
    // Both numbers have to be read as unsigned. Taken as -1 they would fall below the range and
    // end at its lower limit, not at KeepAliveMax and 8.
    QTest::newRow("a DWORD past the int range is the longest")
        << "auto" << 1 << qint64(0xFFFFFFFF) << qint64(0xFFFFFFFF)
        << QStringLiteral("auto|1|%1|8").arg(ProfileOptions::KeepAliveMax) << "auto"
        << QStringLiteral("auto|1|%1|8").arg(ProfileOptions::KeepAliveMax);
    QTest::newRow("no sessions at all is one, more than the most is the most")
        << "auto" << 1 << qint64(60) << qint64(0) << "auto|1|60|1"
        << "auto"
        << "auto|1|60|1";
    QTest::newRow("nine sessions are eight")
        << "auto" << 1 << qint64(60) << qint64(9) << "auto|1|60|8"
        << "auto"
        << "auto|1|60|8";
}

void TConectarAvanzadoTest::storedValuesLoadAndSave() {
    QFETCH(QString, charset);
    QFETCH(int, fechas);
    QFETCH(qint64, mantener);
    QFETCH(qint64, conexiones);
    // Capturing by reference is fine here because SeedProfile calls the lambda before it returns.
    SeedProfile([&](TSettingsStore& store) {
        if (charset != QStringLiteral("-"))
            store.WriteString("Charset", charset.toStdString());
        if (fechas >= 0)
            store.WriteBool("Fechas", fechas != 0);
        // Goes through quint32 to keep the 32 bits as they are: 4294967295 becomes 0xFFFFFFFF and
        // is handed over as the int -1.
        if (mantener >= 0)
            store.WriteInteger("Mantener", static_cast<int>(static_cast<quint32>(mantener)));
        if (conexiones >= 0)
            store.WriteInteger("Conexiones", static_cast<int>(static_cast<quint32>(conexiones)));
    });
    auto form = OpenForm();
    // QTEST compares with the named column of the current row. The checked state turns into 1 or
    // 0, the same form Stored() uses.
    QTEST(QStringList({form->Charset->currentText(), QString::number(form->Fechas->isChecked()),
                       QString::number(form->Mantener->value()),
                       QString::number(form->Conexiones->value())})
              .join(QLatin1Char('|')),
          "shown");
    QTEST(form->CharsetName(), "used");
    QTest::keyClick(form.get(), Qt::Key_Escape); // every way of closing saves
    // The form still exists at this point, so the values must have been saved by the key press and
    // not by its destructor.
    QTEST(Stored(), "saved");
}

void TConectarAvanzadoTest::userChoicesAreStoredExactly() {
    // Starts from a name the combo does not know, which would stay stored if left alone; an entry
    // the user picks has to replace it.
    SeedProfile([](TSettingsStore& store) { store.WriteString("Charset", "KOI8-R"); });
    {
        auto form = OpenForm();
        // The combo stands at auto, index 0, so this takes two presses of the down key.
        ChooseCharset(*form, 2);
        QCOMPARE(form->CharsetName(), QStringLiteral("ISO-8859-1"));
        form->Fechas->setFocus();
        // Uno has no stored "Fechas", so the box starts checked and one press of the space bar
        // clears it.
        QTest::keyClick(form->Fechas, Qt::Key_Space);
        form->Mantener->setFocus();
        // Selecting first makes the typed digits replace the 60 already there instead of joining
        // it.
        form->Mantener->selectAll();
        QTest::keyClicks(form->Mantener, QStringLiteral("30"));
        form->Conexiones->setFocus();
        form->Conexiones->selectAll();
        QTest::keyClicks(form->Conexiones, QStringLiteral("5"));
        QTest::mouseClick(form->Ok, Qt::LeftButton);
    }
    QCOMPARE(Stored(), QStringLiteral("ISO-8859-1|0|30|5"));
    // The first dialog was destroyed at the end of its block, so these values can only come from
    // the settings.
    auto again = OpenForm();
    QCOMPARE(again->Charset->currentText(), QStringLiteral("ISO-8859-1"));
    QVERIFY(!again->Fechas->isChecked());
    QCOMPARE(again->Mantener->value(), 30);
    QCOMPARE(again->Conexiones->value(), 5);
    QTest::keyClick(again.get(), Qt::Key_Escape);
}

// "Nuevo" after a profile with other choices: the new one starts with the defaults.
void TConectarAvanzadoTest::newProfileTakesTheDefaults() {
    // None of the four values equals its default, so one carried over from Uno into the new
    // profile would show.
    SeedProfile([](TSettingsStore& store) {
        store.WriteString("Charset", "UTF-8");
        store.WriteBool("Fechas", false);
        store.WriteInteger("Mantener", 5);
        store.WriteInteger("Conexiones", 6);
    });
    auto form = OpenForm();
    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    QCOMPARE(form->Charset->currentText(), QStringLiteral("auto"));
    QVERIFY(form->Fechas->isChecked());
    QCOMPARE(form->Mantener->value(), 60);
    QCOMPARE(form->Conexiones->value(), 2);
    QTest::mouseClick(form->Ok, Qt::LeftButton);
    // Uno keeps its own choices: the defaults put on screen for the new profile must not be saved
    // under the old name.
    QCOMPARE(Stored(), QStringLiteral("UTF-8|0|5|6"));
    TSettingsStore store;
    // The new profile was not renamed, so it is stored under the name the button gave it.
    QVERIFY(store.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Profiles\\Nuevo", false));
    QCOMPARE(store.ReadString("Charset"), std::string("auto"));
    QCOMPARE(store.ReadInteger("Fechas"), 1);
    QCOMPARE(store.ReadInteger("Mantener"), 60);
    QCOMPARE(store.ReadInteger("Conexiones"), 2);
    store.CloseKey();
}

int main(int argc, char** argv) {
    // The platform is read when QApplication is constructed, so it has to be set before that. A
    // value already in the environment wins, which lets the test run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TConectarAvanzadoTest test;
    // Gives the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "ConectarAvanzadoTest.moc"
