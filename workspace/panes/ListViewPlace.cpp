// The user's place in a list across a refill: a refresh, a delete or a new folder redraws the
// whole list, and the selection and the keyboard's item stay where the user left them.

#include "workspace/panes/ListView.h"

#include "workspace/panes/ListViewItems.h"

#include <QAbstractItemView>
#include <QHash>
#include <QItemSelectionModel>

TListView::TPlace TListView::Place() const {
    TPlace place;
    place.Folder = Folder;
    place.Captions.reserve(Count());
    for (int row = 0; row < Count(); ++row)
        place.Captions.append(Caption(row));
    for (int row : SelectedRows())
        place.Selected.append(Caption(row));
    place.Current = CurrentRow();
    return place;
}

void TListView::MakeCurrent(int row) {
    const QModelIndex index = Items->index(row, 0);
    SelectionModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    ActiveView()->scrollTo(index);
}

void TListView::RestorePlace(const TPlace& place) {
    if (place.Folder != Folder || Count() == 0)
        return;
    Items->Announce();
    QHash<QString, int> rowOf;
    rowOf.reserve(Count());
    for (int row = Count() - 1; row >= 0; --row)
        rowOf.insert(Caption(row), row);

    QItemSelection selection;
    for (const QString& caption : place.Selected) {
        const auto found = rowOf.constFind(caption);
        if (found != rowOf.constEnd())
            selection.select(Items->index(*found, 0), Items->index(*found, 0));
    }
    // The current item, or the first one after it that is still there, or the last one before.
    int current = -1;
    const auto oldCurrent = static_cast<qsizetype>(place.Current);
    if (oldCurrent >= 0 && oldCurrent < place.Captions.size()) {
        for (qsizetype at = oldCurrent; at < place.Captions.size() && current < 0; ++at)
            current = rowOf.value(place.Captions[at], -1);
        for (qsizetype at = oldCurrent - 1; at >= 0 && current < 0; --at)
            current = rowOf.value(place.Captions[at], -1);
    }
    if (selection.isEmpty() && !place.Selected.isEmpty() && current >= 0)
        selection.select(Items->index(current, 0), Items->index(current, 0));
    SelectionModel->select(selection,
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (current >= 0)
        MakeCurrent(current);
}

bool TListView::SelectCaption(const QString& caption) {
    for (int row = 0; row < Count(); ++row) {
        if (Caption(row) != caption)
            continue;
        Items->Announce();
        SelectOnly(Items->index(row, 0));
        MakeCurrent(row);
        return true;
    }
    return false;
}
