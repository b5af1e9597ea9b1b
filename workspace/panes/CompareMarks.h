#pragma once

// "Comparar carpetas": which entries of the two panes' folders are only on one side, differ, or
// are the newer of a pair, apart from the window. One level only: a folder on both sides is not
// looked into.

#include <QColor>
#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

enum class TCompareMark : uint8_t { None, OnlyHere, Differs, Newer };

// One row of a pane as the comparison sees it.
struct TMarkEntry {
    QString Name; // the shown name: the two sides meet by it
    bool Folder = false;
    int64_t Size = -1;         // -1: unknown
    std::time_t Modified = -1; // UTC seconds; -1: unknown
};

struct TCompareMarks {
    std::vector<TCompareMark> Local;  // one per local entry, in its order
    std::vector<TCompareMark> Remote; // one per remote entry, in its order
};

// Two files of one name differ when their sizes differ, or when one is newer than the other by
// more than `tolerance` seconds (the servers' and file systems' clocks and rounding); the newer
// one of such a pair is marked "newer", the other "differs". Where a date is unknown only the
// sizes tell. A file facing a folder of its name differs on both sides.
TCompareMarks CompareMarks(const std::vector<TMarkEntry>& local,
                           const std::vector<TMarkEntry>& remote, int tolerance = 2);

// The colour behind a marked row and the words of the legend; an invalid colour for None.
QColor MarkColour(TCompareMark mark);
QString MarkText(TCompareMark mark);
