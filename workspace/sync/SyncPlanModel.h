#pragma once

// The rows of a synchronisation plan for a view: one per action of one group (the transfers and
// what is not acted on, or the deletions), each with its check. The plan is shared, not copied,
// and the rows are set in one go, so a plan of 100,000 files costs one notification and a few
// bytes per row.

#include "engine/SyncCompare.h"

#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSyncPlanModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        ActionColumn,
        PathColumn,
        LocalSizeColumn,
        LocalDateColumn,
        RemoteSizeColumn,
        RemoteDateColumn,
        ReasonColumn,
        ColumnCount
    };

    explicit TSyncPlanModel(QObject* parent = nullptr);

    // The actions of `plan` that `take` accepts, in the plan's order.
    void SetPlan(std::shared_ptr<const TSyncPlan> plan,
                 const std::function<bool(const TSyncAction&)>& take);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const TSyncAction& Action(int row) const;
    bool Checked(int row) const { return Checks[static_cast<std::size_t>(row)] != 0; }
    bool Checkable(int row) const;
    void SetChecked(int row, bool checked);
    // Every row checked or not at once (one notification).
    void SetAllChecked(bool checked);
    // The checked rows' actions in the plan's order.
    std::vector<const TSyncAction*> CheckedActions() const;

    // The checked rows of a kind: how many and their bytes.
    TSyncTotal CheckedTotal(TSyncActionKind kind) const {
        return Totals[static_cast<std::size_t>(kind)];
    }

signals:
    // A row's check changed (by the user or by code).
    void ChecksChanged();

private:
    std::shared_ptr<const TSyncPlan> Plan;
    std::vector<uint32_t> Rows; // indexes into Plan->Actions
    std::vector<uint8_t> Checks;
    std::array<TSyncTotal, SyncActionKinds> Totals{};

    void Count(const TSyncAction& action, int sign);
};

// A checked conflict is settled by the newer side: the action it becomes (Upload or Download),
// or Conflict where the times cannot tell (a file facing a folder, a time unknown).
TSyncActionKind SettledKind(const TSyncAction& action);

// "1,5 MB", "0 bytes", ... for the plan's sizes and totals.
QString SyncSizeText(int64_t bytes);
