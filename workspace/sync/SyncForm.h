#pragma once

// The "Sincronizar" dialog: the direction and the options, and the plan they give, in two lists
// (what is sent or fetched, with what is not acted on; and the deletions, apart), every row with
// its check, the checked counts and bytes per kind below. Nothing is changed here: the dialog
// ends with "Sincronizar" (Accepted) or "Cancelar", and the caller runs the checked rows. The
// second question about the deletions has the object name "SyncDeleteConfirm" and the buttons
// "Yes" and "No".

#include "engine/SyncCompare.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeView;
class TSyncPlanModel;

class TSyncForm : public QDialog {
    Q_OBJECT
public:
    // `makePlan` gives the plan for the options chosen, from the trees already read; it may
    // raise (a checksum pass that failed), and the options then go back to the last plan's.
    using TMakePlan = std::function<TSyncPlan(const TSyncOptions&)>;
    // `checksum`: the name of the checksum the server offers; empty where it offers none, and
    // "Comparar contenido" is then not offered.
    TSyncForm(QWidget* parent, TMakePlan makePlan, const QString& checksum);
    ~TSyncForm() override;

    QRadioButton* Up = nullptr;   // "Local → servidor"
    QRadioButton* Down = nullptr; // "Servidor → local"
    QRadioButton* Both = nullptr; // "Ambos"
    QCheckBox* DeleteExtras = nullptr;
    QCheckBox* CompareContent = nullptr;
    QTreeView* PlanView = nullptr;
    QTreeView* DeleteView = nullptr;
    QLabel* Totals = nullptr;
    QPushButton* Run = nullptr; // "Sincronizar"
    QPushButton* Cancel = nullptr;

    TSyncPlanModel& Transfers() const { return *TransferRows; }
    TSyncPlanModel& Deletions() const { return *DeleteRows; }
    TSyncOptions Options() const { return Chosen; }
    // The checked actions: first the transfers (a checked conflict as the side that wins), then
    // the deletions, each in the plan's order.
    std::vector<TSyncAction> CheckedActions() const;
    // The paths not to be recorded as in step after the run: conflicts and rows left unchecked,
    // and with `failed`, every row that was to act too.
    std::vector<std::string> Unsettled(bool failed) const;

    // "Sincronizar": with deletions checked, they are confirmed once more with their count; a
    // "No" leaves the dialog open.
    void accept() override;

private:
    TMakePlan MakePlan;
    TSyncOptions Chosen;
    std::shared_ptr<const TSyncPlan> Plan;
    TSyncPlanModel* TransferRows = nullptr;
    TSyncPlanModel* DeleteRows = nullptr;
    bool Remaking = false;

    void OptionsChanged();
    void ShowOptions(const TSyncOptions& options);
    void ShowTotals();
};
