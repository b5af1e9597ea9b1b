// The remote pane's commands: going up, into folders, to a typed or a remembered path, new
// folders, renaming in place, the enabling of its commands, and which control runs which.
// The engine has no guard against a second command started inside the wait of a first, so
// every command that would start one does nothing while one runs.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/dialogs/NuevaCarpeta.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/NameText.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <string>

void TFormMain::SubirRClick() {
    if (EngineCallRunning() || !EnsureSession())
        return;
    // A failed change of folder skips the refresh: the pane still shows where the server is.
    RunEngineCall([this] {
        NMFTP1.ChangeRemoteDir("..");
        ListRemoteDir();
    });
}

void TFormMain::ListView2DblClick() {
    if (EngineCallRunning())
        return;
    const QList<int> rows = ListView2->SelectedRows();
    if (rows.isEmpty() || ListView2->ImageIndex(rows.first()) != 0)
        return;
    const std::string folder = RemoteNameBytes(rows.first());
    if (!EnsureSession())
        return;
    RunEngineCall([&] {
        NMFTP1.ChangeRemoteDir(folder);
        ListRemoteDir();
    });
}

void TFormMain::ComboBox2Change(int index) {
    if (EngineCallRunning() || index < 0 || !SessionAvailable())
        return;
    const std::string path = ComboBox2->itemData(index).toByteArray().toStdString();
    if (!EnsureSession())
        return;
    RunEngineCall([&] {
        NMFTP1.SendCommand("CWD " + path);
        ListRemoteDir();
    });
}

void TFormMain::IraRClick() {
    if (EngineCallRunning())
        return;
    TNCForm dialog(this);
    dialog.setWindowTitle(QStringLiteral("Ir a .."));
    dialog.Label1->setText(QStringLiteral("Ruta"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Sent as typed, also when empty: the server says what it makes of it.
    const std::string path = TypedNameBytes(dialog.Edit1->text());
    if (!EnsureSession())
        return;
    if (RunEngineCall([&] { NMFTP1.SendCommand("CWD " + path); }) && LastCommandOk)
        ListRemoteDir();
}

void TFormMain::NuevaCarpetaRClick() {
    if (EngineCallRunning())
        return;
    TNCForm dialog(this);
    if (dialog.exec() != QDialog::Accepted || dialog.Edit1->text().isEmpty())
        return;
    const std::string folder = TypedNameBytes(dialog.Edit1->text());
    if (!EnsureSession())
        return;
    RunEngineCall([&] {
        NMFTP1.MakeRemoteDir(folder);
        ListRemoteDir();
    });
    // The user goes on with the new folder: it is the one selected, in a pane with the focus.
    ListView2->SelectCaption(ShownName(folder));
    ListView2->ActiveView()->setFocus();
}

void TFormMain::ActualizarRClick() {
    if (EngineCallRunning() || !EnsureSession())
        return;
    ListRemoteDir();
}

bool TFormMain::ListView2Editing(int row) {
    // Folders keep their names; the image index is the only record of an item's kind.
    return ListView2->ImageIndex(row) > 0 && !EngineCallRunning();
}

namespace {

// Most servers replace a file the new name already has, without a word.
bool ReplaceListedFile(QWidget* parent, const QString& name) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(ApplicationTitle),
                    QStringLiteral("Ya existe un archivo llamado \"%1\" en el servidor. "
                                   "¿Desea reemplazarlo?")
                        .arg(IsolatedName(name)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ReplaceQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sí"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

bool TFormMain::ListView2Edited(int row, const QString& newName) {
    if (EngineCallRunning())
        return false;
    const std::string oldName = RemoteNameBytes(row);
    bool listed = false;
    for (int other = 0; other < ListView2->Count(); ++other)
        listed = listed || (other != row && ListView2->Caption(other) == newName);
    if (listed && !ReplaceListedFile(this, newName))
        return false;
    std::string newBytes;
    try {
        newBytes = TypedNameBytes(newName, oldName);
    } catch (const ECharsetError& error) {
        ShowWarningMessage(this, QString::fromStdString(error.what()));
        return false;
    }
    if (!EnsureSession() || row >= ListView2->Count())
        return false;
    // A rename refused before the server answered leaves LastCommandOk from an earlier command.
    if (!RunEngineCall([&] { NMFTP1.RenameRemote(oldName, newBytes); }) || !LastCommandOk)
        return false;
    ListView2->SetNameBytes(row, newBytes);
    // The replaced file's row would stay beside the renamed one; refilled once the editor has
    // closed.
    if (listed)
        QTimer::singleShot(0, this, Guarded([this] { ActualizarRClick(); }));
    return true;
}

void TFormMain::Cambiarnombre2Click() {
    const QList<int> rows = ListView2->SelectedRows();
    if (!rows.isEmpty())
        ListView2->EditCaption(rows.first());
}

void TFormMain::ListView2Change() {
    const int selected = ListView2->SelCount();
    Download->setEnabled(SessionAvailable() && selected > 0);
    Bajar2->setEnabled(Download->isEnabled());
    EliminarR->setEnabled(selected > 0);
    Borrar5->setEnabled(EliminarR->isEnabled());
    ViewRMenuPopup(); // "Cambiar nombre" follows the selection too
}

void TFormMain::ViewRMenuPopup() {
    Bajar1->setEnabled(Download->isEnabled());
    Borrar2->setEnabled(EliminarR->isEnabled());
    Actualizar2->setEnabled(ActualizarR->isEnabled());
    NuevaCarpeta2->setEnabled(NuevaCarpetaR->isEnabled());
    const QList<int> rows = ListView2->SelectedRows();
    Cambiarnombre2->setEnabled(rows.size() == 1 && ListView2->ImageIndex(rows.first()) > 0);
}

void TFormMain::WireRemotePane() {
    connect(ListView2, &TListView::DblClick, this, Guarded([this] { ListView2DblClick(); }));
    connect(ListView2, &TListView::Change, this, Guarded([this] { ListView2Change(); }));
    connect(ComboBox2, &QComboBox::activated, this,
            [this](int index) { RunReportingErrors([&] { ComboBox2Change(index); }); });
    ListView2->SetEditingHandler([this](int row) { return ListView2Editing(row); });
    ListView2->SetEditedHandler(
        [this](int row, const QString& newName) { return ListView2Edited(row, newName); });
    connect(ViewRMenu, &QMenu::aboutToShow, this, Guarded([this] { ViewRMenuPopup(); }));
    // The popup's keys act without the popup being opened: its entries follow the commands
    // they copy whenever those change (connection looks, busy state, selection).
    for (QAction* command : {Download, EliminarR, ActualizarR, NuevaCarpetaR})
        connect(command, &QAction::changed, this, Guarded([this] { ViewRMenuPopup(); }));

    const auto bind = [this](std::initializer_list<QAction*> actions,
                             void (TFormMain::*handler)()) {
        for (QAction* action : actions)
            connect(action, &QAction::triggered, this,
                    Guarded([this, handler] { (this->*handler)(); }));
    };
    bind({SubirR}, &TFormMain::SubirRClick);
    bind({IraR}, &TFormMain::IraRClick);
    bind({NuevaCarpetaR, Nuevacarpeta4, NuevaCarpeta2}, &TFormMain::NuevaCarpetaRClick);
    bind({EliminarR, Borrar5, Borrar2}, &TFormMain::EliminarRClick);
    bind({ActualizarR, Actualizar4, Actualizar2}, &TFormMain::ActualizarRClick);
    bind({Cambiarnombre2, Cambiarnombre4}, &TFormMain::Cambiarnombre2Click);
}
