/*
 * Shows one list of file items through two Qt views, a tree view with columns for style 3 and an
 * icon view for styles 0 to 2, both on the same item model and selection model. Calls about an
 * item take its row number and go through to the model. Added rows are stored first and announced
 * to the views later, so code here that needs a model index for a row announces the waiting rows
 * beforehand. Signals of the model and the selection end in NoteChange, which passes them on as
 * Change unless an update is open. BeginUpdate and EndUpdate must be paired and may be nested.
 */
#include "workspace/panes/ListView.h"

#include "workspace/panes/ListViewItems.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QTreeView>

#include <algorithm>

// The role number is declared in both classes. A caller asks with the list's constant and the
// model's data() answers to its own, so the two must stay equal.
static_assert(TListView::ImageIndexRole == TListItems::ImageIndexRole);

namespace {

QStringList CaptionsOf(const QList<TListView::TColumn>& columns) {
    QStringList captions;
    for (const TListView::TColumn& column : columns)
        captions.append(column.Caption);
    return captions;
}

QList<Qt::Alignment> AlignmentsOf(const QList<TListView::TColumn>& columns) {
    QList<Qt::Alignment> alignments;
    for (const TListView::TColumn& column : columns)
        alignments.append(column.Alignment);
    return alignments;
}

} // namespace

// The selection model takes the item model in its constructor, so Items must stay declared before
// SelectionModel in the class: members are initialised in declaration order. This widget is the
// parent of all five objects and deletes them.
TListView::TListView(const QString& name, const QList<TColumn>& columns, QWidget* parent)
    : QWidget(parent), Items(new TListItems(CaptionsOf(columns), AlignmentsOf(columns), this)),
      SelectionModel(new QItemSelectionModel(Items, this)), Details(new QTreeView(this)),
      Icons(new QListView(this)), Stack(new QStackedLayout(this)) {
    setObjectName(name);
    SetUpDetails(columns);

    SetUpView(Icons);
    // Adjust places the items again when the view is resized, so the wrapping follows the new
    // size.
    Icons->setResizeMode(QListView::Adjust);
    // Laid out in batches between events, so switching a large folder to an icon style
    // returns at once instead of placing every item first.
    Icons->setLayoutMode(QListView::Batched);
    Icons->setBatchSize(1000);
    Icons->setWrapping(true);
    Icons->setMovement(QListView::Static);
    AllowDrag(Icons);

    Stack->setContentsMargins(0, 0, 0, 0);
    Stack->addWidget(Details);
    Stack->addWidget(Icons);
    Stack->setCurrentWidget(Details);

    // Connected after both views have taken the model, so the views handle a model signal before
    // NoteChange runs. dataChanged is not connected here: a new caption, mark or picture does not
    // reach NoteChange.
    connect(Items, &QAbstractItemModel::rowsInserted, this, &TListView::NoteChange);
    connect(Items, &QAbstractItemModel::rowsRemoved, this, &TListView::NoteChange);
    connect(Items, &QAbstractItemModel::modelReset, this, &TListView::NoteChange);
    connect(Items, &QAbstractItemModel::layoutChanged, this, &TListView::NoteChange);
    connect(SelectionModel, &QItemSelectionModel::selectionChanged, this, &TListView::NoteChange);
}

void TListView::SetUpDetails(const QList<TColumn>& columns) {
    // Must come first: it sets the model, and the header has no sections to size or stretch before
    // that.
    SetUpView(Details);
    Details->setRootIsDecorated(false);
    Details->setItemsExpandable(false);
    Details->setUniformRowHeights(true);
    Details->setAllColumnsShowFocus(true);
    QHeaderView* header = Details->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // The width of column 0 is overridden by the stretch mode set below; the widths of the other
    // columns stay.
    for (int c = 0; c < columns.size(); ++c)
        Details->setColumnWidth(c, columns[c].Width);
    // The columns fill the list's width: the name takes what the others leave.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    connect(header, &QHeaderView::sectionClicked, this, &TListView::ColumnClick);
    AllowDrag(Details);
}

void TListView::SetUpView(QAbstractItemView* view) {
    view->setModel(Items);
    // Must follow setModel, which gives the view a selection model of its own. Sharing this one
    // keeps the selection when the style changes.
    view->setSelectionModel(SelectionModel);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(false);
    view->setMinimumSize(1, 1);
    SetUpEditing(view);
    SetUpKeys(view);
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

// A drag starts by itself from a selected item; drops are not taken here. The icon view's
// mode and movement settings reset these, so they are applied again after every change.
void TListView::AllowDrag(QAbstractItemView* view) {
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setDefaultDropAction(Qt::CopyAction);
}

void TListView::ShowPopup(QAbstractItemView* view, const QPoint& pos) {
    // The position comes in the coordinates of the viewport, not of the view, whose header and
    // frame would shift the menu.
    if (PopupMenu)
        PopupMenu->popup(view->viewport()->mapToGlobal(pos));
}

void TListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit Resized();
}

QAbstractItemModel* TListView::Model() const {
    return Items;
}

QAbstractItemView* TListView::ActiveView() const {
    // Relies on Style alone, so it names the new view as soon as SetViewStyle has stored the
    // style.
    return Style == 3 ? static_cast<QAbstractItemView*>(Details) : Icons;
}

void TListView::SetViewStyle(int style) {
    if (style < 0 || style > 3)
        return;
    // Asked before Style changes, because afterwards ActiveView may be the other view. The focus
    // is handed on at the end, once the new view is the visible one.
    const bool hadFocus = ActiveView()->hasFocus();
    Style = style;
    switch (style) {
    case 0:
        Icons->setViewMode(QListView::IconMode);
        Icons->setFlow(QListView::LeftToRight);
        Icons->setIconSize(QSize(32, 32));
        break;
    case 1:
        // Styles 1 and 2 differ in their flow: 1 fills a row from left to right before the next
        // row, 2 fills a column downwards before the next column.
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
    Icons->setMovement(QListView::Static);
    AllowDrag(Icons);
    Items->UseLargeImages(style == 0);
    Stack->setCurrentWidget(ActiveView());
    if (hadFocus)
        ActiveView()->setFocus();
}

void TListView::SetSmallImages(const TImageList* images) {
    Items->SetSmallImages(images);
}

void TListView::SetLargeImages(const TImageList* images) {
    Items->SetLargeImages(images);
}

void TListView::SetDragSource(const QString& source) {
    Items->SetDragSource(source);
}

void TListView::BeginUpdate() {
    ++UpdateDepth;
}

void TListView::EndUpdate() {
    if (UpdateDepth == 0)
        return;
    // Announced while the depth is still above 0, so the insert signal is silenced in NoteChange
    // and the outermost call emits a single Change. At depth 2 the rows are announced but Change
    // waits for the second EndUpdate.
    Items->Announce();
    if (--UpdateDepth == 0)
        emit Change();
}

void TListView::NoteChange() {
    if (UpdateDepth == 0)
        emit Change();
}

// Returns the number of the new row. It is valid even before the row is announced, since Count
// includes stored rows the views do not know yet.
int TListView::AddItem(const QString& caption, int imageIndex, const QStringList& subItems,
                       std::string bytes) {
    TListRow item{caption, imageIndex, {}, std::move(bytes)};
    // Fits the sub-items to the columns after the caption: missing ones become empty and surplus
    // ones are dropped. With three columns, one sub-item "12" becomes "12" and an empty text.
    for (int c = 1; c < Items->columnCount(); ++c)
        item.SubItems.append(c - 1 < subItems.size() ? subItems[c - 1] : QString());
    Items->AppendQuietly(std::move(item));
    // Inside an update the row waits for the next Announce, at the latest the one in EndUpdate, so
    // a long fill need not signal for each row.
    if (UpdateDepth == 0)
        Items->Announce();
    return Count() - 1;
}

// A row outside the list is refused by removeRows and nothing happens.
void TListView::DeleteItem(int row) {
    Items->Announce();
    Items->removeRows(row, 1);
}

void TListView::Clear() {
    Items->Clear();
}

int TListView::Count() const {
    return static_cast<int>(Items->Rows().size());
}

QString TListView::Caption(int row) const {
    return row >= 0 && row < Count() ? Items->Rows()[static_cast<size_t>(row)].Caption : QString();
}

void TListView::SetCaption(int row, const QString& caption) {
    Items->SetCaption(row, caption);
}

// Returns a reference, valid until the rows are next changed. The static empty string gives a
// missing row something that outlives the call.
const std::string& TListView::NameBytes(int row) const {
    static const std::string none;
    return row >= 0 && row < Count() ? Items->Rows()[static_cast<size_t>(row)].Bytes : none;
}

void TListView::SetNameBytes(int row, std::string bytes) {
    Items->SetBytes(row, std::move(bytes));
}

// The 0 returned for a missing row is also a folder's index, so a caller that must tell them apart
// checks the row first.
int TListView::ImageIndex(int row) const {
    return row >= 0 && row < Count() ? Items->Rows()[static_cast<size_t>(row)].ImageIndex : 0;
}

// Index 0 is the text of the second column, as the caption is not a sub-item.
QString TListView::SubItem(int row, int index) const {
    if (row < 0 || row >= Count())
        return {};
    const auto& subItems = Items->Rows()[static_cast<size_t>(row)].SubItems;
    return index >= 0 && index < subItems.size() ? subItems[index] : QString();
}

void TListView::SetMarks(const std::vector<uint8_t>& marks) {
    Items->SetMarks(marks);
}

uint8_t TListView::Mark(int row) const {
    return row >= 0 && row < Count() ? Items->Rows()[static_cast<size_t>(row)].Mark : 0;
}

// Does no range check, unlike the other readers. The reference must not be kept across adding,
// deleting or sorting rows.
const TListRow& TListView::Row(int row) const {
    return Items->Rows()[static_cast<size_t>(row)];
}

// From the selection's ranges, not a test of every row: a list of 100,000 items with a few
// selected is answered at once.
QList<int> TListView::SelectedRows() const {
    QList<int> rows;
    const QItemSelection selection = SelectionModel->selection();
    // Rows are selected whole, so a range that starts at column 0 stands for its rows; others are
    // skipped.
    for (const QItemSelectionRange& range : selection)
        if (range.left() == 0)
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.append(row);
    // Ranges come in the order they were selected, for example 7 to 8 and then 2, which gives 7,
    // 8, 2 and after sorting 2, 7, 8. A single range is already in order and free of duplicates.
    if (selection.size() > 1) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return rows;
}

void TListView::SetSelected(int row, bool selected) {
    // A row not yet announced has no valid index, and selecting it would do nothing.
    Items->Announce();
    SelectionModel->select(Items->index(row, 0), (selected ? QItemSelectionModel::Select
                                                           : QItemSelectionModel::Deselect) |
                                                     QItemSelectionModel::Rows);
}
