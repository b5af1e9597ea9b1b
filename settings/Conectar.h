#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TSettingsStore;
class TSettingsTransaction;

// The connect dialog: picks, creates, edits, renames and deletes the connection profiles kept
// under "Profiles" and hands the chosen parameters to the connect command. Every way of
// leaving the profile on screen (another entry, "Nuevo", closing) writes it back, so
// "Cancelar" keeps edits just as "Conectar" does.
//
// The controls are public so the connect command can read them after ShowModal() returns.
class TConnectForm : public QDialog {
    Q_OBJECT

public:
    enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    // Reads the profile list, the last profile and the e-mail address at once.
    explicit TConnectForm(QWidget* parent = nullptr);
    ~TConnectForm() override;

    // mrOk when closed with "Conectar", mrCancel for any other way of closing.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return Result; }

    QLineEdit* ProEdit = nullptr;
    QListWidget* ProList = nullptr;
    QPushButton* Nuevo = nullptr;
    QPushButton* Borrar = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr; // "General"
    QWidget* TabSheet2 = nullptr; // "Inicio"
    QWidget* TabSheet3 = nullptr; // "Avanzado"
    QLineEdit* Host = nullptr;
    QLineEdit* UserID = nullptr;
    QLineEdit* Password = nullptr;
    QCheckBox* Anonimo = nullptr;
    QLineEdit* DirLocal = nullptr;
    QLineEdit* DirRemote = nullptr;
    QLineEdit* Port = nullptr;
    QCheckBox* Proxy = nullptr;
    QLineEdit* ProxyHost = nullptr;
    QLineEdit* ProxyPort = nullptr;
    QCheckBox* Pasivo = nullptr; // "Modo pasivo"
    // "Sin cifrar", "TLS explícito", "TLS implícito": the index is the stored "Cifrado"; no
    // choice (-1) when the stored value is one this program does not know.
    QComboBox* Cifrado = nullptr;
    // "Juego de caracteres": the names of ProfileOptions::CharsetNames. A stored name this
    // program does not know shows as "auto" and stays stored until the user chooses.
    QComboBox* Charset = nullptr;
    QCheckBox* Fechas = nullptr;    // "Conservar fechas"
    QSpinBox* Mantener = nullptr;   // seconds between keep-alive commands; 0 never
    QSpinBox* Conexiones = nullptr; // sessions a transfer command may use at once

    // The profile's "Charset" as the connection is to use it: the stored name while the user
    // has not chosen (known or not), the chosen name after.
    QString CharsetName() const;

    QPushButton* Ok = nullptr;
    QPushButton* Button1 = nullptr;

    // Every way of closing (buttons, Esc, the close box) ends here.
    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateProfileColumn();
    QTabWidget* CreatePages();
    void ConnectHandlers();
    void DisconnectHandlers();

    void FormCreate();
    void ProListClick();
    void ProEditChange();
    void NuevoClick();
    void BorrarClick();
    void AnonimoClick();
    void PasswordChange();
    void PasswordEdited();
    void TellOfUnreadablePasswords();
    void ProxyClick();
    void CifradoClick();
    // The "Avanzado" values of ConectarAvanzado.cpp.
    void LoadSessionOptions();
    void StageSessionOptions(TSettingsTransaction& change, const std::string& loadedKey);
    void ClearSessionOptions();
    void EnableSessionOptions(bool enable);
    void OkClick();
    void Button1Click();
    void CloseProfile(bool connecting);

    void SaveProfile(const QString& name);
    void StageProfile(TSettingsTransaction& change, const QString& name);
    void LoadProfile(const QString& name);
    void EnableProfileFields(bool enable);

    // A rename takes effect when the profile is next written; these keep the list free of
    // two entries that would share one key, and of names that address no profile key.
    bool CommitProfileName();
    void RestoreProfileName(const QString& name);
    bool NameTakenByOtherEntry(const QString& name) const;
    bool NameTakenInStore(const QString& name) const;
    QStringList StoredProfileNames() const;
    QString UnusedNewName() const;
    QListWidgetItem* InsertSorted(const QString& name);

    QListWidgetItem* SelectedEntry() const;
    void SelectEntry(QListWidgetItem* entry);
    void ShowProfileOf(QListWidgetItem* entry);
    void UpdateBorrar();
    void ClearProfileFields();
    void EmptyProfileFields();

    // Runs one handler; an error that leaves it is reported like any unhandled error and the
    // handler stops there.
    void Guarded(const std::function<void()>& handler);
    void ReportError(const std::exception& error);
    void ShowNotice(const QString& text);

    std::unique_ptr<TSettingsStore> Registry;
    QString SavedUserID;
    QString SavedPassword;
    QString AnonymousEMail;

    // The key the on-screen profile was loaded from by a click. It stays in the store until
    // the change that writes the profile under its new name removes it, so nothing is lost if
    // we never get that far.
    std::optional<QString> ClickedKey;
    // The key the on-screen profile was loaded from, by a click or when the dialog opened.
    std::optional<QString> LoadedKey;
    // Its host as stored: a certificate trusted for that server is not trusted for another.
    QString LoadedHost;
    // The entry that carries the profile on screen, and the name it may fall back to.
    QListWidgetItem* ScreenEntry = nullptr;
    QString AcceptedName;
    QString LastNameText;
    bool RestoringName = false;

    // The on-screen password is not the stored one: that could not be unsealed, or loading
    // stopped before it. Cleared when the user types a password.
    bool PasswordUnread = false;
    bool ToldOfUnreadablePasswords = false;
    // The stored "Cifrado" is not on screen (the combo shows no choice): it holds a value
    // this program does not know. Cleared when the user chooses.
    bool CifradoUnread = false;
    // The stored "Charset" is not one the combo offers; cleared when the user chooses.
    bool CharsetUnread = false;
    QString StoredCharset;
    // The load stopped before the values above were read: they stay as stored.
    bool SessionOptionsUnread = false;

    bool ProfileFieldsEnabled = true;
    bool SelectingFromCode = false;
    int ListClicks = 0;
    int ListClicksAtPress = 0;
    bool Closed = false;
    TModalResult Result = mrNone;
};
