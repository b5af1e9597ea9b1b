#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVarLengthArray>

#include <cstdint>

#include <string>
#include <vector>

class TImageList;

// One item of a file list: caption, image index (the only record of the item's kind) and the
// texts of the other columns. The sub-items are kept inside the row: a sort by size or date
// reads them for every comparison, and one memory access fewer per item halves its time.
struct TListRow {
    QString Caption;
    int ImageIndex = 0;
    QVarLengthArray<QString, 2> SubItems;
    // The name as the server sent it, for a remote row; what commands on the row send.
    std::string Bytes;
    // The colour of "Comparar carpetas" behind the row (a TCompareMark); 0: none.
    uint8_t Mark = 0;
};

// The items of a TListView as a flat table. Rows appended during a fill are announced to the
// views in one insertion (Announce), so a refill costs one notification, not one per row.
class TListItems : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    static constexpr const char* PaneMimeType = "application/x-vesk-ftp-pane";

    TListItems(const QStringList& headers, const QList<Qt::Alignment>& alignments, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Editing any column of a row edits its caption.
    QModelIndex buddy(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // Every row, announced or not.
    const std::vector<TListRow>& Rows() const { return Items; }
    // Appends without telling the views; Announce tells them of every such row at once.
    void AppendQuietly(TListRow row) { Items.push_back(std::move(row)); }
    void Announce();
    void Clear();
    void SetCaption(int row, const QString& caption);
    void SetBytes(int row, std::string bytes);
    // One mark per row in row order (missing ones: none); the views hear of it once.
    void SetMarks(const std::vector<uint8_t>& marks);
    // Puts the rows in the order given (order[i] = the old row that becomes row i); persistent
    // indexes (selection, current item, open editor) follow their rows.
    void Reorder(const std::vector<int>& order);

    void SetSmallImages(const TImageList* images);
    void SetLargeImages(const TImageList* images);
    void UseLargeImages(bool large);
    void SetDragSource(const QString& source) { DragSource = source; }

private:
    std::vector<TListRow> Items;
    int Announced = 0; // rows the views know of
    QStringList Headers;
    QList<Qt::Alignment> Alignments;
    const TImageList* Small = nullptr;
    const TImageList* Large = nullptr;
    bool ShowLarge = false;
    QString DragSource;

    void RepaintPictures();
};
