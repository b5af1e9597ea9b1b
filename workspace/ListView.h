#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QMenu;
class QStackedLayout;
class QStandardItemModel;
class QTreeView;
class TImageList;

// A file list shown in one of four styles (0 large icons, 1 small icons, 2 list, 3 details)
// over one item model, so switching the style keeps the items and the selection. Each row is
// one item: caption, image index (the only record of an item's kind) and sub-items.
class TListView : public QWidget {
    Q_OBJECT
public:
    struct TColumn {
        QString Caption;
        int Width;
        Qt::Alignment Alignment;
    };

    TListView(const QString& name, const QList<TColumn>& columns, QWidget* parent = nullptr);

    // 0 large icons, 1 small icons, 2 list, 3 details.
    int ViewStyle() const { return Style; }
    void SetViewStyle(int style);

    void SetSmallImages(const TImageList* images);
    void SetLargeImages(const TImageList* images);
    void SetPopupMenu(QMenu* menu) { PopupMenu = menu; }
    QMenu* Popup() const { return PopupMenu; }

    int AddItem(const QString& caption, int imageIndex, const QStringList& subItems);
    void Clear();
    int Count() const;
    QString Caption(int row) const;
    void SetCaption(int row, const QString& caption);
    int ImageIndex(int row) const;
    QString SubItem(int row, int index) const;

    // Rows of the selected items in list order.
    QList<int> SelectedRows() const;
    int SelCount() const { return static_cast<int>(SelectedRows().size()); }
    void SetSelected(int row, bool selected);

    QStandardItemModel* Model() const { return Items; }
    QItemSelectionModel* Selection() const { return SelectionModel; }
    QTreeView* DetailsView() const { return Details; }
    QListView* IconsView() const { return Icons; }
    // The view that shows the items in the current style.
    QAbstractItemView* ActiveView() const;

    static constexpr int ImageIndexRole = Qt::UserRole + 1;

signals:
    // Any change of the items or of the selection.
    void Change();
    void DblClick();

private:
    QStandardItemModel* Items;
    QItemSelectionModel* SelectionModel;
    QTreeView* Details;
    QListView* Icons;
    QStackedLayout* Stack;
    QMenu* PopupMenu = nullptr;
    int Style = 3;

    void SetUpView(QAbstractItemView* view);
    void ShowPopup(QAbstractItemView* view, const QPoint& pos);
};
