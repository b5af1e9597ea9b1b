#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QItemSelectionModel;
class QHelpEvent;
class QKeyEvent;
class QListView;
class QModelIndex;
class QMenu;
class QStackedLayout;
class QTreeView;
class TImageList;
class TListItems;
struct TListRow;

// A file list shown in one of four styles (0 large icons, 1 small icons, 2 list, 3 details)
// over one item model, so switching the style keeps the items and the selection. Each row is
// one item: caption, image index (the only record of an item's kind) and sub-items.
//
// Filling is one operation: between BeginUpdate and EndUpdate rows may be added, removed and
// cleared, and Change fires once, at EndUpdate.
class TListView : public QWidget {
    Q_OBJECT
public:
    struct TColumn {
        QString Caption;
        int Width;
        Qt::Alignment Alignment;
    };
    // False keeps the editor from opening on that row.
    using TEditingHandler = std::function<bool(int row)>;
    // Run when an edited caption is committed: true keeps the new caption, false puts the old
    // one back.
    using TEditedHandler = std::function<bool(int row, const QString& newCaption)>;
    // Placed after B exactly when the value is positive.
    using TCompare = std::function<int(int rowA, int rowB)>;

    // The drag of a selection carries this type, its data naming the pane the drag comes from.
    static constexpr const char* PaneMimeType = "application/x-vesk-ftp-pane";
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    TListView(const QString& name, const QList<TColumn>& columns, QWidget* parent = nullptr);

    // 0 large icons, 1 small icons, 2 list, 3 details.
    int ViewStyle() const { return Style; }
    void SetViewStyle(int style);

    void SetSmallImages(const TImageList* images);
    void SetLargeImages(const TImageList* images);
    void SetPopupMenu(QMenu* menu) { PopupMenu = menu; }
    QMenu* Popup() const { return PopupMenu; }
    // The text a drag from this list carries ("local", "remote").
    void SetDragSource(const QString& source);

    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return UpdateDepth > 0; }

    // bytes: the name as the server sent it, for a remote row (see NameBytes).
    int AddItem(const QString& caption, int imageIndex, const QStringList& subItems,
                std::string bytes = {});
    void DeleteItem(int row);
    void Clear();
    int Count() const;
    QString Caption(int row) const;
    void SetCaption(int row, const QString& caption);
    int ImageIndex(int row) const;
    // The row's name as the server sent it; empty for a row added without one.
    const std::string& NameBytes(int row) const;
    void SetNameBytes(int row, std::string bytes);
    QString SubItem(int row, int index) const;
    // The whole item, without copying its texts (for compare functions); row must exist.
    const TListRow& Row(int row) const;

    // The marks of "Comparar carpetas", one per row in row order (a TCompareMark each).
    void SetMarks(const std::vector<uint8_t>& marks);
    uint8_t Mark(int row) const;

    // Rows of the selected items in list order.
    QList<int> SelectedRows() const;
    int SelCount() const { return static_cast<int>(SelectedRows().size()); }
    void SetSelected(int row, bool selected);

    // In-place editing of captions only through EditCaption (the panes' "Cambiar nombre" and its
    // key F2): a click on a selected item starts nothing, so the keys that follow it act as
    // commands. The edited handler runs when the editor commits, which after Enter is from the
    // event loop; it may show a message box.
    void SetEditingHandler(TEditingHandler handler) { EditingHandler = std::move(handler); }
    void SetEditedHandler(TEditedHandler handler) { EditedHandler = std::move(handler); }
    // True when the editor opened.
    bool EditCaption(int row);

    // Where the user is in the list, kept across a refill of the same folder: the selected
    // captions, the current one, and all captions in order to find the nearest survivor.
    struct TPlace {
        QString Folder;
        QStringList Captions;
        QStringList Selected;
        int Current = -1;
    };
    // The folder the list shows, named by the pane; a place is given back only in the folder
    // it was taken in.
    void SetFolder(const QString& folder) { Folder = folder; }
    TPlace Place() const;
    // After a refill (inside BeginUpdate/EndUpdate): the selected items still there are selected
    // again and the current one stays current. When the current item is gone (deleted), the
    // item that took its place becomes current (the one before it at the end of the list), and
    // is selected when nothing of the old selection is left.
    void RestorePlace(const TPlace& place);
    // Makes the item with this caption the only selected one and the current one; false when
    // no item has it.
    bool SelectCaption(const QString& caption);

    // Stable sort of all rows; each row keeps its data, image index and selection.
    void Sort(const TCompare& compare);

    QAbstractItemModel* Model() const;
    QItemSelectionModel* Selection() const { return SelectionModel; }
    QTreeView* DetailsView() const { return Details; }
    QListView* IconsView() const { return Icons; }
    // The view that shows the items in the current style.
    QAbstractItemView* ActiveView() const;
    // The row of the item with the keyboard focus; -1 when there is none.
    int CurrentRow() const;

    // For the caption editor.
    bool MayEdit(int row) const { return !EditingHandler || EditingHandler(row); }
    bool AcceptCaption(int row, const QString& caption) const {
        return !EditedHandler || EditedHandler(row, caption);
    }

signals:
    // Any change of the items or of the selection; once per BeginUpdate/EndUpdate.
    void Change();
    void DblClick();
    // Enter or Return on an item, the selection made to hold it (see ListViewKeys.cpp).
    void EnterPressed();
    void ColumnClick(int column);
    // After the list was resized.
    void Resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TListItems* Items;
    QItemSelectionModel* SelectionModel;
    QTreeView* Details;
    QListView* Icons;
    QStackedLayout* Stack;
    QMenu* PopupMenu = nullptr;
    int Style = 3;
    int UpdateDepth = 0;
    QString Folder;
    TEditingHandler EditingHandler;
    TEditedHandler EditedHandler;

    void SetUpView(QAbstractItemView* view);
    void SetUpEditing(QAbstractItemView* view);
    void SetUpKeys(QAbstractItemView* view);
    bool ViewKeyPress(QAbstractItemView* view, QKeyEvent* key);
    void SelectOnly(const QModelIndex& index);
    void MakeCurrent(int row);
    bool ShowCutText(QAbstractItemView* view, QHelpEvent* help);
    void SetUpDetails(const QList<TColumn>& columns);
    void AllowDrag(QAbstractItemView* view);
    void ShowPopup(QAbstractItemView* view, const QPoint& pos);
    void NoteChange();
};
