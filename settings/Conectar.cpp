#include "settings/Conectar.h"

#include "settings/ProfileSecurity.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"

#include "platform/Seal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string ProfilesKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles";
const std::string ConectionKey = "\\Software\\VESK Software\\VESK-FTP\\Conection";
const QString NewProfileName = QStringLiteral("Nuevo");
const QString ApplicationTitle = QStringLiteral("VESK-FTP");

std::string ProfileKey(const QString& name) {
    return ProfilesKey + "\\" + name.toStdString();
}

// An empty name would address "Profiles" itself and a backslash a key below another one.
bool IsProfileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('\\'));
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameHost(const QString& a, const QString& b) {
    return SameName(a.trimmed(), b.trimmed());
}

const QString PlainPort = QStringLiteral("21");
const QString ImplicitTlsPort = QStringLiteral("990");

// The order of a sorted list box: letter case counts only between otherwise equal names.
bool SortsBefore(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.compare(b, Qt::CaseSensitive) < 0;
}

// Closes the accessor's key however the block that opened it ends.
class TOpenKey {
public:
    explicit TOpenKey(TSettingsStore& store) : Store(store) {}
    ~TOpenKey() { Store.CloseKey(); }
    TOpenKey(const TOpenKey&) = delete;
    TOpenKey& operator=(const TOpenKey&) = delete;

private:
    TSettingsStore& Store;
};

QString ReadText(TSettingsStore& store, const char* name) {
    return QString::fromStdString(store.ReadString(name));
}

// For values newer than most stored profiles: a profile without one reads as false.
bool ReadOptionalBool(TSettingsStore& store, const char* name) {
    std::vector<std::string> names;
    store.GetValueNames(names);
    const bool present = std::any_of(names.begin(), names.end(), [&](const std::string& value) {
        return QString::fromStdString(value).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    });
    return present && store.ReadBool(name);
}

} // namespace

TConnectForm::TConnectForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConnectForm"));
    CreateControls();
    ConnectHandlers();
    FormCreate();
}

TConnectForm::~TConnectForm() {
    DisconnectHandlers();
}

TConnectForm::TModalResult TConnectForm::ShowModal() {
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TConnectForm::FormCreate() {
    Registry = std::make_unique<TSettingsStore>();
    Guarded([this] {
        if (Registry->OpenKey(ProfilesKey, false)) {
            TOpenKey open(*Registry);
            std::vector<std::string> names;
            Registry->GetKeyNames(names);
            for (const std::string& name : names)
                InsertSorted(QString::fromStdString(name));
        }
        if (!Registry->OpenKey(ConectionKey, false)) {
            EnableProfileFields(false);
            return;
        }
        QString lastProfile;
        {
            TOpenKey open(*Registry);
            lastProfile = ReadText(*Registry, "Profile");
            AnonymousEMail = ReadText(*Registry, "E-Mail");
        }
        if (lastProfile.isEmpty()) {
            EnableProfileFields(false);
            return;
        }
        const QList<QListWidgetItem*> found = ProList->findItems(lastProfile, Qt::MatchFixedString);
        if (found.isEmpty()) {
            UpdateBorrar();
            return;
        }
        SelectEntry(found.first());
        ShowProfileOf(found.first());
        LoadProfile(lastProfile);
    });
}

void TConnectForm::ProListClick() {
    ++ListClicks;
    QListWidgetItem* shown = ScreenEntry;
    CommitProfileName();
    try {
        SaveProfile(ProEdit->text());
    } catch (...) {
        // The profile on screen was not written: keep the list on it, not on the new pick.
        SelectEntry(shown);
        throw;
    }
    UpdateBorrar();
    QListWidgetItem* entry = SelectedEntry();
    if (!entry)
        return;
    ShowProfileOf(entry);
    ClickedKey.reset();
    LoadProfile(entry->text());
    ClickedKey = entry->text();
}

void TConnectForm::ProEditChange() {
    if (RestoringName)
        return;
    const QString text = ProEdit->text();
    if (text.contains(QLatin1Char('\\'))) {
        RestoreProfileName(LastNameText);
        ShowNotice(QStringLiteral("El nombre del perfil no puede contener el carácter \"\\\"."));
        return;
    }
    LastNameText = text;
    if (QListWidgetItem* entry = SelectedEntry())
        entry->setText(text);
}

void TConnectForm::NuevoClick() {
    CommitProfileName();
    SaveProfile(ProEdit->text());
    QListWidgetItem* entry = InsertSorted(UnusedNewName());
    SelectEntry(entry);
    ClickedKey.reset();
    ShowProfileOf(entry);
    Anonimo->setChecked(false);
    ClearProfileFields();
    EnableProfileFields(true);
    ProEdit->setFocus();
}

namespace {

// A profile holds a password that may be written down nowhere else: a slip of the mouse must
// not lose it.
bool AskToDeleteProfile(QWidget* parent, const QString& name) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Borrar perfil"),
                    QString::fromUtf8("¿Borrar el perfil ") + name + QStringLiteral(" ?"),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("BorrarPerfil"));
    QPushButton* yes = box.addButton(QStringLiteral("Si"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

void TConnectForm::BorrarClick() {
    QListWidgetItem* entry = SelectedEntry();
    if (!entry || !AskToDeleteProfile(this, entry->text()))
        return;
    CommitProfileName();
    ProList->setUpdatesEnabled(false);
    struct TRedrawAfter {
        QListWidget* List;
        ~TRedrawAfter() { List->setUpdatesEnabled(true); }
    } redrawAfter{ProList};

    const QString name = ProEdit->text();
    if (ScreenEntry == entry)
        ScreenEntry = nullptr;
    SelectingFromCode = true;
    delete entry;
    SelectingFromCode = false;
    if (IsProfileName(name))
        Registry->DeleteKey(ProfileKey(name));
    if (ClickedKey) {
        // Renamed on screen after the click: the entry's profile still lives under its old key.
        Registry->DeleteKey(ProfileKey(*ClickedKey));
        ClickedKey.reset();
    }

    if (ProList->count() > 0) {
        QListWidgetItem* first = ProList->item(0);
        SelectEntry(first);
        ShowProfileOf(first);
        LoadProfile(first->text());
        return;
    }
    if (Registry->OpenKey(ConectionKey, true)) {
        TOpenKey open(*Registry);
        Registry->WriteString("Profile", "");
    }
    EnableProfileFields(false);
    Anonimo->setChecked(false);
    RestoreProfileName(QString());
    AcceptedName.clear();
    ClearProfileFields();
    // Unchecking an anonymous profile above enabled the user field again.
    UserID->setEnabled(false);
    UpdateBorrar();
}

void TConnectForm::AnonimoClick() {
    if (Anonimo->isChecked()) {
        SavedUserID = UserID->text();
        SavedPassword = Password->text();
        UserID->setText(QStringLiteral("anonymous"));
        UserID->setEnabled(false);
        Password->setText(AnonymousEMail);
        Password->setEchoMode(QLineEdit::Normal);
    } else {
        UserID->setText(SavedUserID);
        Password->setText(SavedPassword);
        UserID->setEnabled(true);
        Password->setEchoMode(QLineEdit::Password);
    }
}

void TConnectForm::PasswordChange() {
    if (Anonimo->isChecked())
        AnonymousEMail = Password->text();
}

void TConnectForm::ProxyClick() {
    ProxyHost->setEnabled(Proxy->isChecked());
    ProxyPort->setEnabled(Proxy->isChecked());
}

// The usual ports go with the choice: a server with implicit TLS listens on 990, and one left
// on 21 would wait for a TLS greeting that never comes (and the other way round).
void TConnectForm::CifradoClick() {
    CifradoUnread = false;
    const QString port = Port->text().trimmed();
    const bool implicit = Cifrado->currentIndex() == ProfileSecurity::ImplicitTls;
    if (implicit && port == PlainPort)
        Port->setText(ImplicitTlsPort);
    else if (!implicit && port == ImplicitTlsPort)
        Port->setText(PlainPort);
}

void TConnectForm::OkClick() {
    accept();
}

void TConnectForm::Button1Click() {
    reject();
}

void TConnectForm::done(int r) {
    Result = r == QDialog::Accepted ? mrOk : mrCancel;
    if (!Closed) {
        Closed = true;
        // A failed write is reported but does not hold the dialog open: the user could not
        // leave it otherwise.
        Guarded([this, r] { CloseProfile(r == QDialog::Accepted); });
        Registry.reset();
    }
    QDialog::done(r);
}

// The last-profile name and the profile on screen are stored as one change.
void TConnectForm::CloseProfile(bool connecting) {
    CommitProfileName();
    TSettingsTransaction change(*Registry);
    change.OpenKey(ConectionKey);
    change.WriteString("Profile", ProEdit->text().toStdString());
    if (connecting)
        change.WriteString("E-Mail", AnonymousEMail.toStdString());
    StageProfile(change, ProEdit->text());
    change.Commit();
    ClickedKey.reset();
}

void TConnectForm::SaveProfile(const QString& name) {
    TSettingsTransaction change(*Registry);
    StageProfile(change, name);
    change.Commit();
    // Written under its new name: the key it was clicked from is gone with the same change.
    ClickedKey.reset();
}

// A profile is stored whole or not at all: its ten values, the removal of the key it was
// clicked from and the e-mail address go into one change, so a failure half-way (a password
// that cannot be sealed, a file that cannot be written) leaves the store as it was.
void TConnectForm::StageProfile(TSettingsTransaction& change, const QString& name) {
    if (IsProfileName(name)) {
        const bool moved = ClickedKey && *ClickedKey != name;
        // Only the letter case changed: that is the same key, which keeps its spelling unless
        // it is made anew.
        if (moved && SameName(*ClickedKey, name))
            change.DeleteKey(ProfileKey(*ClickedKey));
        change.OpenKey(ProfileKey(name));
        const bool anonymous = Anonimo->isChecked();
        change.WriteString("Host", Host->text().toStdString());
        change.WriteBool("Anonimo", anonymous);
        change.WriteString("UserID", (anonymous ? SavedUserID : UserID->text()).toStdString());
        // A password that could not be read stays as it is stored, wherever the profile goes,
        // unless the user typed a new one: writing back the empty text would destroy it.
        if (PasswordUnread && LoadedKey)
            change.CopyValue(ProfileKey(*LoadedKey), "Password");
        else
            change.WritePassword("Password",
                                 (anonymous ? SavedPassword : Password->text()).toStdString());
        change.WriteString("Port", Port->text().toStdString());
        change.WriteString("DirLocal", DirLocal->text().toStdString());
        change.WriteString("DirRemote", DirRemote->text().toStdString());
        change.WriteBool("Proxy", Proxy->isChecked());
        change.WriteString("ProxyHost", ProxyHost->text().toStdString());
        change.WriteString("ProxyPort", ProxyPort->text().toStdString());
        change.WriteBool("Pasivo", Pasivo->isChecked());
        // A choice that could not be read stays as it is stored, like an unread password.
        if (CifradoUnread && LoadedKey)
            change.CopyValue(ProfileKey(*LoadedKey), "Cifrado");
        else
            change.WriteInteger("Cifrado", std::max(Cifrado->currentIndex(), 0));
        // The dialog never shows the trusted certificate: it travels with the profile as
        // stored, and stays behind when another host is typed in, where it would be trusted
        // for a server the user never saw (or taken for a changed certificate).
        if (LoadedKey && SameHost(Host->text(), LoadedHost))
            change.CopyValue(ProfileKey(*LoadedKey), "Huella");
        else
            change.DeleteValue("Huella");
        StageSessionOptions(change, LoadedKey ? ProfileKey(*LoadedKey) : std::string());
        if (moved && !SameName(*ClickedKey, name))
            change.DeleteKey(ProfileKey(*ClickedKey));
    }
    change.OpenKey(ConectionKey);
    change.WriteString("E-Mail", AnonymousEMail.toStdString());
}

void TConnectForm::LoadProfile(const QString& name) {
    if (!IsProfileName(name) || !Registry->OpenKey(ProfileKey(name), false))
        return;
    TOpenKey open(*Registry);
    LoadedKey = name;
    EmptyProfileFields();
    LoadedHost = ReadText(*Registry, "Host");
    Host->setText(LoadedHost);
    // Before the values that can stop the load: a profile damaged further on keeps its choice,
    // or saving it would quietly turn TLS off.
    Cifrado->setCurrentIndex(ProfileSecurity::ReadCifrado(*Registry));
    CifradoUnread = false;
    Anonimo->setChecked(Registry->ReadBool("Anonimo"));
    std::string password;
    const bool opened = Registry->ReadPassword("Password", password);
    if (Anonimo->isChecked()) {
        SavedPassword = QString::fromStdString(password);
        SavedUserID = ReadText(*Registry, "UserID");
        UserID->setText(QStringLiteral("anonymous"));
        UserID->setEnabled(false);
        Password->setText(AnonymousEMail);
        Password->setEchoMode(QLineEdit::Normal);
    } else {
        UserID->setText(ReadText(*Registry, "UserID"));
        Password->setText(QString::fromStdString(password));
        UserID->setEnabled(true);
        Password->setEchoMode(QLineEdit::Password);
    }
    Port->setText(ReadText(*Registry, "Port"));
    DirLocal->setText(ReadText(*Registry, "DirLocal"));
    DirRemote->setText(ReadText(*Registry, "DirRemote"));
    Proxy->setChecked(Registry->ReadBool("Proxy"));
    ProxyHost->setText(ReadText(*Registry, "ProxyHost"));
    ProxyPort->setText(ReadText(*Registry, "ProxyPort"));
    Pasivo->setChecked(ReadOptionalBool(*Registry, "Pasivo"));
    LoadSessionOptions();
    PasswordUnread = !opened;
    if (PasswordUnread)
        TellOfUnreadablePasswords();
}

void TConnectForm::PasswordEdited() {
    if (!Anonimo->isChecked())
        PasswordUnread = false;
}

// Once per dialog, not once per profile: every password sealed with the lost key is affected.
void TConnectForm::TellOfUnreadablePasswords() {
    if (ToldOfUnreadablePasswords)
        return;
    ToldOfUnreadablePasswords = true;
    const TSealKeyReport key = CheckSealKey();
    QString text =
        QStringLiteral("Las contraseñas guardadas no se pueden leer con la clave \"%1\".")
            .arg(QString::fromStdString(key.KeyFile.string()));
    if (!key.KeptAs.empty())
        text += QStringLiteral(" La clave anterior se guardó como \"%1\".")
                    .arg(QString::fromStdString(key.KeptAs.string()));
    text += QStringLiteral(" Se conservan tal como están hasta que escriba una nueva.");
    ShowNotice(text);
}

void TConnectForm::EnableProfileFields(bool enable) {
    ProfileFieldsEnabled = enable;
    Anonimo->setEnabled(enable);
    ProEdit->setEnabled(enable);
    Host->setEnabled(enable);
    UserID->setEnabled(enable);
    Password->setEnabled(enable);
    UpdateBorrar();
    DirLocal->setEnabled(enable);
    DirRemote->setEnabled(enable);
    Port->setEnabled(enable);
    Proxy->setEnabled(enable);
    Pasivo->setEnabled(enable);
    Cifrado->setEnabled(enable);
    EnableSessionOptions(enable);
    if (!enable) {
        ProxyHost->setEnabled(false);
        ProxyPort->setEnabled(false);
    }
}

// Refuses an empty name and one that another entry already carries; the name on screen then
// goes back to the last one that was accepted.
bool TConnectForm::CommitProfileName() {
    const QString name = ProEdit->text();
    if (name == AcceptedName)
        return true;
    QString refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("El nombre del perfil no puede quedar vacío.");
    else if (NameTakenByOtherEntry(name) || NameTakenInStore(name))
        refusal = QStringLiteral("Ya existe un perfil llamado \"%1\".").arg(name);
    else {
        AcceptedName = name;
        return true;
    }
    RestoreProfileName(AcceptedName);
    ShowNotice(refusal);
    return false;
}

void TConnectForm::RestoreProfileName(const QString& name) {
    RestoringName = true;
    ProEdit->setText(name);
    RestoringName = false;
    if (ScreenEntry)
        ScreenEntry->setText(name);
    LastNameText = name;
}

bool TConnectForm::NameTakenByOtherEntry(const QString& name) const {
    for (int row = 0; row < ProList->count(); ++row) {
        const QListWidgetItem* entry = ProList->item(row);
        if (entry != ScreenEntry && SameName(entry->text(), name))
            return true;
    }
    return false;
}

// A profile can be stored without being listed: the one the dialog opened with keeps its key
// when it is renamed on screen. Its name is taken all the same, or a save would overwrite it.
bool TConnectForm::NameTakenInStore(const QString& name) const {
    if (LoadedKey && SameName(*LoadedKey, name))
        return false; // the on-screen profile's own key
    const QStringList stored = StoredProfileNames();
    return std::any_of(stored.begin(), stored.end(),
                       [&name](const QString& key) { return SameName(key, name); });
}

QStringList TConnectForm::StoredProfileNames() const {
    QStringList names;
    if (!Registry->OpenKey(ProfilesKey, false))
        return names;
    TOpenKey open(*Registry);
    std::vector<std::string> keys;
    Registry->GetKeyNames(keys);
    for (const std::string& key : keys)
        names << QString::fromStdString(key);
    return names;
}

QString TConnectForm::UnusedNewName() const {
    const QStringList stored = StoredProfileNames();
    auto taken = [this, &stored](const QString& candidate) {
        if (SameName(ProEdit->text(), candidate))
            return true;
        for (const QString& key : stored)
            if (SameName(key, candidate))
                return true;
        for (int row = 0; row < ProList->count(); ++row)
            if (SameName(ProList->item(row)->text(), candidate))
                return true;
        return false;
    };
    // Among count + 2 candidates at least one is free.
    for (int n = 1; n <= ProList->count() + 2; ++n) {
        const QString candidate =
            n == 1 ? NewProfileName : QStringLiteral("%1 %2").arg(NewProfileName).arg(n);
        if (!taken(candidate))
            return candidate;
    }
    return NewProfileName;
}

QListWidgetItem* TConnectForm::InsertSorted(const QString& name) {
    int row = 0;
    while (row < ProList->count() && !SortsBefore(name, ProList->item(row)->text()))
        ++row;
    ProList->insertItem(row, name);
    return ProList->item(row);
}

QListWidgetItem* TConnectForm::SelectedEntry() const {
    const QList<QListWidgetItem*> selected = ProList->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TConnectForm::SelectEntry(QListWidgetItem* entry) {
    SelectingFromCode = true;
    ProList->clearSelection();
    ProList->setCurrentItem(entry);
    if (entry)
        entry->setSelected(true);
    SelectingFromCode = false;
    UpdateBorrar();
}

void TConnectForm::ShowProfileOf(QListWidgetItem* entry) {
    ScreenEntry = entry;
    LoadedKey.reset();
    ProEdit->setText(entry->text());
    AcceptedName = entry->text();
    LastNameText = entry->text();
}

void TConnectForm::UpdateBorrar() {
    Borrar->setEnabled(ProfileFieldsEnabled && SelectedEntry() != nullptr);
}

// A load that stops at a value it cannot read must not leave the previous profile's user name
// and password on screen, or they would be saved into this profile and sent to its host.
void TConnectForm::EmptyProfileFields() {
    SavedUserID.clear();
    SavedPassword.clear();
    Anonimo->setChecked(false); // its handler puts back the (now empty) saved texts
    ClearProfileFields();
    PasswordUnread = true; // until it has been read
    Cifrado->setCurrentIndex(-1);
    CifradoUnread = true;
    SessionOptionsUnread = true;
}

void TConnectForm::ClearProfileFields() {
    PasswordUnread = false;
    Host->clear();
    UserID->clear();
    Password->clear();
    DirLocal->clear();
    DirRemote->clear();
    Port->setText(PlainPort);
    Proxy->setChecked(false);
    ProxyHost->clear();
    ProxyPort->clear();
    Pasivo->setChecked(false);
    Cifrado->setCurrentIndex(ProfileSecurity::Plain);
    CifradoUnread = false;
    ClearSessionOptions();
}

void TConnectForm::Guarded(const std::function<void()>& handler) {
    if (!Registry)
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        ReportError(error);
    }
}

// Shown as the application reports any error that leaves a handler.
void TConnectForm::ReportError(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle, QString::fromStdString(error.what()),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ConectarError"));
    box.exec();
}

void TConnectForm::ShowNotice(const QString& text) {
    QMessageBox box(QMessageBox::Information, ApplicationTitle, text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ConectarAviso"));
    box.exec();
}
