// The connect dialog's TLS choices, driven through its controls offscreen against a temporary
// settings file: "Cifrado" saved, loaded and defaulted, the port that goes with it, and the
// trusted certificate ("Huella") kept with its profile.
#include "settings/Conectar.h"
#include "settings/ProfileSecurity.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Parent of the profile keys; Key() appends a profile's name to it.
const std::string ProfilesKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles";
const std::string ConectionKey = "\\Software\\VESK Software\\VESK-FTP\\Conection";
// Already in the form FingerprintText gives, uppercase pairs with colons, so it can be compared
// unchanged after a save. The two literals join into one string.
const char* const Fingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:"
                                "45:67:89:AB:CD:EF:01:23:45:67:89";

std::string Key(const QString& name) {
    return ProfilesKey + "\\" + name.toStdString();
}

// A profile as a version without TLS stored it: none of the TLS values.
void SeedPlainProfile(const QString& name, const QString& host, const QString& port) {
    TSettingsStore store;
    // The key is created here. SeedValue, which opens without creating, can therefore only follow
    // this call for the same profile.
    QVERIFY(store.OpenKey(Key(name), true));
    store.WriteString("Host", host.toStdString());
    store.WriteBool("Anonimo", false);
    store.WriteString("UserID", "ana");
    store.WritePassword("Password", "clave");
    store.WriteString("Port", port.toStdString());
    store.WriteString("DirLocal", "");
    store.WriteString("DirRemote", "");
    store.WriteBool("Proxy", false);
    store.WriteString("ProxyHost", "");
    store.WriteString("ProxyPort", "");
    store.CloseKey();
}

void SeedValue(const QString& profile, const std::function<void(TSettingsStore&)>& write) {
    TSettingsStore store;
    QVERIFY(store.OpenKey(Key(profile), false));
    // The callback gets the store with the profile's key open and must leave it open, because it
    // is closed right after.
    write(store);
    store.CloseKey();
}

void SeedLastProfile(const QString& name) {
    TSettingsStore store;
    QVERIFY(store.OpenKey(ConectionKey, true));
    // The dialog opens on the profile named here, which decides what is loaded before a test
    // touches any control.
    store.WriteString("Profile", name.toStdString());
    store.CloseKey();
}

// Gives nullopt for a missing profile and for a missing value alike, so that "nothing stored"
// cannot pass for 0, the number of "Sin cifrar".
std::optional<int> StoredCifrado(const QString& profile) {
    TSettingsStore store;
    if (!store.OpenKey(Key(profile), false))
        return std::nullopt;
    std::vector<std::string> names;
    store.GetValueNames(names);
    if (std::find(names.begin(), names.end(), "Cifrado") == names.end())
        return std::nullopt;
    return store.ReadInteger("Cifrado");
}

QString StoredText(const QString& profile, const char* value) {
    TSettingsStore store;
    if (!store.OpenKey(Key(profile), false))
        return QStringLiteral("<no profile>");
    std::vector<std::string> names;
    store.GetValueNames(names);
    if (std::find(names.begin(), names.end(), value) == names.end())
        return QStringLiteral("<none>");
    return QString::fromStdString(store.ReadString(value));
}

// Answers every modal message box shown while it lives with "OK", keeping what each said.
class TMessageBoxes : public QObject {
public:
    // A modal box blocks the code that shows it in an event loop of its own, and the timer goes on
    // firing inside that loop. The object must therefore exist before the step that may raise a
    // box, which is why tests create it before OpenForm.
    TMessageBoxes() {
        connect(&Timer, &QTimer::timeout, this, [this] { Answer(); });
        Timer.start(10);
    }
    // In the order shown; an empty list means that no box appeared.
    QStringList Texts;

private:
    void Answer() {
        if (++Ticks > 12000) // two minutes: a stuck test still ends
            Timer.stop();
        // The cast gives null both when nothing is modal and when the modal widget is of another
        // kind, so other dialogs are left alone.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The text is taken before the click, since the click closes the box.
            Texts << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    }
    QTimer Timer;
    int Ticks = 0;
};

// Leaves the first page in front, unlike a test that needs the TLS combo; Choose brings that page
// forward itself.
std::unique_ptr<TConnectForm> OpenForm() {
    auto form = std::make_unique<TConnectForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get(), 30000))
        qWarning("connect dialog was not exposed");
    return form;
}

void Type(QLineEdit* edit, const QString& text) {
    // Replaces what the field holds. Typing with key events also raises the signals of a user's
    // edit, which setText would not do in full.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Picks an entry with the keyboard, one step at a time, as a user does.
void Choose(TConnectForm& form, int index) {
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.Cifrado->setFocus();
    // Three steps are enough even from no selection (-1) to the last entry. A walk between the
    // first and the last entry passes through "TLS explícito", so the dialog reacts to that choice
    // on the way.
    for (int steps = 0; form.Cifrado->currentIndex() != index && steps < 3; ++steps)
        QTest::keyClick(form.Cifrado,
                        form.Cifrado->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(form.Cifrado->currentIndex(), index);
}

void ClickEntry(TConnectForm& form, const QString& name) {
    // Exactly one match is required, so an entry that a save has listed twice fails here too.
    const QList<QListWidgetItem*> found = form.ProList->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget around it.
    const QRect place = form.ProList->visualItemRect(found.first());
    QTest::mouseClick(form.ProList->viewport(), Qt::LeftButton, {}, place.center());
}

} // namespace

// As the settings start empty for each test and data row, a test that needs profiles seeds them
// before it opens the dialog.
class TConectarCifradoTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newProfileStartsWithoutEncryption();
    void choiceSurvivesClosingAndOpening_data();
    void choiceSurvivesClosingAndOpening();
    void portFollowsTheChoice_data();
    void portFollowsTheChoice();
    void loadingKeepsTheStoredPort();
    void profileWithoutTlsValuesIsPlain();
    void unknownChoiceIsReported_data();
    void unknownChoiceIsReported();
    void damagedProfileKeepsItsChoice();
    void trustedCertificateStaysWithItsProfile_data();
    void trustedCertificateStaysWithItsProfile();
    void fingerprintTexts_data();
    void fingerprintTexts();

private:
    // Lives from init to cleanup, so a test can open several dialogs in turn on the same settings.
    std::unique_ptr<QTemporaryDir> Dir;
};

void TConectarCifradoTest::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    // Has to come before the first TSettingsStore or TConnectForm of a test, so that they work in
    // the temporary directory.
    qputenv("VESK_FTP_SETTINGS", QFile::encodeName(Dir->filePath(QStringLiteral("settings.reg"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Dir->filePath(QStringLiteral("data"))));
}

void TConectarCifradoTest::cleanup() {
    Dir.reset();
}

void TConectarCifradoTest::newProfileStartsWithoutEncryption() {
    auto form = OpenForm();
    QComboBox* combo = form->findChild<QComboBox*>(QStringLiteral("Cifrado"));
    // The object name and the public member must lead to the same widget; a failed search gives
    // null and fails here.
    QCOMPARE(combo, form->Cifrado);
    QVERIFY(form->TabSheet3->isAncestorOf(combo));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The position in the list is also the number that is stored: choosing
    // ProfileSecurity::ImplicitTls by index ends as 2 in the settings. Reordering the entries
    // would change the meaning of saved profiles.
    QCOMPARE(items, (QStringList{QStringLiteral("Sin cifrar"), QStringLiteral("TLS explícito"),
                                 QStringLiteral("TLS implícito")}));
    QVERIFY2(!combo->isEnabled(), "no profile on screen: nothing to choose for");

    // "Nuevo" after a TLS profile: the new one starts plain again.
    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    QVERIFY(combo->isEnabled());
    // This also moves the port to 990, so the 21 checked below shows that the second new profile
    // did not inherit it.
    Choose(*form, ProfileSecurity::ImplicitTls);
    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    QCOMPARE(combo->currentText(), QStringLiteral("Sin cifrar"));
    QCOMPARE(form->Port->text(), QStringLiteral("21"));
    QTest::mouseClick(form->Ok, Qt::LeftButton);

    // Only the second profile was on screen when "Ok" was clicked; the first was saved when the
    // second took its place.
    QCOMPARE(StoredCifrado(QStringLiteral("Nuevo")), std::optional<int>(2));
    // The name "Nuevo" was taken by then, so the second profile got a number.
    QCOMPARE(StoredCifrado(QStringLiteral("Nuevo 2")), std::optional<int>(0));
    // The value must be absent altogether: a profile with no trusted certificate does not get an
    // empty one.
    QCOMPARE(StoredText(QStringLiteral("Nuevo 2"), "Huella"), QStringLiteral("<none>"));
}

void TConectarCifradoTest::choiceSurvivesClosingAndOpening_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("port");
    QTest::newRow("Sin cifrar") << 0 << "21";
    QTest::newRow("TLS explícito") << 1 << "21";
    // No port is typed in this test, so 990 comes from the choice alone, starting from the 21 of a
    // new profile.
    QTest::newRow("TLS implícito") << 2 << "990";
}

void TConectarCifradoTest::choiceSurvivesClosingAndOpening() {
    QFETCH(int, choice);
    {
        // The block destroys the first dialog before the settings are read and a second one is
        // opened.
        auto form = OpenForm();
        QTest::mouseClick(form->Nuevo, Qt::LeftButton);
        Type(form->ProEdit, QStringLiteral("Seguro"));
        Type(form->Host, QStringLiteral("ftp.example.org"));
        Choose(*form, choice);
        QTest::keyClick(form.get(), Qt::Key_Escape); // every way of closing saves
    }
    QCOMPARE(StoredCifrado(QStringLiteral("Seguro")), std::optional<int>(choice));
    QTEST(StoredText(QStringLiteral("Seguro"), "Port"), "port");

    auto form = OpenForm();
    // Nothing here seeds the last profile, so closing the first dialog must have recorded "Seguro"
    // as such.
    QCOMPARE(form->ProEdit->text(), QStringLiteral("Seguro"));
    QCOMPARE(form->Cifrado->currentIndex(), choice);
    QTEST(form->Port->text(), "port");
}

void TConectarCifradoTest::portFollowsTheChoice_data() {
    QTest::addColumn<QString>("portBefore");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("portAfter");
    // Only the usual port of the choice being left is replaced. A number such as 2990 or 2121
    // belongs to the user and stays through a change in either direction.
    QTest::newRow("implicit on 21 moves to 990") << "21" << 0 << 2 << "990";
    QTest::newRow("explicit keeps 21") << "21" << 0 << 1 << "21";
    QTest::newRow("implicit keeps a port of the user's own") << "2990" << 0 << 2 << "2990";
    QTest::newRow("back to plain from 990 moves to 21") << "990" << 2 << 0 << "21";
    QTest::newRow("back to plain keeps a port of the user's own") << "2121" << 2 << 0 << "2121";
}

void TConectarCifradoTest::portFollowsTheChoice() {
    QFETCH(QString, portBefore);
    QFETCH(int, from);
    QFETCH(int, to);
    auto form = OpenForm();
    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    // Comes before the port is typed, because this choice may move the port itself. In the last
    // row it sets 990, 2121 is typed over it, and the way back to plain must leave 2121 alone.
    Choose(*form, from);
    Type(form->Port, portBefore);
    Choose(*form, to);
    QTEST(form->Port->text(), "portAfter");
}

// A port stored with implicit TLS is what the user chose: opening the profile leaves it.
void TConectarCifradoTest::loadingKeepsTheStoredPort() {
    SeedPlainProfile(QStringLiteral("Raro"), QStringLiteral("raro.example"), QStringLiteral("21"));
    // The same pair, 21 with implicit TLS, would become 990 if the user made the choice by hand.
    // Loading also changes the combo, and must not set off that rule.
    SeedValue(QStringLiteral("Raro"), [](TSettingsStore& s) { s.WriteInteger("Cifrado", 2); });
    SeedLastProfile(QStringLiteral("Raro"));
    auto form = OpenForm();
    QCOMPARE(form->Cifrado->currentIndex(), 2);
    QCOMPARE(form->Port->text(), QStringLiteral("21"));
}

void TConectarCifradoTest::profileWithoutTlsValuesIsPlain() {
    SeedPlainProfile(QStringLiteral("Antiguo"), QStringLiteral("viejo.example"),
                     QStringLiteral("21"));
    SeedPlainProfile(QStringLiteral("Seguro"), QStringLiteral("seguro.example"),
                     QStringLiteral("990"));
    SeedValue(QStringLiteral("Seguro"), [](TSettingsStore& s) { s.WriteInteger("Cifrado", 2); });
    // Opens on the TLS profile first, so that "Antiguo" has to reset the combo and the port
    // instead of keeping 2 and 990 from the profile before it.
    SeedLastProfile(QStringLiteral("Seguro"));
    TMessageBoxes boxes;
    auto form = OpenForm();
    QCOMPARE(form->Cifrado->currentIndex(), 2);
    ClickEntry(*form, QStringLiteral("Antiguo"));
    QCOMPARE(form->Host->text(), QStringLiteral("viejo.example"));
    QCOMPARE(form->Cifrado->currentText(), QStringLiteral("Sin cifrar"));
    QCOMPARE(form->Port->text(), QStringLiteral("21"));
    QTest::mouseClick(form->Ok, Qt::LeftButton);
    // A missing value is an ordinary case and raises no message, unlike a value that is present
    // but unknown.
    QCOMPARE(boxes.Texts, QStringList());
    // Saving writes the choice out as 0, so the profile has an explicit value from then on.
    QCOMPARE(StoredCifrado(QStringLiteral("Antiguo")), std::optional<int>(0));
    QCOMPARE(StoredText(QStringLiteral("Antiguo"), "Huella"), QStringLiteral("<none>"));
    QCOMPARE(StoredCifrado(QStringLiteral("Seguro")), std::optional<int>(2));
}

void TConectarCifradoTest::unknownChoiceIsReported_data() {
    QTest::addColumn<bool>("asText");
    QTest::addColumn<int>("number");
    QTest::newRow("a number no choice has") << false << 3;
    QTest::newRow("a negative number") << false << -1;
    // The digit would be a valid choice if it were stored as a number, so what this row tests is
    // the stored type.
    QTest::newRow("text instead of a number") << true << 1;
}

// Read as plain FTP, a choice the program does not know could send the password in clear text.
void TConectarCifradoTest::unknownChoiceIsReported() {
    QFETCH(bool, asText);
    QFETCH(int, number);
    SeedPlainProfile(QStringLiteral("Futuro"), QStringLiteral("futuro.example"),
                     QStringLiteral("21"));
    SeedValue(QStringLiteral("Futuro"), [&](TSettingsStore& s) {
        if (asText)
            s.WriteString("Cifrado", std::to_string(number));
        else
            s.WriteInteger("Cifrado", number);
    });
    SeedLastProfile(QStringLiteral("Futuro"));
    TMessageBoxes boxes;
    auto form = OpenForm();
    // One message, with the same wording for a number out of range and for a text.
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Invalid data type for 'Cifrado'")});
    // The rest of the profile is still loaded after the message.
    QCOMPARE(form->Host->text(), QStringLiteral("futuro.example"));
    // No entry is selected. Falling back to index 0 would be "Sin cifrar", the very choice that
    // must not be assumed.
    QCOMPARE(form->Cifrado->currentIndex(), -1);

    // Saving does not turn it into a choice the user never made.
    QTest::mouseClick(form->Ok, Qt::LeftButton);
    TSettingsStore store;
    QVERIFY(store.OpenKey(Key(QStringLiteral("Futuro")), false));
    // Read back as the type it was seeded with, since the type has to survive the save as well as
    // the content.
    if (asText)
        QCOMPARE(store.ReadString("Cifrado"), std::to_string(number));
    else
        QCOMPARE(store.ReadInteger("Cifrado"), number);
}

// A value that stops the load further on does not cost the profile its TLS choice.
void TConectarCifradoTest::damagedProfileKeepsItsChoice() {
    SeedPlainProfile(QStringLiteral("Roto"), QStringLiteral("roto.example"), QStringLiteral("21"));
    SeedValue(QStringLiteral("Roto"), [](TSettingsStore& s) {
        s.WriteInteger("Cifrado", 1);
        // A text where the load expects a number, which makes the load stop at this value.
        s.WriteString("Anonimo", "no es un número");
    });
    SeedLastProfile(QStringLiteral("Roto"));
    TMessageBoxes boxes;
    auto form = OpenForm();
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Failed to get data for 'Anonimo'")});
    // The choice is on screen although the load did not finish. Without that, the save below would
    // write something other than the stored 1.
    QCOMPARE(form->Cifrado->currentIndex(), 1);
    QTest::mouseClick(form->Ok, Qt::LeftButton);
    QCOMPARE(StoredCifrado(QStringLiteral("Roto")), std::optional<int>(1));
}

void TConectarCifradoTest::trustedCertificateStaysWithItsProfile_data() {
    QTest::addColumn<QString>("newName"); // empty: kept
    QTest::addColumn<QString>("newHost"); // empty: kept
    QTest::addColumn<QString>("huella");  // what the profile holds afterwards

    // The fingerprint belongs to a host under a profile: a new profile name keeps it, a new host
    // drops it, and letter case alone counts as no change in either.
    const QString kept = QString::fromLatin1(Fingerprint);
    const QString none = QStringLiteral("<none>");
    QTest::newRow("saved unchanged") << ""
                                     << "" << kept;
    QTest::newRow("renamed") << "Renombrado"
                             << "" << kept;
    // Old and new name may be the same key here, so a rename that writes the new one and then
    // removes the old one must not lose the profile.
    QTest::newRow("renamed, letter case only") << "SERVIDOR"
                                               << "" << kept;
    QTest::newRow("host in other letter case") << ""
                                               << "FTP.Example.ORG" << kept;
    QTest::newRow("another host") << ""
                                  << "otro.example.org" << none;
    QTest::newRow("renamed, another host") << "Renombrado"
                                           << "otro.example.org" << none;
}

// The dialog never shows the fingerprint, yet every save writes the profile anew.
void TConectarCifradoTest::trustedCertificateStaysWithItsProfile() {
    QFETCH(QString, newName);
    QFETCH(QString, newHost);
    SeedPlainProfile(QStringLiteral("Servidor"), QStringLiteral("ftp.example.org"),
                     QStringLiteral("21"));
    SeedValue(QStringLiteral("Servidor"), [](TSettingsStore& s) {
        s.WriteInteger("Cifrado", 1);
        s.WriteString("Huella", Fingerprint);
    });
    SeedPlainProfile(QStringLiteral("Otro"), QStringLiteral("otro.example"), QStringLiteral("21"));
    // Opening on "Otro" means that "Servidor" is loaded by a click in the list, not at the start.
    SeedLastProfile(QStringLiteral("Otro"));

    auto form = OpenForm();
    ClickEntry(*form, QStringLiteral("Servidor"));
    // An empty column leaves the field untouched; it does not clear it.
    if (!newName.isEmpty())
        Type(form->ProEdit, newName);
    if (!newHost.isEmpty())
        Type(form->Host, newHost);
    ClickEntry(*form, QStringLiteral("Otro")); // saves the profile that was on screen
    QTest::mouseClick(form->Ok, Qt::LeftButton);

    // The result is looked up under the name the profile has after the save.
    const QString name = newName.isEmpty() ? QStringLiteral("Servidor") : newName;
    QTEST(StoredText(name, "Huella"), "huella");
    // The TLS choice stays in each row, even where the fingerprint is dropped with the host.
    QCOMPARE(StoredCifrado(name), std::optional<int>(1));
    // "Otro" was shown right after "Servidor" and then saved, so a fingerprint left over in the
    // dialog would turn up here.
    QCOMPARE(StoredText(QStringLiteral("Otro"), "Huella"), QStringLiteral("<none>"));
    // The window finds it under the name it connects with.
    QCOMPARE(QString::fromStdString(ProfileSecurity::ReadHuella(name.toStdString())),
             StoredText(name, "Huella") == QStringLiteral("<none>") ? QString()
                                                                    : StoredText(name, "Huella"));
}

void TConectarCifradoTest::fingerprintTexts_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("stored");
    QTest::newRow("as the library gives it") << "AB:CD:01"
                                             << "AB:CD:01";
    // Case and colons are normalised together: "abcd01" splits into ab, cd and 01 and comes out as
    // "AB:CD:01".
    QTest::newRow("lowercase, no colons") << "abcd01"
                                          << "AB:CD:01";
    QTest::newRow("mixed") << "aB:cd01"
                           << "AB:CD:01";
    QTest::newRow("not hex pairs: as it was") << "xyz"
                                              << "xyz";
    // Three digits do not divide into pairs, so the text is returned unchanged, without padding or
    // uppercasing tricks.
    QTest::newRow("odd digits: as it was") << "ABC"
                                           << "ABC";
}

void TConectarCifradoTest::fingerprintTexts() {
    QFETCH(QString, written);
    // A plain function of its input: no dialog or stored profile is involved.
    QTEST(QString::fromStdString(ProfileSecurity::FingerprintText(written.toStdString())),
          "stored");
}

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction; a platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TConectarCifradoTest test;
    // The application object has to outlive this call, since the tests create widgets and rely on
    // its event handling.
    return QTest::qExec(&test, argc, argv);
}

#include "ConectarCifradoTest.moc"
