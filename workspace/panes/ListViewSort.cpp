// Sorting all rows with the pane's compare function.

#include "workspace/panes/ListView.h"

#include "workspace/panes/ListViewItems.h"

#include <algorithm>
#include <numeric>
#include <vector>

// The compare function says only when A goes after B (a positive value); "a before b" is
// therefore "b goes after a". A stable sort keeps rows that compare equal in their present
// order, so a list already in order is left as it is, without disturbing the views.
void TListView::Sort(const TCompare& compare) {
    Items->Announce();
    const auto before = [&compare](int a, int b) { return compare(b, a) > 0; };
    std::vector<int> order(static_cast<size_t>(Count()));
    std::iota(order.begin(), order.end(), 0);
    if (std::is_sorted(order.begin(), order.end(), before))
        return;
    std::stable_sort(order.begin(), order.end(), before);
    Items->Reorder(order);
}
