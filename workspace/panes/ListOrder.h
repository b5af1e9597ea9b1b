#pragma once

// The orders of the two file panes, as plain functions of an item's texts. Modes: 0 name with
// folders first, 1 its exact reverse, 2/3 size ascending/descending, 4/5 date oldest/newest
// first. Every compare function places A after B exactly when its value is positive.

#include <QStringView>

#include <cstdint>

// One pane item as the order sees it: image index 0 is a folder, above 0 a file.
struct TOrderItem {
    QStringView Caption;
    int ImageIndex = 0;
    QStringView SizeText;
    QStringView DateText;
};

// Letters a to z compare as upper case, every other character by its own code; a name that is
// the start of another comes first.
int CompareNames(QStringView x, QStringView y);

// Date texts "dd/mm/yy hh:mm" by year, month, day, hour and minute; years 00 to 79 come after
// 80 to 99. A field that is not a number counts as earlier than any date.
int CompareDateTexts(QStringView a, QStringView b);

// A size text in bytes; empty (a folder) is 0, a text that is not a whole number -1, so it
// comes before every real size.
int64_t SizeOfText(QStringView text);

int CompareItems(int mode, const TOrderItem& a, const TOrderItem& b);

// An item reduced to what its mode orders by: the name and kind, the size, or the date as one
// number. CompareItems is CompareKeys over OrderKeyOf; a sort takes each item's key once
// instead of reading its texts again for every comparison.
struct TOrderKey {
    int ImageIndex = 0;
    QStringView Caption;
    int64_t Number = 0;
};
TOrderKey OrderKeyOf(int mode, const TOrderItem& item);
int CompareKeys(int mode, const TOrderKey& a, const TOrderKey& b);

// The mode after a click on a column title: the first click orders ascending, the next one on
// the same column reverses.
uint8_t SortModeAfterColumnClick(uint8_t mode, int column);
