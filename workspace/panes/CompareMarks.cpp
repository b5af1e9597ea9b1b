/*
 * Pairs the entries of two folder listings by name and gives each row on either side a mark, then
 * supplies the colour and the words for a mark. CompareMarks indexes the remote rows by name,
 * looks up each local row there and leaves the verdict on a found pair to ComparePair. Rows that
 * meet no partner keep the mark they started with. Nothing here holds state between calls.
 */
#include "workspace/panes/CompareMarks.h"

#include <QHash>

namespace {

struct TPairMarks {
    TCompareMark Local = TCompareMark::None;
    TCompareMark Remote = TCompareMark::None;
};

TPairMarks ComparePair(const TMarkEntry& local, const TMarkEntry& remote, int tolerance) {
    if (local.Folder != remote.Folder)
        return {TCompareMark::Differs, TCompareMark::Differs};
    // Two folders of one name get no mark, even when their dates differ.
    if (local.Folder)
        return {};
    const bool datesKnown = local.Modified >= 0 && remote.Modified >= 0;
    // Dates are judged before sizes. With a tolerance of 2, times 103 and 100 make the local file
    // Newer whatever the sizes, while 102 and 100 fall through to the size test.
    if (datesKnown && local.Modified > remote.Modified + tolerance)
        return {TCompareMark::Newer, TCompareMark::Differs};
    if (datesKnown && remote.Modified > local.Modified + tolerance)
        return {TCompareMark::Differs, TCompareMark::Newer};
    if (local.Size >= 0 && remote.Size >= 0 && local.Size != remote.Size)
        return {TCompareMark::Differs, TCompareMark::Differs};
    return {};
}

} // namespace

TCompareMarks CompareMarks(const std::vector<TMarkEntry>& local,
                           const std::vector<TMarkEntry>& remote, int tolerance) {
    TCompareMarks marks;
    // Only a matched pair overwrites this, so the later rows of a repeated remote name, which the
    // index does not hold, stay OnlyHere.
    marks.Local.assign(local.size(), TCompareMark::OnlyHere);
    marks.Remote.assign(remote.size(), TCompareMark::OnlyHere);
    // A listing may name one entry twice; the first of each name is the one compared.
    QHash<QString, std::size_t> remoteOf;
    remoteOf.reserve(static_cast<qsizetype>(remote.size()));
    // A later insert of a name replaces an earlier one: walking backwards keeps the first.
    for (std::size_t i = remote.size(); i-- > 0;)
        remoteOf.insert(remote[i].Name, i);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const auto found = remoteOf.constFind(local[i].Name);
        if (found == remoteOf.constEnd())
            continue;
        const TPairMarks pair = ComparePair(local[i], remote[*found], tolerance);
        marks.Local[i] = pair.Local;
        marks.Remote[*found] = pair.Remote;
    }
    return marks;
}

QColor MarkColour(TCompareMark mark) {
    switch (mark) {
    case TCompareMark::OnlyHere:
        return QColor(0xcf, 0xe8, 0xff); // blue: nothing to compare with
    case TCompareMark::Differs:
        return QColor(0xff, 0xd6, 0xd1); // red: not the same file
    case TCompareMark::Newer:
        return QColor(0xd4, 0xf2, 0xc9); // green: the one to keep
    case TCompareMark::None:
        break;
    }
    return {};
}

QString MarkText(TCompareMark mark) {
    switch (mark) {
    case TCompareMark::OnlyHere:
        return QStringLiteral("Solo en este lado");
    case TCompareMark::Differs:
        return QStringLiteral("Distinto");
    case TCompareMark::Newer:
        return QStringLiteral("Más nuevo");
    case TCompareMark::None:
        break;
    }
    return {};
}
