#pragma once

// TExtForm: the list of text extensions, kept as the value names of "Config\Exts". The
// automatic transfer mode sends files with these extensions as ASCII, and the remote pane shows
// them with the text icon.

#include <QDialog>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TSettingsStore;
class TSettingsTransaction;

class TExtForm : public QDialog {
    Q_OBJECT
public:
    enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    // Reads the list at once (FormCreate). `stageAlso` adds changes of the caller to the one
    // change "Aceptar" stores.
    explicit TExtForm(QWidget* parent = nullptr,
                      std::function<void(TSettingsTransaction&)> stageAlso = {});
    ~TExtForm() override; // FormDestroy

    // mrOk after "Aceptar", mrCancel after "Cancelar", Esc or the close box.
    TModalResult ShowModal();

    QLineEdit* ExtEdit = nullptr;
    QListWidget* ExtList = nullptr;
    QPushButton* Nueva = nullptr;
    QPushButton* Borrar = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Ok = nullptr;

private:
    void CreateControls();
    void FormCreate();
    void ExtListClick();
    void NuevaClick();
    void ExtEditChange();
    void BorrarClick();
    void OkClick();
    // Adds an entry where the sorted list puts it; later edits leave it in place.
    QListWidgetItem* AddSorted(const QString& text);
    void Guarded(const std::function<void()>& handler);

    std::unique_ptr<TSettingsStore> Registry;
    std::function<void(TSettingsTransaction&)> StageAlso;
};
