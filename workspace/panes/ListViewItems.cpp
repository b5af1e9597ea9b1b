/*
 * Keeps the list's rows and offers them to Qt's views as a table, with the caption in column 0 and
 * the sub-items after it. Items may hold more rows than the views know of: the first Announced
 * rows are visible to them, and later ones wait until Announce reports them in one insert.
 * Announced therefore never exceeds the number of stored rows, and reads through an index stop at
 * it. Removing and reordering announce first, so that both counts agree before row numbers shift.
 */
#include "workspace/panes/ListViewItems.h"

#include "workspace/panes/CompareMarks.h"
#include "workspace/panes/ImageList.h"
#include "workspace/window/NameText.h"

#include <QMimeData>

TListItems::TListItems(const QStringList& headers, const QList<Qt::Alignment>& alignments,
                       QObject* parent)
    : QAbstractTableModel(parent), Headers(headers), Alignments(alignments) {}

// Gives the announced count, not the stored one: Qt requires that the count changes only between
// the begin and end calls of an insert, a removal or a reset.
int TListItems::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Announced;
}

int TListItems::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Headers.size());
}

QVariant TListItems::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Announced)
        return {};
    const TListRow& row = Items[static_cast<size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The caption is the real name (what commands, the sort and the editor use); only
        // what is painted has its controls escaped and its direction isolated.
        if (column == 0)
            return role == Qt::DisplayRole ? IsolatedName(row.Caption) : row.Caption;
        // Column 1 shows sub-item 0, and so on; a row with fewer sub-items shows an empty text.
        return column - 1 < row.SubItems.size() ? row.SubItems[column - 1] : QString();
    case Qt::DecorationRole: {
        // Pictures come from the view's image lists by the item's image index, so a refill
        // that rebuilds the lists never leaves stale pictures.
        const TImageList* images = ShowLarge ? Large : Small;
        if (column != 0 || !images)
            return {};
        return images->Icon(row.ImageIndex);
    }
    case Qt::TextAlignmentRole:
        // Column 0 keeps the view's default alignment; its entry in Alignments is used for the
        // header alone.
        if (column == 0 || column >= Alignments.size())
            return {};
        return QVariant::fromValue(Alignments[column] | Qt::AlignVCenter);
    case ImageIndexRole:
        return column == 0 ? QVariant(row.ImageIndex) : QVariant();
    case Qt::BackgroundRole: {
        const QColor colour = MarkColour(static_cast<TCompareMark>(row.Mark));
        // An invalid colour means no mark to paint, and the empty value leaves the view's own
        // background.
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::ForegroundRole:
        // The light marks stay readable under a dark theme's light text.
        return row.Mark != 0 ? QVariant(QColor(Qt::black)) : QVariant();
    default:
        return {};
    }
}

// The caption editor commits through here. SetCaption emits the dataChanged that Qt expects from a
// successful setData.
bool TListItems::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || index.row() >= Announced ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    SetCaption(index.row(), value.toString());
    return true;
}

QVariant TListItems::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Headers.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return Headers[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Alignments.value(section, Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TListItems::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No cell has the drop flag, and the caption is the one editable cell.
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Sends an edit begun in any column to the caption of the same row.
QModelIndex TListItems::buddy(const QModelIndex& index) const {
    return index.isValid() ? index.siblingAtColumn(0) : index;
}

bool TListItems::removeRows(int row, int count, const QModelIndex& parent) {
    Announce();
    // After Announce this bound is the full number of rows. With 10 rows, row 8 and count 3 are
    // refused, since 11 is above 10.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > Announced)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    Items.erase(Items.begin() + row, Items.begin() + row + count);
    // Lowered before endRemoveRows, because the views ask for rowCount while that call runs.
    Announced -= count;
    endRemoveRows();
    return true;
}

QStringList TListItems::mimeTypes() const {
    return {QString::fromLatin1(PaneMimeType)};
}

// A drag names only the pane it comes from; the drop reads that pane's selection.
QMimeData* TListItems::mimeData(const QModelIndexList& indexes) const {
    // With null the view starts no drag. Otherwise the caller takes ownership of the returned
    // object.
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(PaneMimeType), DragSource.toUtf8());
    return data;
}

// With 5 rows announced and 8 stored, reports rows 5 to 7 as inserted. Without waiting rows it
// emits nothing, so it can be called freely before work that needs indexes.
void TListItems::Announce() {
    const int total = static_cast<int>(Items.size());
    if (total <= Announced)
        return;
    beginInsertRows(QModelIndex(), Announced, total - 1);
    Announced = total;
    endInsertRows();
}

// A reset tells the views once, whatever the number of rows, and drops the selection and the
// current item with them.
void TListItems::Clear() {
    beginResetModel();
    Items.clear();
    Items.shrink_to_fit();
    Announced = 0;
    endResetModel();
}

void TListItems::SetCaption(int row, const QString& caption) {
    if (row < 0 || row >= static_cast<int>(Items.size()))
        return;
    Items[static_cast<size_t>(row)].Caption = caption;
    // A row still waiting has no valid index and needs no signal; the views read its caption once
    // it is announced.
    if (row < Announced)
        emit dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole, Qt::EditRole});
}

// Emits nothing, as data() does not show the bytes under any role.
void TListItems::SetBytes(int row, std::string bytes) {
    if (row >= 0 && row < static_cast<int>(Items.size()))
        Items[static_cast<size_t>(row)].Bytes = std::move(bytes);
}

void TListItems::SetMarks(const std::vector<uint8_t>& marks) {
    bool changed = false;
    for (std::size_t row = 0; row < Items.size(); ++row) {
        // Rows beyond the end of marks lose their mark, so an empty vector clears them all;
        // surplus marks are ignored.
        const uint8_t mark = row < marks.size() ? marks[row] : 0;
        changed = changed || Items[row].Mark != mark;
        Items[row].Mark = mark;
    }
    if (changed && Announced > 0)
        emit dataChanged(index(0, 0), index(Announced - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

// order[i] is the old row that moves to row i, and order must name each stored row exactly once.
// For rows A, B, C the order 2, 0, 1 gives C, A, B.
void TListItems::Reorder(const std::vector<int>& order) {
    Announce();
    // Must be emitted before any row moves, so that the views and the selection can save their
    // places as persistent indexes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TListRow> sorted;
    sorted.reserve(Items.size());
    // The inverse of order: for 2, 0, 1 it holds 1, 2, 0, so old row 0 is found at row 1.
    std::vector<int> newRowOf(Items.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(Items[static_cast<size_t>(order[i])]));
        newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    }
    Items = std::move(sorted);
    // Moves the persistent indexes to the rows' new places, which keeps the selection and the
    // current item on the same items.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Keeps the pointer without taking ownership, so the image list must live as long as it is set
// here. Null shows no pictures.
void TListItems::SetSmallImages(const TImageList* images) {
    Small = images;
    RepaintPictures();
}

void TListItems::SetLargeImages(const TImageList* images) {
    Large = images;
    RepaintPictures();
}

void TListItems::UseLargeImages(bool large) {
    ShowLarge = large;
    RepaintPictures();
}

void TListItems::RepaintPictures() {
    // Without announced rows the last index would be row -1. Pictures are in column 0 alone, so
    // the other columns are left out.
    if (Announced > 0)
        emit dataChanged(index(0, 0), index(Announced - 1, 0), {Qt::DecorationRole});
}
