/*
 * Shows one item model through two views, a column tree and an icon list, stacked so that one is
 * visible at a time. Both views share the model and a single selection model, so a change of style
 * keeps the rows and the selection. Items hold only an image index; the picture is looked up in
 * the current image list whenever a view asks for it. Changes of rows, layout or selection are
 * passed on to Change, and double clicks to DblClick.
 */
#include "workspace/ListView.h"

#include "workspace/ImageList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Pictures come from the view's own image lists by the item's image index, so a refill that
// rebuilds the lists never leaves stale pictures in the items.
class TListItems : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    // Neither image list is owned here, and data() dereferences them at any repaint: each must
    // outlive the model or be replaced through its setter first.
    const TImageList* Small = nullptr;
    const TImageList* Large = nullptr;
    bool UseLarge = false;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DecorationRole && index.column() == 0) {
            const TImageList* images = UseLarge ? Large : Small;
            if (!images)
                return {};
            QVariant picture = QStandardItemModel::data(index, TListView::ImageIndexRole);
            return picture.isValid() ? QVariant(images->Icon(picture.toInt())) : QVariant();
        }
        return QStandardItemModel::data(index, role);
    }

    // Pictures change without any item changing, so the views have to be told to ask again. On an
    // empty model the last index would be row -1, hence the check.
    void Repaint() {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
    }
};

// The cast is unchecked and holds only because the constructor creates Items as a TListItems.
TListItems* ItemsOf(QStandardItemModel* model) {
    return static_cast<TListItems*>(model);
}

} // namespace

TListView::TListView(const QString& name, const QList<TColumn>& columns, QWidget* parent)
    : QWidget(parent), Items(new TListItems(0, static_cast<int>(columns.size()), this)),
      SelectionModel(new QItemSelectionModel(Items, this)), Details(new QTreeView(this)),
      Icons(new QListView(this)), Stack(new QStackedLayout(this)) {
    setObjectName(name);
    for (int c = 0; c < columns.size(); ++c) {
        auto* header = new QStandardItem(columns[c].Caption);
        // AddItem copies this alignment to the cells below, so headers must be in place before
        // rows are added.
        header->setTextAlignment(columns[c].Alignment | Qt::AlignVCenter);
        Items->setHorizontalHeaderItem(c, header);
    }

    SetUpView(Details);
    Details->setRootIsDecorated(false);
    Details->setItemsExpandable(false);
    Details->setUniformRowHeights(true);
    Details->setAllColumnsShowFocus(true);
    Details->header()->setStretchLastSection(false);
    Details->header()->setSectionsMovable(false);
    for (int c = 0; c < columns.size(); ++c)
        Details->setColumnWidth(c, columns[c].Width);

    SetUpView(Icons);
    Icons->setResizeMode(QListView::Adjust);
    Icons->setWrapping(true);

    Stack->setContentsMargins(0, 0, 0, 0);
    Stack->addWidget(Details);
    Stack->addWidget(Icons);
    Stack->setCurrentWidget(Details);

    // dataChanged is left unconnected: SetCaption and Repaint do not reach Change.
    connect(Items, &QAbstractItemModel::rowsInserted, this, &TListView::Change);
    connect(Items, &QAbstractItemModel::rowsRemoved, this, &TListView::Change);
    connect(Items, &QAbstractItemModel::modelReset, this, &TListView::Change);
    connect(Items, &QAbstractItemModel::layoutChanged, this, &TListView::Change);
    connect(SelectionModel, &QItemSelectionModel::selectionChanged, this, &TListView::Change);
}

void TListView::SetUpView(QAbstractItemView* view) {
    view->setModel(Items);
    // Must follow setModel, which gives the view a new selection model of its own; in the other
    // order the shared one would be lost.
    view->setSelectionModel(SelectionModel);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(false);
    view->setMinimumSize(1, 1);
    // The selection stays visible when the list loses the focus.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    view->setPalette(palette);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { ShowPopup(view, pos); });
    connect(view, &QAbstractItemView::doubleClicked, this, &TListView::DblClick);
}

void TListView::ShowPopup(QAbstractItemView* view, const QPoint& pos) {
    // The position arrives in viewport coordinates, which in the tree start below the header, so
    // the viewport and not the view does the mapping. popup() returns at once, without waiting for
    // a choice.
    if (PopupMenu)
        PopupMenu->popup(view->viewport()->mapToGlobal(pos));
}

QAbstractItemView* TListView::ActiveView() const {
    return Style == 3 ? static_cast<QAbstractItemView*>(Details) : Icons;
}

// Styles 0 to 2 are arrangements of the icon list: 0 has 32-pixel pictures, 1 has 16-pixel ones
// filled row by row, 2 the same filled column by column. Style 3 is the tree, and any other value
// is ignored.
void TListView::SetViewStyle(int style) {
    if (style < 0 || style > 3)
        return;
    // Read before Style changes, because ActiveView() depends on Style and would afterwards name
    // the new view.
    const bool hadFocus = ActiveView()->hasFocus();
    Style = style;
    ItemsOf(Items)->UseLarge = style == 0;
    switch (style) {
    case 0:
        Icons->setViewMode(QListView::IconMode);
        Icons->setFlow(QListView::LeftToRight);
        Icons->setIconSize(QSize(32, 32));
        break;
    case 1:
        Icons->setViewMode(QListView::ListMode);
        Icons->setFlow(QListView::LeftToRight);
        Icons->setIconSize(QSize(16, 16));
        break;
    case 2:
        Icons->setViewMode(QListView::ListMode);
        Icons->setFlow(QListView::TopToBottom);
        Icons->setIconSize(QSize(16, 16));
        break;
    default:
        break;
    }
    Icons->setWrapping(true);
    // Icon mode by default lets the user drag items about; static movement keeps them where the
    // layout puts them.
    Icons->setMovement(QListView::Static);
    Stack->setCurrentWidget(ActiveView());
    // The switch between large and small lists alters the picture of each row, though no item was
    // touched.
    ItemsOf(Items)->Repaint();
    if (hadFocus)
        ActiveView()->setFocus();
}

void TListView::SetSmallImages(const TImageList* images) {
    ItemsOf(Items)->Small = images;
    ItemsOf(Items)->Repaint();
}

void TListView::SetLargeImages(const TImageList* images) {
    ItemsOf(Items)->Large = images;
    ItemsOf(Items)->Repaint();
}

// Sub-item c - 1 goes to column c. With four columns and one sub-item, column 1 gets it and
// columns 2 and 3 stay empty; surplus sub-items are dropped. The returned row number holds only
// until rows are removed.
int TListView::AddItem(const QString& caption, int imageIndex, const QStringList& subItems) {
    QList<QStandardItem*> row;
    auto* first = new QStandardItem(caption);
    first->setData(imageIndex, ImageIndexRole);
    first->setEditable(false);
    row.append(first);
    for (int c = 1; c < Items->columnCount(); ++c) {
        auto* cell = new QStandardItem(c - 1 < subItems.size() ? subItems[c - 1] : QString());
        cell->setEditable(false);
        if (QStandardItem* header = Items->horizontalHeaderItem(c))
            cell->setTextAlignment(header->textAlignment());
        row.append(cell);
    }
    Items->appendRow(row);
    return Items->rowCount() - 1;
}

void TListView::Clear() {
    // The model's own clear() would also drop the columns and their headers. Clearing an empty
    // list removes nothing and so does not trigger Change.
    Items->removeRows(0, Items->rowCount());
}

int TListView::Count() const {
    return Items->rowCount();
}

// A row outside the list gives an empty string, as the invalid index has no data.
QString TListView::Caption(int row) const {
    return Items->index(row, 0).data(Qt::DisplayRole).toString();
}

void TListView::SetCaption(int row, const QString& caption) {
    Items->setData(Items->index(row, 0), caption, Qt::DisplayRole);
}

// A row outside the list gives 0, which the delete and transfer commands read as a folder, so pass
// only rows that still exist.
int TListView::ImageIndex(int row) const {
    return Items->index(row, 0).data(ImageIndexRole).toInt();
}

QString TListView::SubItem(int row, int index) const {
    // Sub-items are counted without the caption: index 0 is column 1.
    return Items->index(row, index + 1).data(Qt::DisplayRole).toString();
}

// The rows come in ascending order, whatever the order in which they were selected. They are
// positions, so a refill of the list makes them meaningless.
QList<int> TListView::SelectedRows() const {
    QList<int> rows;
    for (int row = 0; row < Items->rowCount(); ++row)
        if (SelectionModel->isRowSelected(row, QModelIndex()))
            rows.append(row);
    return rows;
}

void TListView::SetSelected(int row, bool selected) {
    // The Rows flag widens the change to all columns, which isRowSelected() in SelectedRows needs.
    // Other rows keep their state, as nothing is cleared first.
    SelectionModel->select(Items->index(row, 0), (selected ? QItemSelectionModel::Select
                                                           : QItemSelectionModel::Deselect) |
                                                     QItemSelectionModel::Rows);
}
