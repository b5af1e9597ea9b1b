// The keys of a file list: moving with Home, End, Page Up/Down and the arrows selects the item
// moved to, so the commands that act on the selection (F5, F8, Del) act on it; Enter asks the
// pane to open the item; F2 renames it. And the tool tip of a text the list shows cut.

#include "workspace/panes/ListView.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QToolTip>
#include <QTreeView>

namespace {

bool IsMoveKey(int key) {
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

// Shift extends the selection and Ctrl moves the focus alone, as the views do themselves.
bool HasCommandModifiers(const QKeyEvent* key) {
    return (key->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

} // namespace

void TListView::SelectOnly(const QModelIndex& index) {
    if (index.isValid())
        SelectionModel->select(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListView::SetUpKeys(QAbstractItemView* view) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

int TListView::CurrentRow() const {
    const QModelIndex current = SelectionModel->currentIndex();
    return current.isValid() ? current.row() : -1;
}

bool TListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Details || watched == Icons))
        return ViewKeyPress(static_cast<QAbstractItemView*>(watched),
                            static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::ToolTip) {
        for (QAbstractItemView* view :
             {static_cast<QAbstractItemView*>(Details), static_cast<QAbstractItemView*>(Icons)})
            if (watched == view->viewport())
                return ShowCutText(view, static_cast<QHelpEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

// A text the view shows whole needs no tool tip; a cut one gets its full text.
bool TListView::ShowCutText(QAbstractItemView* view, QHelpEvent* help) {
    const QModelIndex index = view->indexAt(help->pos());
    const QRect place = view->visualRect(index);
    if (!index.isValid() || view->sizeHintForIndex(index).width() <= place.width()) {
        QToolTip::hideText();
        help->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                       place);
    return true;
}

// True when the key was dealt with here.
bool TListView::ViewKeyPress(QAbstractItemView* view, QKeyEvent* key) {
    // An open caption editor takes its keys itself.
    if (view->indexWidget(SelectionModel->currentIndex()) || HasCommandModifiers(key))
        return false;
    // F2 renames the one selected item, as the panes' "Cambiar nombre" does; with several
    // selected it would be a guess which one.
    if (key->key() == Qt::Key_F2) {
        const QList<int> rows = SelectedRows();
        if (rows.size() == 1)
            EditCaption(rows.first());
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const int row = CurrentRow();
        if (row < 0)
            return false;
        if (!SelectionModel->isRowSelected(row))
            SelectOnly(SelectionModel->currentIndex());
        emit EnterPressed();
        return true;
    }
    if (!IsMoveKey(key->key()))
        return false;
    // The view moves the focus first. It selects only when the focus changes, and the focus
    // rests on the first item before any key was pressed: Home there selected nothing.
    static_cast<QObject*>(view)->event(key);
    SelectOnly(SelectionModel->currentIndex());
    return true;
}
