/*
 * Filters a shared plan into table rows, keeps one check per row beside them, and holds running
 * counts and bytes of the checked rows per action kind. SetPlan fills all three inside one model
 * reset; after that, checks change through setData, SetChecked or SetAllChecked, which adjust the
 * totals through Count before they signal. Rows and Checks run in parallel, and a row reaches its
 * action through Rows into the plan. SettledKind decides both whether a conflict may be checked
 * and under which kind it is counted.
 */
#include "workspace/sync/SyncPlanModel.h"

#include "workspace/transfer/LocalFacts.h"

#include <QFile>
#include <QLocale>

#include <iterator>

namespace {

QString PathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString DateText(const std::optional<std::time_t>& modified) {
    return modified ? LocalDateText(*modified) : QString();
}

// A negative size means unknown or absent and leaves the cell empty, while an empty file still
// shows 0.
QString SizeCell(int64_t size, bool folder) {
    return size < 0 || folder ? QString() : QString::number(size);
}

} // namespace

// Kinds other than Conflict pass through unchanged. A conflict needs two files with known sizes
// and two different times: local 200 against remote 100 becomes Upload, 100 against 200 Download,
// and equal times stay Conflict.
TSyncActionKind SettledKind(const TSyncAction& action) {
    if (action.Kind != TSyncActionKind::Conflict)
        return action.Kind;
    if (action.Folder || action.LocalSize < 0 || action.RemoteSize < 0 || !action.LocalModified ||
        !action.RemoteModified || *action.LocalModified == *action.RemoteModified)
        return TSyncActionKind::Conflict;
    return *action.LocalModified > *action.RemoteModified ? TSyncActionKind::Upload
                                                          : TSyncActionKind::Download;
}

QString SyncSizeText(int64_t bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The division stops at the last unit, so larger values stay in TB. For example, 1536 bytes
    // enter as 1.5 and give "1,5 KB", and 1048576 enter as 1024.0, are divided once more and give
    // "1,0 MB".
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QLocale(QLocale::Spanish).toString(value, 'f', 1),
                                       QString::fromLatin1(units[unit]));
}

TSyncPlanModel::TSyncPlanModel(QObject* parent) : QAbstractTableModel(parent) {}

// A null plan leaves the model empty. `take` is used only during this call, and the checks and
// totals of the previous plan are dropped.
void TSyncPlanModel::SetPlan(std::shared_ptr<const TSyncPlan> plan,
                             const std::function<bool(const TSyncAction&)>& take) {
    beginResetModel();
    Plan = std::move(plan);
    Rows.clear();
    Checks.clear();
    Totals = {};
    if (Plan) {
        for (std::size_t i = 0; i < Plan->Actions.size(); ++i)
            if (take(Plan->Actions[i]))
                Rows.push_back(static_cast<uint32_t>(i));
        Rows.shrink_to_fit();
        Checks.assign(Rows.size(), 0);
        // Checks are set directly here instead of through SetChecked, which would signal for each
        // row in the middle of the reset.
        for (std::size_t row = 0; row < Rows.size(); ++row) {
            const TSyncAction& action = Plan->Actions[Rows[row]];
            // What the plan means to do is checked; a conflict waits for the user's choice.
            const bool on =
                action.Kind != TSyncActionKind::Conflict && action.Kind != TSyncActionKind::Skip;
            Checks[row] = on ? 1 : 0;
            if (on)
                Count(action, 1);
        }
    }
    endResetModel();
    // Sent after the reset has ended, so a listener that reads the totals or rows finds the new
    // plan's.
    emit ChecksChanged();
}

int TSyncPlanModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TSyncPlanModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Needs a plan and a row within range; neither is tested here, so callers check the row first.
const TSyncAction& TSyncPlanModel::Action(int row) const {
    return Plan->Actions[Rows[static_cast<std::size_t>(row)]];
}

bool TSyncPlanModel::Checkable(int row) const {
    const TSyncAction& action = Action(row);
    return action.Kind != TSyncActionKind::Skip && SettledKind(action) != TSyncActionKind::Conflict;
}

QVariant TSyncPlanModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TSyncAction& action = Action(index.row());
    // Rows that cannot be checked still return Unchecked and so show an empty box; flags() is what
    // keeps the user from ticking it.
    if (role == Qt::CheckStateRole && index.column() == ActionColumn)
        return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole &&
        (index.column() == LocalSizeColumn || index.column() == RemoteSizeColumn))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ActionColumn:
        return QString::fromUtf8(SyncActionText(action.Kind));
    case PathColumn:
        return PathText(action.Path) + (action.Folder ? QStringLiteral("/") : QString());
    case LocalSizeColumn:
        return SizeCell(action.LocalSize, action.Folder);
    case LocalDateColumn:
        return DateText(action.LocalModified);
    case RemoteSizeColumn:
        return SizeCell(action.RemoteSize, action.Folder);
    case RemoteDateColumn:
        return DateText(action.RemoteModified);
    case ReasonColumn:
        return QString::fromStdString(action.Reason);
    default:
        return {};
    }
}

// Returns true for an accepted edit even if the check already had that value; SetChecked then
// signals nothing.
bool TSyncPlanModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ActionColumn || role != Qt::CheckStateRole ||
        !Checkable(index.row()))
        return false;
    SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

void TSyncPlanModel::SetChecked(int row, bool checked) {
    // The range test must come first, because Checked and Checkable index without testing. An
    // unchanged check returns early, as counting it again would falsify the totals. Unchecking
    // needs no Checkable test.
    if (row < 0 || row >= rowCount() || Checked(row) == checked || (checked && !Checkable(row)))
        return;
    Checks[static_cast<std::size_t>(row)] = checked ? 1 : 0;
    Count(Action(row), checked ? 1 : -1);
    emit dataChanged(index(row, ActionColumn), index(row, ActionColumn), {Qt::CheckStateRole});
    emit ChecksChanged();
}

void TSyncPlanModel::SetAllChecked(bool checked) {
    for (std::size_t row = 0; row < Rows.size(); ++row) {
        const int at = static_cast<int>(row);
        // Rows already in the wanted state are passed over so that Count sees each real change
        // once, and rows that cannot be checked stay off.
        if (Checked(at) == checked || (checked && !Checkable(at)))
            continue;
        Checks[row] = checked ? 1 : 0;
        Count(Action(at), checked ? 1 : -1);
    }
    if (!Rows.empty())
        emit dataChanged(index(0, ActionColumn), index(rowCount() - 1, ActionColumn),
                         {Qt::CheckStateRole});
    emit ChecksChanged();
}

// The pointers lead into the shared plan's actions, so they hold only while somebody keeps that
// plan alive.
std::vector<const TSyncAction*> TSyncPlanModel::CheckedActions() const {
    std::vector<const TSyncAction*> actions;
    for (std::size_t row = 0; row < Rows.size(); ++row)
        if (Checks[row])
            actions.push_back(&Plan->Actions[Rows[row]]);
    return actions;
}

// Adds (sign 1) or takes back (sign -1) one action. The kind and size depend on the action alone,
// so both calls reach the same total with the same amount. A checked conflict with a newer local
// file of 300 bytes against 500 remote ones adds 1 and 300 to Upload, nothing to Conflict.
void TSyncPlanModel::Count(const TSyncAction& action, int sign) {
    TSyncTotal& total = Totals[static_cast<std::size_t>(SettledKind(action))];
    total.Count += sign;
    const int64_t size = SettledKind(action) == TSyncActionKind::Upload ||
                                 action.Kind == TSyncActionKind::DeleteLocal
                             ? action.LocalSize
                             : action.RemoteSize;
    // Folders and unknown sizes raise the count but add no bytes; a size of -1 would otherwise
    // lower the sum.
    if (!action.Folder && size > 0)
        total.Bytes += sign * size;
}

QVariant TSyncPlanModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles follow the order of TColumn, which indexes them; a new column needs its title at
    // the same place.
    static const char* const titles[] = {
        "Acción", "Ruta", "Tamaño local", "Fecha local", "Tamaño remoto", "Fecha remota", "Motivo"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

Qt::ItemFlags TSyncPlanModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ActionColumn && Checkable(index.row()))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
