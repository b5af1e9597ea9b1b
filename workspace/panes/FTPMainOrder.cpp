// Ordering and view styles of both panes: column clicks change a pane's mode, and a pane is
// sorted again after every column click, style change and resize.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListOrder.h"
#include "workspace/panes/ListView.h"
#include "workspace/panes/ListViewItems.h"

#include <QAction>

#include <vector>

namespace {

// Sub item 0 holds the size and 1 the date, as the panes fill them; a missing one becomes an empty
// view. The views point into the row's own strings, so the result must not outlive them.
TOrderItem OrderItemOf(const TListRow& row) {
    const qsizetype subItems = row.SubItems.size();
    return {row.Caption, row.ImageIndex,
            subItems > 0 ? QStringView(row.SubItems[0]) : QStringView(),
            subItems > 1 ? QStringView(row.SubItems[1]) : QStringView()};
}

// Builds both items afresh on each call, which suits a single comparison; whole lists go through
// SortInMode.
int CompareRows(int mode, const TListView& list, int rowA, int rowB) {
    return CompareItems(mode, OrderItemOf(list.Row(rowA)), OrderItemOf(list.Row(rowB)));
}

// The same order as CompareRows, with each item's key taken once: a sort of 100,000 items
// compares about two million pairs.
void SortInMode(TListView& list, int mode) {
    // keys[i] belongs to row i as numbered before the sort, and the comparator looks keys up by
    // those numbers. Keys and comparison must use the same mode, hence the one captured value.
    std::vector<TOrderKey> keys;
    keys.reserve(static_cast<size_t>(list.Count()));
    for (int row = 0; row < list.Count(); ++row)
        keys.push_back(OrderKeyOf(mode, OrderItemOf(list.Row(row))));
    list.Sort([&keys, mode](int rowA, int rowB) {
        return CompareKeys(mode, keys[static_cast<size_t>(rowA)], keys[static_cast<size_t>(rowB)]);
    });
}

} // namespace

// To be called once: connect does not drop repeated lambdas, so after a second call one click on
// VistaL would step two styles on.
void TFormMain::WireOrdering() {
    connect(ListView1, &TListView::ColumnClick, this,
            [this](int column) { RunReportingErrors([&] { ListView1ColumnClick(column); }); });
    connect(ListView2, &TListView::ColumnClick, this,
            [this](int column) { RunReportingErrors([&] { ListView2ColumnClick(column); }); });
    connect(ListView1, &TListView::Resized, this, Guarded([this] { ListView1Resize(); }));
    connect(ListView2, &TListView::Resized, this, Guarded([this] { ListView2Resize(); }));

    const std::pair<QAction*, void (TFormMain::*)()> entries[] = {
        {IconosGrandes1, &TFormMain::IconosGrandes1Click},
        {Iconospequeos1, &TFormMain::Iconospequeos1Click},
        {Lista1, &TFormMain::Lista1Click},
        {Detalles1, &TFormMain::Detalles1Click},
        {IconosGrandes2, &TFormMain::IconosGrandes2Click},
        {IconosPequeos2, &TFormMain::IconosPequeos2Click},
        {Lista2, &TFormMain::Lista2Click},
        {Detalles2, &TFormMain::Detalles2Click},
        {VistaL, &TFormMain::VistaLClick},
        {VistaR, &TFormMain::VistaRClick},
    };
    // The init capture gives each lambda its own copy of the member pointer; C++17 does not let a
    // structured binding be captured by its plain name.
    for (const auto& [action, handler] : entries)
        connect(action, &QAction::triggered, this,
                Guarded([this, handler = handler] { (this->*handler)(); }));
}

// Applies the mode without changing it. FillLocalList calls it as well, so a newly listed folder
// keeps the order chosen by earlier column clicks.
void TFormMain::SortLocal() {
    SortInMode(*ListView1, LocalSortMode);
}

void TFormMain::SortRemote() {
    SortInMode(*ListView2, RemoteSortMode);
}

int TFormMain::ListView1Compare(int rowA, int rowB) const {
    return CompareRows(LocalSortMode, *ListView1, rowA, rowB);
}

int TFormMain::ListView2Compare(int rowA, int rowB) const {
    return CompareRows(RemoteSortMode, *ListView2, rowA, rowB);
}

// The next mode depends on the present one as well as on the column, so repeated clicks on one
// column may give different orders. It must be stored before SortLocal reads it.
void TFormMain::ListView1ColumnClick(int column) {
    LocalSortMode = SortModeAfterColumnClick(LocalSortMode, column);
    SortLocal();
}

void TFormMain::ListView2ColumnClick(int column) {
    RemoteSortMode = SortModeAfterColumnClick(RemoteSortMode, column);
    SortRemote();
}

void TFormMain::ListView1Resize() {
    SortLocal();
}

void TFormMain::ListView2Resize() {
    SortRemote();
}

// style must be 0 to 3, as it indexes entries unchecked. The array's order has to match the
// numbers the click handlers pass: Detalles1Click passes 3, and entries[3] is Detalles1.
void TFormMain::SetLocalStyle(int style) {
    ListView1->SetViewStyle(style);
    const std::array<QAction*, 4> entries = {IconosGrandes1, Iconospequeos1, Lista1, Detalles1};
    // setChecked emits toggled, not triggered, so ticking the entry does not run its click handler
    // again.
    entries[static_cast<size_t>(style)]->setChecked(true);
    SortLocal();
}

// The remote twin of SetLocalStyle, with the same range for style and the same tie between array
// order and handler numbers.
void TFormMain::SetRemoteStyle(int style) {
    ListView2->SetViewStyle(style);
    const std::array<QAction*, 4> entries = {IconosGrandes2, IconosPequeos2, Lista2, Detalles2};
    entries[static_cast<size_t>(style)]->setChecked(true);
    SortRemote();
}

void TFormMain::IconosGrandes1Click() {
    SetLocalStyle(0);
}

void TFormMain::Iconospequeos1Click() {
    SetLocalStyle(1);
}

void TFormMain::Lista1Click() {
    SetLocalStyle(2);
}

void TFormMain::Detalles1Click() {
    SetLocalStyle(3);
}

void TFormMain::IconosGrandes2Click() {
    SetRemoteStyle(0);
}

void TFormMain::IconosPequeos2Click() {
    SetRemoteStyle(1);
}

void TFormMain::Lista2Click() {
    SetRemoteStyle(2);
}

void TFormMain::Detalles2Click() {
    SetRemoteStyle(3);
}

// Steps to the next style and wraps round: from 2 to 3, then (3 + 1) % 4 gives 0. The result stays
// within the range SetLocalStyle needs.
void TFormMain::VistaLClick() {
    SetLocalStyle((ListView1->ViewStyle() + 1) % 4);
}

void TFormMain::VistaRClick() {
    SetRemoteStyle((ListView2->ViewStyle() + 1) % 4);
}
