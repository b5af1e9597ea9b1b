// The local pane's commands: drives and path history, opening, new folder, rename, the
// enabling of its commands, and which control runs which.

#include "workspace/window/FTPMain.h"

#include "platform/FileOps.h"
#include "platform/OpenFile.h"
#include "platform/SystemErrors.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/dialogs/NuevaCarpeta.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/NameText.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <cerrno>
#include <unistd.h>

namespace {

// Enter in the path box goes to the path typed. The key reaches the combo box, which holds the
// focus for its line edit and hands keys to it without passing any filter of the line edit; its
// own handling of Enter would only pick an entry of its list, so the key is taken here.
class TPathEnterFilter : public QObject {
public:
    TPathEnterFilter(QObject* parent, std::function<void()> entered)
        : QObject(parent), Entered(std::move(entered)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        Entered();
        return true;
    }

private:
    std::function<void()> Entered;
};

} // namespace

void TFormMain::CBDrivesChange(int index) {
    if (index >= 0 && index < DriveDirs.size())
        ChangeLocalDir(DriveDirs[index]);
}

void TFormMain::ComboBox1Change(int index) {
    if (index >= 0)
        ChangeLocalDir(ComboBox1->itemText(index));
}

// A path typed into the box, relative to the folder shown, "~" for the home folder. A folder
// that is missing or cannot be entered is named in a message and the box shows the pane's folder
// again; the pane stays where it was.
void TFormMain::ComboBox1PathEntered() {
    const QString typed = ComboBox1->currentText();
    QString path = typed.trimmed();
    if (path == QLatin1String("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString refusal;
    if (typed.trimmed().isEmpty()) {
        ComboBox1->setEditText(QDir::currentPath());
        return;
    }
    if (!QFileInfo(path).isDir())
        refusal = QStringLiteral("No existe la carpeta «%1».").arg(typed);
    else if (::chdir(QFile::encodeName(path).constData()) != 0)
        refusal = QString::fromStdString(
                      FileErrorText(TFileOperation::Enter, typed.toStdString(), errno)) +
                  QLatin1Char('.');
    if (!refusal.isEmpty()) {
        ComboBox1->setEditText(QDir::currentPath());
        ShowPlainMessage(this, refusal);
        return;
    }
    ChangeLocalDir(path);
}

void TFormMain::ListView1DblClick() {
    const QList<int> rows = ListView1->SelectedRows();
    if (rows.isEmpty())
        return;
    const QString caption = ListView1->Caption(rows.first());
    if (ListView1->ImageIndex(rows.first()) == 0)
        ChangeLocalDir(caption);
    else if (OpenLocalFile)
        OpenLocalFile(QDir::current().absoluteFilePath(caption));
}

void TFormMain::ListView1Change() {
    const int selected = ListView1->SelCount();
    Upload->setEnabled(SessionAvailable() && selected > 0);
    Transferir2->setEnabled(Upload->isEnabled());
    EliminarL->setEnabled(selected > 0);
    Borrar4->setEnabled(EliminarL->isEnabled());
    Cambiarnombre3->setEnabled(selected == 1);
    // The popup's keys (F5, Del) act without the popup being opened: keep them in step too.
    ViewLMenuPopup();
}

void TFormMain::ViewLMenuPopup() {
    Transferir1->setEnabled(Upload->isEnabled());
    Borrar1->setEnabled(EliminarL->isEnabled());
    Cambiarnombre1->setEnabled(ListView1->SelCount() == 1);
    NuevaCarpeta1->setEnabled(true);
    Actualizar1->setEnabled(true);
}

bool TFormMain::ListView1Edited(int row, const QString& newName) {
    const QString oldName = ListView1->Caption(row);
    if (newName == oldName)
        return true;
    // Never onto an existing name: that would replace the other file.
    if (RenameNoReplace(oldName, newName))
        return true;
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(ApplicationTitle),
                    QStringLiteral("Nombre de archivo no valido"), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("InformationMessage"));
    box.exec();
    return false;
}

void TFormMain::NuevaCarpetaLClick() {
    TNCForm dialog(this);
    if (dialog.exec() == QDialog::Accepted && !dialog.Edit1->text().isEmpty()) {
        QDir().mkdir(dialog.Edit1->text());
        ListLocalDir();
        // The user goes on with the new folder: it is the one selected, in a pane with the focus.
        ListView1->SelectCaption(dialog.Edit1->text());
        ListView1->ActiveView()->setFocus();
    }
}

void TFormMain::Cambiarnombre1Click() {
    const QList<int> rows = ListView1->SelectedRows();
    if (!rows.isEmpty())
        ListView1->EditCaption(rows.first());
}

void TFormMain::ActualizarLClick() {
    ListLocalDir();
}

void TFormMain::SubirLClick() {
    ChangeLocalDir(QStringLiteral(".."));
}

void TFormMain::WireLocalPane() {
    OpenLocalFile = [this](const QString& path) {
        OpenWithDefaultApplication(path, this, [this, path] {
            ShowPlainMessage(this, QStringLiteral("No se ha podido abrir \"%1\". Puede que no haya "
                                                  "ninguna aplicación para este tipo de archivo.")
                                       .arg(IsolatedName(QFileInfo(path).fileName())));
        });
    };
    connect(CBDrives, &QComboBox::activated, this,
            [this](int index) { RunReportingErrors([&] { CBDrivesChange(index); }); });
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { RunReportingErrors([&] { ComboBox1Change(index); }); });
    ComboBox1->installEventFilter(new TPathEnterFilter(
        ComboBox1, [this] { RunReportingErrors([&] { ComboBox1PathEntered(); }); }));
    connect(ListView1, &TListView::DblClick, this, Guarded([this] { ListView1DblClick(); }));
    connect(ListView1, &TListView::Change, this, Guarded([this] { ListView1Change(); }));
    ListView1->SetEditedHandler(
        [this](int row, const QString& newName) { return ListView1Edited(row, newName); });
    connect(ViewLMenu, &QMenu::aboutToShow, this, Guarded([this] { ViewLMenuPopup(); }));

    const auto bind = [this](std::initializer_list<QAction*> actions,
                             void (TFormMain::*handler)()) {
        for (QAction* action : actions)
            connect(action, &QAction::triggered, this,
                    Guarded([this, handler] { (this->*handler)(); }));
    };
    bind({SubirL}, &TFormMain::SubirLClick);
    bind({NuevaCarpetaL, NuevaCarpeta1, Nuevacarpeta3}, &TFormMain::NuevaCarpetaLClick);
    bind({EliminarL, Borrar1, Borrar4}, &TFormMain::EliminarLClick);
    bind({Cambiarnombre1, Cambiarnombre3}, &TFormMain::Cambiarnombre1Click);
    bind({ActualizarL, Actualizar1, Actualizar3}, &TFormMain::ActualizarLClick);
}
