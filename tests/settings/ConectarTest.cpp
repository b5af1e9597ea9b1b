// The connect dialog driven through its controls, offscreen, against a temporary settings file.
#include "settings/Conectar.h"
#include "settings/SettingsStore.h"
#include "tests/workspace/WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

// The parent test passes this argument when it starts this same program again, and main() looks
// for it, so both sides must use the one constant.
const char* const KilledChildArgument = "--clicked-profile-on-screen";
// Each profile is a subkey of this key, so the helpers below append a backslash and the profile's
// name to reach one.
const std::string ProfilesKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles";
// Holds what belongs to no single profile: "Profile", the one the dialog opens with, and "E-Mail",
// the address shown for anonymous logins. The spelling with one "n" is part of the stored path.
const std::string ConectionKey = "\\Software\\VESK Software\\VESK-FTP\\Conection";

// One profile as the tests seed it and read it back. The password is plain text here; the store's
// own password calls convert it. The defaults are those the tests expect of a fresh profile: port
// 21, neither anonymous nor behind a proxy.
struct TProfile {
    QString Host;
    bool Anonimo = false;
    QString UserID;
    QString Password;
    QString Port = QStringLiteral("21");
    QString DirLocal;
    QString DirRemote;
    bool Proxy = false;
    QString ProxyHost;
    QString ProxyPort;
};

// User and password are derived from the host, so "a.example" gets "a.example-user" and
// "a.example-pw". Values that end up in the wrong profile therefore show at once.
TProfile NamedHost(const QString& host) {
    TProfile profile;
    profile.Host = host;
    profile.UserID = host + QStringLiteral("-user");
    profile.Password = host + QStringLiteral("-pw");
    return profile;
}

// The store takes std::string and the widgets QString. Both conversions go through UTF-8, so text
// with accents comes back unchanged.
std::string Std(const QString& text) {
    return text.toStdString();
}
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Writes a profile as the dialog would; missing values leave out the ones the dialog must
// treat as a damaged profile.
void SeedProfile(const QString& name, const TProfile& p, bool withAnonimo = true) {
    // The seeding and reading helpers use a store object of their own instead of borrowing the
    // dialog's.
    TSettingsStore store;
    // The flag asks for the key to be created, since a test starts with an empty store. A failing
    // QVERIFY marks the test as failed but returns from this helper only, not from its caller.
    QVERIFY(store.OpenKey(ProfilesKey + "\\" + Std(name), true));
    store.WriteString("Host", Std(p.Host));
    // UserID and Password are written even when this value is left out, so a load that carried on
    // past the gap would bring them to the screen and be noticed.
    if (withAnonimo)
        store.WriteBool("Anonimo", p.Anonimo);
    store.WriteString("UserID", Std(p.UserID));
    // Sealing the first password also brings the key file into being, which the tests that damage
    // or replace that file count on.
    store.WritePassword("Password", Std(p.Password));
    store.WriteString("Port", Std(p.Port));
    store.WriteString("DirLocal", Std(p.DirLocal));
    store.WriteString("DirRemote", Std(p.DirRemote));
    store.WriteBool("Proxy", p.Proxy);
    store.WriteString("ProxyHost", Std(p.ProxyHost));
    store.WriteString("ProxyPort", Std(p.ProxyPort));
    store.CloseKey();
}

// Sets the profile the dialog will open with and the address shared by anonymous profiles. Tests
// that skip this call check how the dialog opens without the key.
void SeedConection(const QString& lastProfile, const QString& email) {
    TSettingsStore store;
    QVERIFY(store.OpenKey(ConectionKey, true));
    store.WriteString("Profile", Std(lastProfile));
    store.WriteString("E-Mail", Std(email));
    store.CloseKey();
}

// A missing Profiles key gives an empty list and no failure, so "nothing stored" can be compared
// with QStringList().
QStringList StoredProfileNames() {
    TSettingsStore store;
    std::vector<std::string> names;
    if (store.OpenKey(ProfilesKey, false))
        store.GetKeyNames(names);
    QStringList list;
    for (const std::string& name : names)
        list << Q(name);
    // The default sort puts capitals before small letters, so expected lists must be written that
    // way: "X" comes before "a".
    list.sort();
    return list;
}

// Reads the profile back from the store without going through the dialog. No value at all means
// the key is missing, which differs from a key whose values are empty.
std::optional<TProfile> StoredProfile(const QString& name) {
    TSettingsStore store;
    if (!store.OpenKey(ProfilesKey + "\\" + Std(name), false))
        return std::nullopt;
    TProfile p;
    p.Host = Q(store.ReadString("Host"));
    p.Anonimo = store.ReadBool("Anonimo");
    p.UserID = Q(store.ReadString("UserID"));
    p.Password = Q(store.ReadPassword("Password"));
    p.Port = Q(store.ReadString("Port"));
    p.DirLocal = Q(store.ReadString("DirLocal"));
    p.DirRemote = Q(store.ReadString("DirRemote"));
    p.Proxy = store.ReadBool("Proxy");
    p.ProxyHost = Q(store.ReadString("ProxyHost"));
    p.ProxyPort = Q(store.ReadString("ProxyPort"));
    return p;
}

// The marker text keeps a missing key apart from an empty value: after the last profile is
// deleted, "Profile" must read as empty, and a lost key would not pass for that.
QString StoredConection(const char* value) {
    TSettingsStore store;
    if (!store.OpenKey(ConectionKey, false))
        return QStringLiteral("<no key>");
    return Q(store.ReadString(value));
}

// Answers every modal message box shown while it lives with "OK", keeping what each said.
class TMessageBoxes : public QObject {
public:
    // A modal box runs its own event loop inside the click or load that raised it, so the test
    // cannot go on to close it. The timer fires within that loop and does so. The object must
    // therefore exist before the action that may raise a box.
    TMessageBoxes() {
        connect(&Timer, &QTimer::timeout, this, [this] { Answer(); });
        Timer.start(10);
    }
    QStringList Texts;
    QStringList Names;

private:
    void Answer() {
        if (++Ticks > 12000) // two minutes: a stuck test still ends
            Timer.stop();
        // The cast gives null both when nothing is modal and when the modal widget is not a
        // message box, and such a tick does nothing.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Text and name are recorded before the click, since the box may be gone once it is
        // answered.
        Texts << box->text();
        Names << box->objectName();
        // Needs a box with an OK button. The delete question has "Si" and "No" instead, so the
        // tests that call DeleteProfile make no TMessageBoxes.
        box->button(QMessageBox::Ok)->click();
    }
    QTimer Timer;
    int Ticks = 0;
};

// Uses show() instead of a modal exec(), so control returns to the test, which then plays the
// user. The dialog is destroyed with the returned pointer, and closing it earlier leaves its
// fields readable.
std::unique_ptr<TConnectForm> OpenForm() {
    auto form = std::make_unique<TConnectForm>();
    form->show();
    // Clicks are aimed at positions in the window, so it has to be laid out and exposed first. A
    // timeout only warns, and the test continues.
    if (!QTest::qWaitForWindowExposed(form.get(), 30000))
        qWarning("connect dialog was not exposed");
    return form;
}

// Picks a profile with a real click, so the dialog goes through its own switch from the old
// profile to the new one. Exactly one entry must carry the name.
void ClickEntry(TConnectForm& form, const QString& name) {
    const QList<QListWidgetItem*> found = form.ProList->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget itself.
    const QRect place = form.ProList->visualItemRect(found.first());
    QTest::mouseClick(form.ProList->viewport(), Qt::LeftButton, {}, place.center());
}

// Clicks "Borrar" and answers the question it asks with the button `answer` ("Si" or "No") or
// "Esc";
// returns the question's caption and text.
QStringList DeleteProfile(TConnectForm& form, const QString& answer) {
    QStringList asked;
    // The answer is arranged before the click below, because the question keeps that click from
    // returning until it is closed.
    AnswerModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        asked << box->windowTitle() << box->text();
        // The button captions follow caption and text, so a full result reads "Borrar perfil", the
        // question, "Si", "No". Callers that want just the question take value(1).
        for (QAbstractButton* button : box->buttons())
            asked << button->text();
        // No button is captioned "Esc", so after the key press the loop below finds nothing to
        // click.
        if (answer == QStringLiteral("Esc"))
            QTest::keyClick(box, Qt::Key_Escape);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer)
                button->click();
    });
    QTest::mouseClick(form.Borrar, Qt::LeftButton);
    return asked;
}

// Replaces an edit's text as typing over a selection does.
void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    // keyClicks with an empty text sends no key at all and would leave the old text in place, so
    // clearing takes a Backspace on the selection.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

QStringList EntryTexts(const TConnectForm& form) {
    QStringList texts;
    for (int row = 0; row < form.ProList->count(); ++row)
        texts << form.ProList->item(row)->text();
    return texts;
}

// No selection comes back as an empty string, which lets the data tables write "" for it.
QString SelectedText(const TConnectForm& form) {
    const QList<QListWidgetItem*> selected = form.ProList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Object names of the dialog's children, looked up with findChild, so they must match exactly. The
// order matters too: EnabledEditingFields reports in it, and the two proxy fields must stay last
// because firstUseWithEmptyStore cuts them off by position.
const char* const EditingFields[] = {"Anonimo",  "ProEdit", "Host",      "UserID",
                                     "Password", "Borrar",  "DirLocal",  "DirRemote",
                                     "Port",     "Proxy",   "ProxyHost", "ProxyPort"};

// Goes by the enabled state and not by visibility, so fields on a tab that is not showing are
// counted as well.
QStringList EnabledEditingFields(const TConnectForm& form) {
    QStringList enabled;
    for (const char* name : EditingFields)
        if (form.findChild<QWidget*>(QLatin1String(name))->isEnabled())
            enabled << QLatin1String(name);
    return enabled;
}

// Clicks where the box reacts, not merely inside its (wider) widget.
void ClickCheckBox(QCheckBox* box) {
    QStyleOptionButton option;
    // Copies the widget's size, state and font metrics into the option, from which the style works
    // out the area that takes clicks.
    option.initFrom(box);
    const QRect place = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, place.center());
}

// The four ways out of the dialog that CloseBy can perform. The first accepts and the others
// cancel, yet each must write the profile on screen back.
enum class TCloseWay { Conectar, Cancelar, Escape, CloseBox };

// What stops a save half-way: a sealing key that cannot be read, or a settings file that cannot
// be written (a limit on file sizes stops the writer whoever it runs as).
enum class TSaveFault { UnusableKey, UnwritableFile };

// Holds one fault for as long as the object lives and undoes it in the destructor. Keep it in a
// block around the failing action, so that the checks afterwards read the store under normal
// conditions.
class TFaultDuring {
public:
    TFaultDuring(TSaveFault fault, const QString& keyFile) : Fault(fault), KeyFile(keyFile) {
        if (Fault == TSaveFault::UnusableKey) {
            QFile key(KeyFile);
            // The key is kept in memory, because without these very bytes the passwords already
            // stored could not be opened again afterwards.
            if (key.open(QIODevice::ReadOnly))
                KeyBytes = key.readAll();
            key.close();
            // The file has to go first, as a folder cannot be made under a name that a file still
            // holds.
            QFile::remove(KeyFile);
            QDir().mkpath(KeyFile); // a folder where the key file should be
        } else {
            // Going over the file size limit raises SIGXFSZ, which by default ends the process.
            // With the signal ignored, the write fails with an error instead and the dialog can
            // report it.
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &Saved);
            rlimit small = Saved;
            // Only the soft limit is lowered. With the hard limit untouched, the destructor may
            // raise the soft one again without special rights. A settings file holding two
            // profiles is far longer than 64 bytes.
            small.rlim_cur = 64;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
    }
    ~TFaultDuring() {
        if (Fault == TSaveFault::UnusableKey) {
            // The folder has to be gone before the key file can be opened for writing under the
            // same name.
            QDir().rmdir(KeyFile);
            QFile key(KeyFile);
            if (key.open(QIODevice::WriteOnly))
                key.write(KeyBytes);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &Saved);
        }
    }
    // A copy would undo the fault a second time, and possibly too early, so copying is ruled out.
    TFaultDuring(const TFaultDuring&) = delete;
    TFaultDuring& operator=(const TFaultDuring&) = delete;

private:
    TSaveFault Fault;
    QString KeyFile;
    QByteArray KeyBytes;
    // Filled in and restored only for UnwritableFile; the other fault works through KeyFile and
    // KeyBytes.
    rlimit Saved{};
};

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leaves the dialog in the given way. The form object outlives this, so tests go on to read its
// ModalResult and its fields.
void CloseBy(TConnectForm& form, TCloseWay way) {
    switch (way) {
    case TCloseWay::Conectar:
        QTest::mouseClick(form.Ok, Qt::LeftButton);
        break;
    case TCloseWay::Cancelar:
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        break;
    case TCloseWay::Escape:
        QTest::keyClick(&form, Qt::Key_Escape);
        break;
    case TCloseWay::CloseBox:
        // close() sends the same close event to the dialog as the window's close button does.
        form.close();
        break;
    }
}

} // namespace

// Qt Test keeps table columns as QVariant, so an enum used with addColumn and QFETCH must be known
// to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TCloseWay)
Q_DECLARE_METATYPE(TSaveFault)

class TConectarTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function, and around each row when there is a
    // matching _data slot, so rows never see each other's profiles.
    void init();
    void cleanup();

    void firstUseWithEmptyStore();
    void openingStates_data();
    void openingStates();
    void valuesSurviveClosingAndOpening();
    void everyWayOfClosingWritesTheProfileBack_data();
    void everyWayOfClosingWritesTheProfileBack();
    void renaming_data();
    void renaming();
    void refusedNames_data();
    void refusedNames();
    void anonymousOnAndOffRestoresWhatWasTyped();
    void sharedEMailAddress();
    void deletingTheLastProfile();
    void deletingOneOfSeveral_data();
    void deletingOneOfSeveral();
    void deletingAnsweredNo_data();
    void deletingAnsweredNo();
    void profileWithoutAnonimo_data();
    void profileWithoutAnonimo();
    void noProfileLostWhenKilledWithClickedProfileOnScreen();
    void profileWithoutAnonimoShowsNothingOfThePreviousOne();
    void storedButUnlistedProfileKeepsItsName_data();
    void storedButUnlistedProfileKeepsItsName();
    void passwordsSurviveADamagedKey();
    void failedSaveLeavesTheStoreAsItWas_data();
    void passiveModeIsOptionalSavedAndLoaded();
    void failedSaveLeavesTheStoreAsItWas();

private:
    // Owns the folder with the settings file and the key. Resetting the pointer deletes the folder
    // and what is in it.
    std::unique_ptr<QTemporaryDir> Dir;
};

// Gives the coming test an empty folder and points settings and key into it. This must happen
// before a store is opened, or the test would work on the user's own files.
void TConectarTest::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    qputenv("VESK_FTP_SETTINGS", QFile::encodeName(Dir->filePath(QStringLiteral("settings.reg"))));
    // The key file ends up below this folder, as data/vesk-ftp/key. The child process in the kill
    // test inherits both variables and so shares store and key.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Dir->filePath(QStringLiteral("data"))));
}

// Runs after the test function has returned, passed or failed, so its dialogs and stores are
// already gone when the folder is deleted.
void TConectarTest::cleanup() {
    Dir.reset();
}

// With nothing stored, the editing fields stay disabled until "Nuevo" makes a profile to edit. A
// second "Nuevo" then has to find a free name.
void TConectarTest::firstUseWithEmptyStore() {
    auto form = OpenForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Conectar"));
    QCOMPARE(form->ProList->count(), 0);
    QCOMPARE(EnabledEditingFields(*form), QStringList());
    for (QWidget* alwaysOn :
         {static_cast<QWidget*>(form->ProList), static_cast<QWidget*>(form->Nuevo),
          static_cast<QWidget*>(form->Ok), static_cast<QWidget*>(form->Button1)})
        QVERIFY2(alwaysOn->isEnabled(), qPrintable(alwaysOn->objectName()));

    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    QCOMPARE(EntryTexts(*form), QStringList{QStringLiteral("Nuevo")});
    QCOMPARE(SelectedText(*form), QStringLiteral("Nuevo"));
    QCOMPARE(form->ProEdit->text(), QStringLiteral("Nuevo"));
    QCOMPARE(form->Port->text(), QStringLiteral("21"));
    // The form's focusWidget() names the child that has or would get the focus, so this check does
    // not need the window to be active.
    QCOMPARE(form->focusWidget(), form->ProEdit);
    // Twelve names less the last two leaves ten, from "Anonimo" to "Proxy". The proxy's own fields
    // stay off until its box is ticked.
    QStringList allButProxy(std::begin(EditingFields), std::end(EditingFields) - 2);
    QCOMPARE(EnabledEditingFields(*form), allButProxy);

    // A second "Nuevo" must not share the first one's key.
    Type(form->Host, QStringLiteral("first.example"));
    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    QCOMPARE(EntryTexts(*form), (QStringList{QStringLiteral("Nuevo"), QStringLiteral("Nuevo 2")}));
    // The new profile starts empty and does not take over the host just typed for the first.
    QCOMPARE(form->Host->text(), QString());
    Type(form->Host, QStringLiteral("second.example"));
    CloseBy(*form, TCloseWay::Conectar);
    QCOMPARE(form->ModalResult(), TConnectForm::mrOk);

    QCOMPARE(StoredProfileNames(),
             (QStringList{QStringLiteral("Nuevo"), QStringLiteral("Nuevo 2")}));
    // This host was typed before the second "Nuevo" and never saved explicitly, so it is here only
    // if moving to another profile writes the previous one.
    QCOMPARE(StoredProfile(QStringLiteral("Nuevo"))->Host, QStringLiteral("first.example"));
    QCOMPARE(StoredProfile(QStringLiteral("Nuevo 2"))->Host, QStringLiteral("second.example"));
    QCOMPARE(StoredProfile(QStringLiteral("Nuevo 2"))->Port, QStringLiteral("21"));
    // The profile on screen at closing becomes the one to open with next time.
    QCOMPARE(StoredConection("Profile"), QStringLiteral("Nuevo 2"));
}

// "selected" serves both the list selection and the name field, which must agree. "fieldsEnabled"
// and "borrarEnabled" are separate columns because one row needs them to differ.
void TConectarTest::openingStates_data() {
    QTest::addColumn<bool>("withConection");
    QTest::addColumn<QString>("lastProfile");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("fieldsEnabled");
    QTest::addColumn<bool>("borrarEnabled");

    QTest::newRow("no Conection key") << false << ""
                                      << ""
                                      << "" << false << false;
    QTest::newRow("empty last profile") << true << ""
                                        << ""
                                        << "" << false << false;
    // A remembered name with no stored profile leaves the fields enabled and empty, but there is
    // nothing to delete, so "Borrar" is off.
    QTest::newRow("last profile not listed") << true << "Gone"
                                             << ""
                                             << "" << true << false;
    // The remembered name is matched without regard to letter case, and the screen shows the
    // stored spelling: "beta" finds "Beta".
    QTest::newRow("last profile, other letter case") << true << "beta"
                                                     << "Beta"
                                                     << "beta.example" << true << true;
}

void TConectarTest::openingStates() {
    QFETCH(bool, withConection);
    QFETCH(QString, lastProfile);
    SeedProfile(QStringLiteral("Beta"), NamedHost(QStringLiteral("beta.example")));
    SeedProfile(QStringLiteral("alpha"), NamedHost(QStringLiteral("alpha.example")));
    if (withConection)
        SeedConection(lastProfile, QStringLiteral("me@example.org"));

    auto form = OpenForm();
    // The list is sorted ignoring case. "Beta" was seeded first and would also come first in a
    // case-sensitive sort, so neither of those orders would pass.
    QCOMPARE(EntryTexts(*form), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta")}));
    // QTEST compares with the named column of the current row.
    QTEST(SelectedText(*form), "selected");
    QTEST(form->ProEdit->text(), "selected");
    QTEST(form->Host->text(), "host");
    QTEST(form->Host->isEnabled(), "fieldsEnabled");
    QTEST(form->ProEdit->isEnabled(), "fieldsEnabled");
    QTEST(form->Borrar->isEnabled(), "borrarEnabled");
    // Holds for each row, since neither seeded profile uses a proxy.
    QVERIFY(!form->ProxyHost->isEnabled());
}

// Fills in the fields on three tabs, closes, and opens again. The first dialog lives in a block of
// its own, so the second one can have the values only from the store.
void TConectarTest::valuesSurviveClosingAndOpening() {
    {
        auto form = OpenForm();
        QTest::mouseClick(form->Nuevo, Qt::LeftButton);
        Type(form->ProEdit, QStringLiteral("Casa"));
        Type(form->Host, QStringLiteral("ftp.casa.example"));
        Type(form->UserID, QStringLiteral("pepe"));
        Type(form->Password, QStringLiteral("s3cr3t-clave"));
        // The tab is brought to the front first, so that its fields are showing when the keys
        // arrive.
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        Type(form->DirLocal, QStringLiteral("/tmp/bajadas"));
        Type(form->DirRemote, QStringLiteral("/pub"));
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        Type(form->Port, QStringLiteral("2121"));
        // Must come before the two proxy fields are typed into, since this tick is what enables
        // them.
        ClickCheckBox(form->Proxy);
        QVERIFY(form->ProxyHost->isEnabled());
        QVERIFY(form->ProxyPort->isEnabled());
        Type(form->ProxyHost, QStringLiteral("10.1.2.3"));
        Type(form->ProxyPort, QStringLiteral("8021"));
        CloseBy(*form, TCloseWay::Conectar);
    }
    const auto stored = StoredProfile(QStringLiteral("Casa"));
    QVERIFY(stored);
    QCOMPARE(stored->Port, QStringLiteral("2121"));
    QCOMPARE(stored->Password, QStringLiteral("s3cr3t-clave"));
    QVERIFY(stored->Proxy);
    QFile file(Dir->filePath(QStringLiteral("settings.reg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, because reading through the store would return the
    // opened password and prove nothing about how it is kept.
    QVERIFY2(!file.readAll().contains("s3cr3t-clave"), "password stored in clear text");

    auto form = OpenForm();
    QCOMPARE(SelectedText(*form), QStringLiteral("Casa"));
    QCOMPARE(form->Host->text(), QStringLiteral("ftp.casa.example"));
    QCOMPARE(form->UserID->text(), QStringLiteral("pepe"));
    QCOMPARE(form->Password->text(), QStringLiteral("s3cr3t-clave"));
    QCOMPARE(form->Password->echoMode(), QLineEdit::Password);
    // The masking character comes from the style in use, so it is the style hint that is asked for
    // the asterisk.
    QCOMPARE(form->Password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), int('*'));
    QCOMPARE(form->DirLocal->text(), QStringLiteral("/tmp/bajadas"));
    QCOMPARE(form->DirRemote->text(), QStringLiteral("/pub"));
    QCOMPARE(form->Port->text(), QStringLiteral("2121"));
    QVERIFY(form->Proxy->isChecked());
    QVERIFY(form->ProxyHost->isEnabled());
    QCOMPARE(form->ProxyHost->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(form->ProxyPort->text(), QStringLiteral("8021"));
}

// Only the result differs from row to row; what must be stored afterwards is the same for
// "Conectar" and for the three ways of cancelling.
void TConectarTest::everyWayOfClosingWritesTheProfileBack_data() {
    QTest::addColumn<TCloseWay>("way");
    QTest::addColumn<int>("result");
    QTest::newRow("Conectar") << TCloseWay::Conectar << int(TConnectForm::mrOk);
    QTest::newRow("Cancelar") << TCloseWay::Cancelar << int(TConnectForm::mrCancel);
    QTest::newRow("Esc") << TCloseWay::Escape << int(TConnectForm::mrCancel);
    QTest::newRow("close box") << TCloseWay::CloseBox << int(TConnectForm::mrCancel);
}

// Opens with one profile, switches to another and edits that one. Cancelling refuses the
// connection, not the edits.
void TConectarTest::everyWayOfClosingWritesTheProfileBack() {
    QFETCH(TCloseWay, way);
    SeedProfile(QStringLiteral("A"), NamedHost(QStringLiteral("a.example")));
    SeedProfile(QStringLiteral("B"), NamedHost(QStringLiteral("b.example")));
    SeedConection(QStringLiteral("A"), QString());

    auto form = OpenForm();
    ClickEntry(*form, QStringLiteral("B"));
    QCOMPARE(form->Host->text(), QStringLiteral("b.example"));
    Type(form->DirRemote, QStringLiteral("/incoming"));
    CloseBy(*form, way);
    QTEST(int(form->ModalResult()), "result");
    QVERIFY(form->isHidden());

    QCOMPARE(StoredProfileNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    const auto b = StoredProfile(QStringLiteral("B"));
    QCOMPARE(b->Host, QStringLiteral("b.example"));
    // The password was not touched, but it went through a load and a save and must come out the
    // same.
    QCOMPARE(b->Password, QStringLiteral("b.example-pw"));
    QCOMPARE(b->DirRemote, QStringLiteral("/incoming"));
    // The remembered profile follows the click, even when the dialog was cancelled.
    QCOMPARE(StoredConection("Profile"), QStringLiteral("B"));
}

// An empty "clickFirst" means that the renamed profile is the one the dialog opened with. That
// decides whether the old key goes or stays.
void TConectarTest::renaming_data() {
    QTest::addColumn<QString>("clickFirst");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<TCloseWay>("way");
    QTest::addColumn<QStringList>("stored");

    // A profile picked by a click moves to its new name; the one the dialog opened with is
    // copied.
    QTest::newRow("clicked, renamed, Cancelar")
        << "A"
        << "C" << TCloseWay::Cancelar << QStringList{"C", "X"};
    // "A" stays next to its copy "C", so three profiles are stored where there were two.
    QTest::newRow("opened with, renamed, Conectar")
        << ""
        << "C" << TCloseWay::Conectar << QStringList{"A", "C", "X"};
    // The old spelling must not remain beside the new one. "a" stands last because the names are
    // sorted with capitals first.
    QTest::newRow("clicked, letter case changed")
        << "A"
        << "a" << TCloseWay::Conectar << QStringList{"X", "a"};
}

void TConectarTest::renaming() {
    QFETCH(QString, clickFirst);
    QFETCH(QString, newName);
    QFETCH(TCloseWay, way);
    SeedProfile(QStringLiteral("A"), NamedHost(QStringLiteral("a.example")));
    SeedProfile(QStringLiteral("X"), NamedHost(QStringLiteral("x.example")));
    // If "A" is to be clicked, the dialog has to open with "X"; otherwise the click would pick the
    // profile already on screen.
    SeedConection(clickFirst.isEmpty() ? QStringLiteral("A") : QStringLiteral("X"), QString());

    TMessageBoxes boxes;
    auto form = OpenForm();
    if (!clickFirst.isEmpty())
        ClickEntry(*form, clickFirst);
    Type(form->ProEdit, newName);
    // The list entry follows the name field while typing, before anything is saved.
    QCOMPARE(SelectedText(*form), newName);
    CloseBy(*form, way);

    QCOMPARE(boxes.Texts, QStringList());
    QTEST(StoredProfileNames(), "stored");
    // The values go with the name: the new key holds the host and user seeded under "A".
    QCOMPARE(StoredProfile(newName)->Host, QStringLiteral("a.example"));
    QCOMPARE(StoredProfile(newName)->UserID, QStringLiteral("a.example-user"));
    QCOMPARE(StoredProfile(QStringLiteral("X"))->Host, QStringLiteral("x.example"));
    QCOMPARE(StoredConection("Profile"), newName);
}

// Each row pairs a refused name with the exact notice it must bring.
void TConectarTest::refusedNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("notice");

    QTest::newRow("empty") << ""
                           << "El nombre del perfil no puede quedar vacío.";
    QTest::newRow("backslash") << "Otro\\Sub"
                               << "El nombre del perfil no puede contener el carácter \"\\\".";
    // Names are compared ignoring case, so "b" collides with "B". The notice quotes the spelling
    // that was typed.
    QTest::newRow("another entry's name, other case") << "b"
                                                      << "Ya existe un perfil llamado \"b\".";
}

// A refused name goes back to what it was, and both stored profiles stay as they were.
void TConectarTest::refusedNames() {
    QFETCH(QString, typed);
    SeedProfile(QStringLiteral("A"), NamedHost(QStringLiteral("a.example")));
    SeedProfile(QStringLiteral("B"), NamedHost(QStringLiteral("b.example")));
    SeedConection(QStringLiteral("B"), QString());

    TMessageBoxes boxes;
    auto form = OpenForm();
    ClickEntry(*form, QStringLiteral("A"));
    // Type() is not used here, because it would make one change per character. insert() delivers
    // the whole name as a single change.
    form->ProEdit->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(form->ProEdit, Qt::Key_Backspace);
    else
        form->ProEdit->insert(typed); // as a paste does
    CloseBy(*form, TCloseWay::Conectar);

    QFETCH(QString, notice);
    // Exactly one notice is expected, so refusing the same name twice would fail as well.
    QCOMPARE(boxes.Texts, QStringList{notice});
    QCOMPARE(boxes.Names, QStringList{QStringLiteral("ConectarAviso")});
    QCOMPARE(form->ProEdit->text(), QStringLiteral("A"));
    QCOMPARE(StoredProfileNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(StoredProfile(QStringLiteral("A"))->Host, QStringLiteral("a.example"));
    QCOMPARE(StoredProfile(QStringLiteral("B"))->Host, QStringLiteral("b.example"));
    // The remembered name is the restored one and not the refused text.
    QCOMPARE(StoredConection("Profile"), QStringLiteral("A"));
}

// Ticking "Anonimo" swaps user and password for "anonymous" and the shared address. The typed
// values have to be kept aside, both to come back on screen and to be what is stored.
void TConectarTest::anonymousOnAndOffRestoresWhatWasTyped() {
    SeedConection(QString(), QStringLiteral("yo@example.org"));
    auto form = OpenForm();
    QTest::mouseClick(form->Nuevo, Qt::LeftButton);
    Type(form->UserID, QStringLiteral("pepe"));
    Type(form->Password, QStringLiteral("clave"));

    ClickCheckBox(form->Anonimo);
    QVERIFY(form->Anonimo->isChecked());
    QCOMPARE(form->UserID->text(), QStringLiteral("anonymous"));
    QVERIFY(!form->UserID->isEnabled());
    QCOMPARE(form->Password->text(), QStringLiteral("yo@example.org"));
    // The address is shown readable, whereas a password is masked again as soon as the tick is
    // removed.
    QCOMPARE(form->Password->echoMode(), QLineEdit::Normal);

    ClickCheckBox(form->Anonimo);
    QCOMPARE(form->UserID->text(), QStringLiteral("pepe"));
    QVERIFY(form->UserID->isEnabled());
    QCOMPARE(form->Password->text(), QStringLiteral("clave"));
    QCOMPARE(form->Password->echoMode(), QLineEdit::Password);

    // Stored while anonymous: what was typed before, not what the fields show.
    ClickCheckBox(form->Anonimo);
    CloseBy(*form, TCloseWay::Conectar);
    // The fields still show the anonymous login after closing, although the store receives the
    // typed one. Both have to hold at once.
    QCOMPARE(form->UserID->text(), QStringLiteral("anonymous"));
    QCOMPARE(form->Password->text(), QStringLiteral("yo@example.org"));
    const auto stored = StoredProfile(QStringLiteral("Nuevo"));
    QVERIFY(stored->Anonimo);
    QCOMPARE(stored->UserID, QStringLiteral("pepe"));
    QCOMPARE(stored->Password, QStringLiteral("clave"));
}

// The address is stored once for all anonymous profiles, so an edit made while one of them is
// showing must appear in the next.
void TConectarTest::sharedEMailAddress() {
    TProfile anonymous = NamedHost(QStringLiteral("one.example"));
    anonymous.Anonimo = true;
    SeedProfile(QStringLiteral("One"), anonymous);
    anonymous.Host = QStringLiteral("two.example");
    SeedProfile(QStringLiteral("Two"), anonymous);
    SeedConection(QStringLiteral("One"), QStringLiteral("old@example.org"));

    {
        auto form = OpenForm();
        QCOMPARE(form->Password->text(), QStringLiteral("old@example.org"));
        // While the profile is anonymous this field holds the shared address, so typing here must
        // leave the profile's own password alone.
        Type(form->Password, QStringLiteral("new@example.org"));
        ClickEntry(*form, QStringLiteral("Two"));
        QCOMPARE(form->Host->text(), QStringLiteral("two.example"));
        QCOMPARE(form->Password->text(), QStringLiteral("new@example.org"));
        // Cancelling saves the new address just as it saves a profile.
        CloseBy(*form, TCloseWay::Cancelar);
    }
    QCOMPARE(StoredConection("E-Mail"), QStringLiteral("new@example.org"));
    // The address is no password of the profile's: the one typed before stays stored.
    QCOMPARE(StoredProfile(QStringLiteral("One"))->Password, QStringLiteral("one.example-pw"));
    auto form = OpenForm();
    // The second dialog opens with "Two", the last one shown, so "One" has to be clicked to check
    // it as well.
    ClickEntry(*form, QStringLiteral("One"));
    QCOMPARE(form->Password->text(), QStringLiteral("new@example.org"));
}

// The profile has its boxes ticked, a proxy host and another port, so fields that were not reset
// after the deletion would show.
void TConectarTest::deletingTheLastProfile() {
    TProfile only = NamedHost(QStringLiteral("only.example"));
    only.Anonimo = true;
    only.Proxy = true;
    only.ProxyHost = QStringLiteral("proxy.example");
    only.Port = QStringLiteral("990");
    SeedProfile(QStringLiteral("Only"), only);
    SeedConection(QStringLiteral("Only"), QStringLiteral("me@example.org"));

    auto form = OpenForm();
    QVERIFY(form->ProxyHost->isEnabled());
    QCOMPARE(
        DeleteProfile(*form, QStringLiteral("Si")),
        (QStringList{"Borrar perfil", QString::fromUtf8("¿Borrar el perfil Only ?"), "Si", "No"}));

    QCOMPARE(form->ProList->count(), 0);
    QCOMPARE(StoredProfileNames(), QStringList());
    QCOMPARE(StoredConection("Profile"), QString());
    QCOMPARE(EnabledEditingFields(*form), QStringList());
    QVERIFY(!form->Anonimo->isChecked());
    QVERIFY(!form->Proxy->isChecked());
    for (QLineEdit* field : {form->ProEdit, form->Host, form->UserID, form->Password,
                             form->DirLocal, form->DirRemote, form->ProxyHost, form->ProxyPort})
        QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
    // The port returns to its default and not to empty, which is why it is missing from the loop
    // above.
    QCOMPARE(form->Port->text(), QStringLiteral("21"));

    // Closing writes back what is on screen, and here that must not bring the deleted profile
    // back.
    CloseBy(*form, TCloseWay::Cancelar);
    QCOMPARE(StoredProfileNames(), QStringList());
    QCOMPARE(StoredConection("Profile"), QString());
}

void TConectarTest::deletingOneOfSeveral_data() {
    QTest::addColumn<QString>("clickFirst");
    QTest::addColumn<QString>("renameTo");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("opened with") << ""
                                 << "" << QStringList{"A", "C"};
    QTest::newRow("clicked") << "C"
                             << "" << QStringList{"A", "B"};
    // "D" exists only on screen. Deleting must remove the stored key "C", and closing must not
    // create "D", so "A" and "B" remain.
    QTest::newRow("clicked and renamed on screen") << "C"
                                                   << "D" << QStringList{"A", "B"};
}

void TConectarTest::deletingOneOfSeveral() {
    QFETCH(QString, clickFirst);
    QFETCH(QString, renameTo);
    for (const char* name : {"A", "B", "C"})
        SeedProfile(QLatin1String(name),
                    NamedHost(QLatin1String(name) + QStringLiteral(".example")));
    SeedConection(QStringLiteral("B"), QString());

    auto form = OpenForm();
    if (!clickFirst.isEmpty())
        ClickEntry(*form, clickFirst);
    if (!renameTo.isEmpty())
        Type(form->ProEdit, renameTo);
    // Taken before the deletion, because the question must give the name on screen, "D" in the
    // renamed row, and not the stored one.
    const QString onScreen = SelectedText(*form);
    QCOMPARE(DeleteProfile(*form, QStringLiteral("Si")).value(1),
             QString::fromUtf8("¿Borrar el perfil %1 ?").arg(onScreen));

    // Whether "B" or "C" was deleted, the dialog moves to the first entry left and loads its
    // values.
    QCOMPARE(SelectedText(*form), QStringLiteral("A"));
    QCOMPARE(form->ProEdit->text(), QStringLiteral("A"));
    QCOMPARE(form->Host->text(), QStringLiteral("A.example"));
    QCOMPARE(form->ProList->count(), 2);
    QTEST(StoredProfileNames(), "stored");
    CloseBy(*form, TCloseWay::Cancelar);
    // Checked again after closing, since the save on closing could bring the deleted key back.
    QTEST(StoredProfileNames(), "stored");
}

// Esc on the question has to count as "No".
void TConectarTest::deletingAnsweredNo_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("No") << QStringLiteral("No");
    QTest::newRow("Esc") << QStringLiteral("Esc");
}

void TConectarTest::deletingAnsweredNo() {
    QFETCH(QString, answer);
    for (const char* name : {"A", "B"})
        SeedProfile(QLatin1String(name),
                    NamedHost(QLatin1String(name) + QStringLiteral(".example")));
    SeedConection(QStringLiteral("B"), QString());

    auto form = OpenForm();
    QCOMPARE(DeleteProfile(*form, answer).value(1), QString::fromUtf8("¿Borrar el perfil B ?"));
    QCOMPARE(EntryTexts(*form), (QStringList{"A", "B"}));
    QCOMPARE(SelectedText(*form), QStringLiteral("B"));
    QCOMPARE(form->Host->text(), QStringLiteral("B.example"));
    QCOMPARE(StoredProfileNames(), (QStringList{"A", "B"}));
    CloseBy(*form, TCloseWay::Cancelar);
    // Closing after the refused deletion saves the profile as usual, so both are still there.
    QCOMPARE(StoredProfileNames(), (QStringList{"A", "B"}));
}

// The same damage is met on two paths: while the dialog is opening and after a click on the entry.
void TConectarTest::profileWithoutAnonimo_data() {
    QTest::addColumn<bool>("whileOpening");
    QTest::newRow("while opening") << true;
    QTest::newRow("after a click") << false;
}

// Loading stops at the missing value; what was read before it shows, and the key stays.
void TConectarTest::profileWithoutAnonimo() {
    QFETCH(bool, whileOpening);
    SeedProfile(QStringLiteral("Broken"), NamedHost(QStringLiteral("broken.example")), false);
    SeedProfile(QStringLiteral("Good"), NamedHost(QStringLiteral("good.example")));
    SeedConection(whileOpening ? QStringLiteral("Broken") : QStringLiteral("Good"), QString());

    // Created before the dialog, because in the first row the error box appears while the dialog
    // is still opening.
    TMessageBoxes boxes;
    auto form = OpenForm();
    if (!whileOpening) {
        QCOMPARE(boxes.Texts, QStringList());
        ClickEntry(*form, QStringLiteral("Broken"));
    }
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Failed to get data for 'Anonimo'")});
    QCOMPARE(boxes.Names, QStringList{QStringLiteral("ConectarError")});
    // The failed load is reported but does not close the dialog.
    QVERIFY(form->isVisible());
    QCOMPARE(form->ProEdit->text(), QStringLiteral("Broken"));
    QCOMPARE(form->Host->text(), QStringLiteral("broken.example"));
    QCOMPARE(form->DirRemote->text(), QString()); // read after the failure point: not loaded
    QVERIFY(StoredProfile(QStringLiteral("Good")));
    QCOMPARE(StoredProfileNames(), (QStringList{QStringLiteral("Broken"), QStringLiteral("Good")}));
}

// The dialog runs in a child process that is killed once a clicked profile, renamed on screen
// but not yet saved, is showing. The store must still hold every profile.
void TConectarTest::noProfileLostWhenKilledWithClickedProfileOnScreen() {
    SeedProfile(QStringLiteral("A"), NamedHost(QStringLiteral("a.example")));
    SeedProfile(QStringLiteral("B"), NamedHost(QStringLiteral("b.example")));
    SeedConection(QStringLiteral("A"), QString());

    QProcess child;
    // The copy of the environment includes the two variables set by init(), so the child works on
    // this test's store and key.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // The child's error output goes straight to the test's own, while its standard output stays
    // readable here for the signal.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(KilledChildArgument)});
    QVERIFY(child.waitForStarted(30000));
    QByteArray said;
    // The condition is evaluated again and again, and each pass adds what has arrived, so the
    // words are found even if they come in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("on screen"), 60000);
    // On Unix this is SIGKILL, which the child cannot catch. No close handler or destructor gets a
    // chance to save, so the store is just as the dialog had left it by then.
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    // Shows that the kill ended the child. Had it given up with one of its own codes, this would
    // be a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The rename to "C" had not been saved, so "B" must still be there under its old name with its
    // values.
    QCOMPARE(StoredProfileNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(StoredProfile(QStringLiteral("B"))->Host, QStringLiteral("b.example"));
    QCOMPARE(StoredProfile(QStringLiteral("B"))->Password, QStringLiteral("b.example-pw"));
}

// The load stops after "Host": the fields it did not reach are empty, not the previous
// profile's, and nothing of that profile is saved into this one or sent to its host.
void TConectarTest::profileWithoutAnonimoShowsNothingOfThePreviousOne() {
    // Differs from the defaults in the values the broken profile will not load, so a leftover of
    // any of them would show.
    TProfile good = NamedHost(QStringLiteral("good.example"));
    good.Port = QStringLiteral("2121");
    good.DirLocal = QStringLiteral("/tmp");
    good.DirRemote = QStringLiteral("/pub");
    good.Proxy = true;
    good.ProxyHost = QStringLiteral("proxy.example");
    good.ProxyPort = QStringLiteral("8021");
    SeedProfile(QStringLiteral("Good"), good);
    SeedProfile(QStringLiteral("Broken"), NamedHost(QStringLiteral("broken.example")), false);
    SeedConection(QStringLiteral("Good"), QStringLiteral("me@example.org"));

    TMessageBoxes boxes;
    auto form = OpenForm();
    // Makes sure the password really was on screen before the switch; otherwise its absence later
    // would mean little.
    QCOMPARE(form->Password->text(), good.Password);
    ClickEntry(*form, QStringLiteral("Broken"));
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Failed to get data for 'Anonimo'")});

    QCOMPARE(form->Host->text(), QStringLiteral("broken.example"));
    QVERIFY(!form->Anonimo->isChecked());
    QVERIFY(!form->Proxy->isChecked());
    QCOMPARE(form->Port->text(), QStringLiteral("21"));
    for (QLineEdit* field : {form->UserID, form->Password, form->DirLocal, form->DirRemote,
                             form->ProxyHost, form->ProxyPort})
        QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));

    // Closing writes the half-loaded profile back, so what the screen shows now becomes its stored
    // state.
    CloseBy(*form, TCloseWay::Conectar);
    QVERIFY(form->Password->text().isEmpty()); // what the connect command sends
    const auto saved = StoredProfile(QStringLiteral("Broken"));
    QVERIFY(saved);
    QCOMPARE(saved->Host, QStringLiteral("broken.example"));
    QCOMPARE(saved->UserID, QString());
    // Rules out the other profile's password without laying down what is stored in its place.
    QVERIFY(saved->Password != good.Password);
    QCOMPARE(saved->Port, QStringLiteral("21"));
    QVERIFY(!saved->Proxy);
    QCOMPARE(StoredProfile(QStringLiteral("Good"))->Password, good.Password);
}

void TConectarTest::storedButUnlistedProfileKeepsItsName_data() {
    QTest::addColumn<bool>("byNuevo");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QStringList>("stored");
    // "Nuevo" is taken although the list no longer shows it, so the new profile becomes "Nuevo 2".
    // With the copy "C" that makes four.
    QTest::newRow("Nuevo") << true << QStringList() << QStringList{"C", "Nuevo", "Nuevo 2", "X"};
    // The clash is found ignoring case, the notice quotes "nuevo", and "X" keeps its name.
    QTest::newRow("rename, other letter case")
        << false << QStringList{"Ya existe un perfil llamado \"nuevo\"."}
        << QStringList{"C", "Nuevo", "X"};
}

// The dialog opens with "Nuevo", which is renamed on screen to "C": "Nuevo" keeps its key but
// leaves the list. Neither a new profile nor a rename may then take its name.
void TConectarTest::storedButUnlistedProfileKeepsItsName() {
    QFETCH(bool, byNuevo);
    SeedProfile(QStringLiteral("Nuevo"), NamedHost(QStringLiteral("nuevo.example")));
    SeedProfile(QStringLiteral("X"), NamedHost(QStringLiteral("x.example")));
    SeedConection(QStringLiteral("Nuevo"), QString());

    TMessageBoxes boxes;
    auto form = OpenForm();
    // Renaming the profile the dialog opened with copies it to "C". The stored "Nuevo" is then a
    // key with no list entry.
    Type(form->ProEdit, QStringLiteral("C"));
    if (byNuevo) {
        QTest::mouseClick(form->Nuevo, Qt::LeftButton);
        QCOMPARE(form->ProEdit->text(), QStringLiteral("Nuevo 2"));
    } else {
        ClickEntry(*form, QStringLiteral("X"));
        Type(form->ProEdit, QStringLiteral("nuevo"));
    }
    // Typed into whichever profile is showing, so the checks on "Nuevo" below would fail if that
    // one had taken over its key.
    Type(form->Host, QStringLiteral("later.example"));
    CloseBy(*form, TCloseWay::Cancelar);

    QTEST(boxes.Texts, "notices");
    QTEST(StoredProfileNames(), "stored");
    QCOMPARE(StoredProfile(QStringLiteral("Nuevo"))->Host, QStringLiteral("nuevo.example"));
    QCOMPARE(StoredProfile(QStringLiteral("Nuevo"))->Password, QStringLiteral("nuevo.example-pw"));
}

// With the key one byte too long no password can be opened. Leaving the dialog must not write
// them back empty under a new key: once the old key is back, they read as before.
void TConectarTest::passwordsSurviveADamagedKey() {
    SeedProfile(QStringLiteral("A"), NamedHost(QStringLiteral("a.example")));
    SeedProfile(QStringLiteral("B"), NamedHost(QStringLiteral("b.example")));
    SeedConection(QStringLiteral("A"), QString());
    const QString keyFile = Dir->filePath(QStringLiteral("data/vesk-ftp/key"));
    const QByteArray key = FileBytes(keyFile);
    // Adding one byte damages the key only if it had its full length before.
    QCOMPARE(key.size(), 32);
    {
        // The block closes the file, so the extra byte is on disk before the dialog reads the key.
        QFile damaged(keyFile);
        QVERIFY(damaged.open(QIODevice::Append));
        damaged.write("x");
    }

    TMessageBoxes boxes;
    auto form = OpenForm();
    // A password that cannot be opened shows as empty. That empty field must not be taken for an
    // edit when the dialog closes.
    QCOMPARE(form->Password->text(), QString());
    ClickEntry(*form, QStringLiteral("B"));
    QCOMPARE(form->Password->text(), QString());
    Type(form->DirRemote, QStringLiteral("/otra"));
    CloseBy(*form, TCloseWay::Cancelar);

    QCOMPARE(boxes.Names, QStringList{QStringLiteral("ConectarAviso")});
    // The damaged key must be set aside under another name and not overwritten, and the notice has
    // to name that file so that the user can find it.
    const QStringList kept =
        QDir(Dir->filePath(QStringLiteral("data/vesk-ftp"))).entryList({"key.broken-*"});
    QCOMPARE(kept.size(), 1);
    QVERIFY2(boxes.Texts.value(0).contains(kept.first()), qPrintable(boxes.Texts.value(0)));
    // The file set aside holds the damaged key byte for byte: the 32 original bytes and the added
    // one.
    QCOMPARE(FileBytes(Dir->filePath(QStringLiteral("data/vesk-ftp/") + kept.first())), key + "x");

    // Whatever now stands under the key's name is replaced with the original bytes, as if the user
    // had put the old key back.
    QFile::remove(keyFile);
    QFile restored(keyFile);
    QVERIFY(restored.open(QIODevice::WriteOnly));
    restored.write(key);
    restored.close();
    QCOMPARE(StoredProfile(QStringLiteral("A"))->Password, QStringLiteral("a.example-pw"));
    QCOMPARE(StoredProfile(QStringLiteral("B"))->Password, QStringLiteral("b.example-pw"));
    // The other edits to this profile were saved even though its password could not be opened.
    QCOMPARE(StoredProfile(QStringLiteral("B"))->DirRemote, QStringLiteral("/otra"));
}

// "failedValue" is the value named in the error message. It depends on the fault: an unusable key
// stops the password, an unwritable file is reported for "Profile".
void TConectarTest::failedSaveLeavesTheStoreAsItWas_data() {
    QTest::addColumn<TSaveFault>("fault");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("failedValue");

    // A new letter case makes the key anew; a new name moves the profile to another key.
    QTest::newRow("key unusable, letter case changed") << TSaveFault::UnusableKey << "a"
                                                       << "Password";
    QTest::newRow("key unusable, new name") << TSaveFault::UnusableKey << "C"
                                            << "Password";
    QTest::newRow("file not writable, letter case changed") << TSaveFault::UnwritableFile << "a"
                                                            << "Profile";
    QTest::newRow("file not writable, new name") << TSaveFault::UnwritableFile << "C"
                                                 << "Profile";
}

// A clicked profile, renamed on screen, is written when the dialog closes; the write fails.
// The failure is reported, and every profile is stored whole, as before.
void TConectarTest::failedSaveLeavesTheStoreAsItWas() {
    QFETCH(TSaveFault, fault);
    QFETCH(QString, newName);
    QFETCH(QString, failedValue);
    // Has values beyond host and login, so a profile stored only in part would not pass for the
    // whole one.
    TProfile a = NamedHost(QStringLiteral("a.example"));
    a.Proxy = true;
    a.ProxyHost = QStringLiteral("proxy.example");
    a.DirRemote = QStringLiteral("/pub");
    SeedProfile(QStringLiteral("A"), a);
    SeedProfile(QStringLiteral("X"), NamedHost(QStringLiteral("x.example")));
    SeedConection(QStringLiteral("X"), QString());
    const QString settings = Dir->filePath(QStringLiteral("settings.reg"));

    TMessageBoxes boxes;
    auto form = OpenForm();
    ClickEntry(*form, QStringLiteral("A"));
    Type(form->ProEdit, newName);
    Type(form->Host, QStringLiteral("changed.example"));
    // Taken after the click and the typing, so what the dialog wrote when it switched profiles is
    // already in it. Only the save on closing is compared.
    const QByteArray before = FileBytes(settings);
    {
        // The fault covers the closing alone. It is lifted at the end of the block, before the
        // checks need the file and the key again.
        TFaultDuring faulty(fault, Dir->filePath(QStringLiteral("data/vesk-ftp/key")));
        CloseBy(*form, TCloseWay::Cancelar);
    }
    QCOMPARE(boxes.Texts,
             QStringList{QStringLiteral("Failed to set data for '%1'").arg(failedValue)});
    // A failed save must not hold the dialog open.
    QVERIFY(form->isHidden());

    // Comparing the whole file also covers the remembered profile and "X", not just the renamed
    // one.
    QVERIFY2(FileBytes(settings) == before, "the settings file changed");
    QCOMPARE(StoredProfileNames(), (QStringList{QStringLiteral("A"), QStringLiteral("X")}));
    const auto stored = StoredProfile(QStringLiteral("A"));
    QCOMPARE(stored->Host, a.Host);
    QCOMPARE(stored->Password, a.Password);
    QCOMPARE(stored->DirRemote, a.DirRemote);
    QVERIFY(stored->Proxy);
    QCOMPARE(stored->ProxyHost, a.ProxyHost);
}

namespace {

// The child's side: click "B", rename it on screen, say so, then wait to be killed (and give
// up after a minute if nobody does).
int RunDialogUntilKilled() {
    // No test is running in the child, so the helpers built on QVERIFY and QCOMPARE are avoided. A
    // failing step ends it with its own exit code: 2 for exposure, 3 for the entry, 4 for the
    // host.
    TConnectForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 30000))
        return 2;
    const QList<QListWidgetItem*> found =
        form.ProList->findItems(QStringLiteral("B"), Qt::MatchExactly);
    if (found.size() != 1)
        return 3;
    QTest::mouseClick(form.ProList->viewport(), Qt::LeftButton, {},
                      form.ProList->visualItemRect(found.first()).center());
    Type(form.ProEdit, QStringLiteral("C"));
    // The rename touches the name alone, so the host still tells whether the click really loaded
    // "B".
    if (form.Host->text() != QStringLiteral("b.example"))
        return 4;
    // The parent waits for the words "on screen" in this line, so the two must be changed
    // together.
    std::fputs("clicked profile on screen\n", stdout);
    // Standard output to a pipe is buffered in blocks. Without the flush the line could stay in
    // this process and the parent would wait in vain.
    std::fflush(stdout);
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

} // namespace

// "Pasivo" came after most stored profiles: without it a profile is active, with no complaint.
void TConectarTest::passiveModeIsOptionalSavedAndLoaded() {
    // SeedProfile never writes "Pasivo", so both profiles stand for ones stored without that
    // value.
    SeedProfile(QStringLiteral("Viejo"), NamedHost(QStringLiteral("viejo.example")));
    SeedProfile(QStringLiteral("Otro"), NamedHost(QStringLiteral("otro.example")));
    SeedConection(QStringLiteral("Viejo"), QString());
    TMessageBoxes boxes;
    {
        auto form = OpenForm();
        QCOMPARE(form->Pasivo->objectName(), QStringLiteral("Pasivo"));
        QCOMPARE(form->Pasivo->text(), QStringLiteral("Modo pasivo"));
        QCOMPARE(form->Pasivo->parentWidget(), form->TabSheet3);
        QVERIFY(!form->Pasivo->isChecked());
        QVERIFY(form->Pasivo->isEnabled());
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        ClickCheckBox(form->Pasivo);
        QVERIFY(form->Pasivo->isChecked());
        // Another profile shows its own choice; "Nuevo" starts active.
        ClickEntry(*form, QStringLiteral("Otro"));
        QVERIFY(!form->Pasivo->isChecked());
        // The tick made before leaving this profile has to come back with it.
        ClickEntry(*form, QStringLiteral("Viejo"));
        QVERIFY(form->Pasivo->isChecked());
        QTest::mouseClick(form->Nuevo, Qt::LeftButton);
        QVERIFY(!form->Pasivo->isChecked());
        // Returning here makes "Viejo" the profile on screen at closing, which the second dialog
        // then opens with.
        ClickEntry(*form, QStringLiteral("Viejo"));
        CloseBy(*form, TCloseWay::Conectar);
    }
    // Loading the profiles without the value raised no box, unlike a missing "Anonimo".
    QCOMPARE(boxes.Texts, QStringList());
    TSettingsStore store;
    QVERIFY(store.OpenKey(ProfilesKey + "\\Viejo", false));
    QCOMPARE(store.ReadInteger("Pasivo"), 1); // a DWORD
    QVERIFY(store.OpenKey(ProfilesKey + "\\Otro", false));
    QCOMPARE(store.ReadInteger("Pasivo"), 0);
    store.CloseKey();

    // A new dialog can know the tick only from the store.
    auto form = OpenForm();
    QCOMPARE(SelectedText(*form), QStringLiteral("Viejo"));
    QVERIFY(form->Pasivo->isChecked());
}

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which chooses the platform from it. A
    // value already set is respected, so the dialogs can also be run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked before qExec, which would refuse an argument it does not know. The child needs the
    // QApplication made above, but runs none of the tests.
    if (argc > 1 && std::strcmp(argv[1], KilledChildArgument) == 0)
        return RunDialogUntilKilled();
    TConectarTest test;
    // qExec returns 0 when the tests pass, so the exit code tells the caller the outcome.
    return QTest::qExec(&test, argc, argv);
}

#include "ConectarTest.moc"
