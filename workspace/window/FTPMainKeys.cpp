// The keyboard: Enter and Backspace in the panes, the Tab order, and a key for every toolbar
// command, named in its tool tip.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QTreeView>

namespace {

// The key as the user's keyboard names it. Qt's Spanish texts call Backspace "Borrar", which
// next to the command "Borrar" would name the wrong key.
QString KeyName(const QKeySequence& key) {
    if (key == QKeySequence(Qt::Key_Backspace))
        return QStringLiteral("Retroceso");
    return key.toString(QKeySequence::NativeText);
}

void NameKeyInToolTip(QAction* action, const QKeySequence& key) {
    action->setToolTip(action->toolTip() + QStringLiteral(" (") + KeyName(key) + QLatin1Char(')'));
}

// A key of the command's own, acting in the whole window or, for a pane's command, while the
// focus is in that pane.
void GiveKey(QAction* action, const QKeySequence& key, QWidget* pane = nullptr) {
    action->setShortcut(key);
    if (pane) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        pane->addAction(action);
    }
    NameKeyInToolTip(action, key);
}

} // namespace

void TFormMain::WireKeys() {
    connect(ListView1, &TListView::EnterPressed, this, Guarded([this] { ListView1DblClick(); }));
    connect(ListView2, &TListView::EnterPressed, this, Guarded([this] { ListView2Enter(); }));

    GiveKey(Conectar, QKeySequence(Qt::CTRL | Qt::Key_O));
    GiveKey(Desconectar, QKeySequence(Qt::CTRL | Qt::Key_D));
    GiveKey(ToolButton5, QKeySequence(Qt::CTRL | Qt::Key_1));
    GiveKey(ToolButton6, QKeySequence(Qt::CTRL | Qt::Key_2));
    GiveKey(ToolButton1, QKeySequence(Qt::CTRL | Qt::Key_3));
    GiveKey(Abortar, QKeySequence(Qt::Key_Escape));
    GiveKey(Ayuda, QKeySequence(Qt::Key_F1));
    GiveKey(CompararCarpetas, QKeySequence(Qt::CTRL | Qt::Key_K));
    GiveKey(Sincronizar, QKeySequence(Qt::CTRL | Qt::Key_S));

    GiveKey(SubirL, QKeySequence(Qt::Key_Backspace), Panel1);
    GiveKey(VistaL, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), Panel1);
    GiveKey(SubirR, QKeySequence(Qt::Key_Backspace), Panel2);
    GiveKey(VistaR, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), Panel2);
    GiveKey(IraR, QKeySequence(Qt::CTRL | Qt::Key_G));
    // These act through the entries of the list's popup menu, whose keys work while the list
    // has the focus.
    const std::pair<QAction*, QAction*> sameCommand[] = {
        {Upload, Transferir1},          {EliminarL, Borrar1},      {NuevaCarpetaL, NuevaCarpeta1},
        {ActualizarL, Actualizar1},     {Download, Bajar1},        {EliminarR, Borrar2},
        {NuevaCarpetaR, NuevaCarpeta2}, {ActualizarR, Actualizar2}};
    for (const auto& [command, entry] : sameCommand)
        NameKeyInToolTip(command, entry->shortcut());

    // Tab goes from the local pane to the remote one and then to the log; the drive list comes
    // right before the local path.
    setTabOrder(CBDrives, ComboBox1);
    setTabOrder(ComboBox1, ListView1->DetailsView());
    setTabOrder(ListView1->DetailsView(), ListView1->IconsView());
    setTabOrder(ListView1->IconsView(), ComboBox2);
    setTabOrder(ComboBox2, ListView2->DetailsView());
    setTabOrder(ListView2->DetailsView(), ListView2->IconsView());
    setTabOrder(ListView2->IconsView(), RichEdit1);
    RichEdit1->setTabChangesFocus(true);
}

// A folder opens; a file is downloaded, with the rest of the selection.
void TFormMain::ListView2Enter() {
    const QList<int> rows = ListView2->SelectedRows();
    if (rows.isEmpty())
        return;
    if (ListView2->ImageIndex(rows.first()) == 0)
        ListView2DblClick();
    else if (Download->isEnabled())
        Download->trigger();
}
