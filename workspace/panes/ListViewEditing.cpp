// In-place editing of captions: the pane may refuse to open the editor on a row, and may
// refuse a new caption, in which case the old one stays.

#include "workspace/panes/ListView.h"

#include "workspace/panes/ListViewItems.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace {

class TCaptionDelegate : public QStyledItemDelegate {
public:
    TCaptionDelegate(const TListView* list, QObject* parent)
        : QStyledItemDelegate(parent), List(list) {}

    // No editor is the view's sign that editing does not start.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != 0 || !List->MayEdit(index.row()))
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // The handler may show a message box; the view does not commit this editor again
    // meanwhile. It may also refill the list, after which the edited row is gone.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !index.isValid())
            return;
        const QString caption = line->text();
        if (caption == index.data(Qt::EditRole).toString())
            return;
        const QPersistentModelIndex row(index);
        if (!List->AcceptCaption(index.row(), caption))
            return;
        if (row.isValid())
            model->setData(row, caption, Qt::EditRole);
    }

private:
    const TListView* List;
};

} // namespace

void TListView::SetUpEditing(QAbstractItemView* view) {
    view->setItemDelegate(new TCaptionDelegate(this, view));
}

bool TListView::EditCaption(int row) {
    if (row < 0 || row >= Count())
        return false;
    Items->Announce();
    QAbstractItemView* view = ActiveView();
    const QModelIndex caption = Model()->index(row, 0);
    SelectionModel->setCurrentIndex(caption, QItemSelectionModel::NoUpdate);
    view->scrollTo(caption);
    view->setFocus();
    view->edit(caption);
    return view->indexWidget(caption) != nullptr;
}
