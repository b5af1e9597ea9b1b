/*
 * Lets the user choose how two folder trees are synchronised and which rows of the resulting plan
 * are run. A change of an option goes through OptionsChanged, which asks the caller's function for
 * a new plan and gives it to two models, one for deletions and one for the rest; a change of a
 * check only renews the totals. Accepting asks once more when deletions are checked. After that
 * the caller reads CheckedActions and, when the run is over, Unsettled, so the form has to live
 * until then.
 */
#include "workspace/sync/SyncForm.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/sync/SyncPlanModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Used as it is for the list of deletions and negated for the other list, so no action of the plan
// fits both.
bool IsDeletion(const TSyncAction& action) {
    return action.Kind == TSyncActionKind::DeleteLocal ||
           action.Kind == TSyncActionKind::DeleteRemote;
}

// A flat list of many rows: every row one line high, so the view never measures them all.
QTreeView* NewPlanView(QWidget* parent, const char* name, TSyncPlanModel* model) {
    auto* view = new QTreeView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setModel(model);
    // One width per column: a column added to TSyncPlanModel needs an entry here, or the loop
    // reads past the end of the array.
    const int widths[] = {80, 190, 100, 100, 105, 100, 200};
    for (int column = 0; column < TSyncPlanModel::ColumnCount; ++column)
        view->setColumnWidth(column, widths[column]);
    return view;
}

// With a count of 3 and "Subir" the text is "Subir: 3", followed by the size in brackets when
// bytes is set.
QString TotalText(const char* kind, const TSyncTotal& total, bool bytes) {
    QString text = QString::fromUtf8(kind) + QStringLiteral(": ") + QString::number(total.Count);
    if (bytes)
        text += QStringLiteral(" (") + SyncSizeText(total.Bytes) + QLatin1Char(')');
    return text;
}

} // namespace

// The first plan is made in here, so an exception from makePlan leaves the constructor and no
// dialog is shown.
TSyncForm::TSyncForm(QWidget* parent, TMakePlan makePlan, const QString& checksum)
    : QDialog(parent), MakePlan(std::move(makePlan)), TransferRows(new TSyncPlanModel(this)),
      DeleteRows(new TSyncPlanModel(this)) {
    setObjectName(QStringLiteral("SyncForm"));
    setWindowTitle(QStringLiteral("Sincronizar"));
    resize(900, 560);

    auto* direction = new QGroupBox(QStringLiteral("Dirección"), this);
    Up = new QRadioButton(QStringLiteral("Local → servidor"), direction);
    Down = new QRadioButton(QStringLiteral("Servidor → local"), direction);
    Both = new QRadioButton(QStringLiteral("Ambos"), direction);
    Up->setObjectName(QStringLiteral("Up"));
    Down->setObjectName(QStringLiteral("Down"));
    Both->setObjectName(QStringLiteral("Both"));
    auto* directions = new QButtonGroup(this);
    auto* directionLayout = new QHBoxLayout(direction);
    for (QRadioButton* button : {Up, Down, Both}) {
        directions->addButton(button);
        directionLayout->addWidget(button);
    }
    directionLayout->addStretch();

    auto* options = new QGroupBox(QStringLiteral("Opciones"), this);
    DeleteExtras = new QCheckBox(
        QString::fromUtf8("Borrar en el destino lo que no está en el origen"), options);
    DeleteExtras->setObjectName(QStringLiteral("DeleteExtras"));
    CompareContent = new QCheckBox(QStringLiteral("Comparar contenido"), options);
    CompareContent->setObjectName(QStringLiteral("CompareContent"));
    // OptionsChanged looks at the enabled state as well, so without a checksum no plan that
    // compares contents is asked for.
    CompareContent->setEnabled(!checksum.isEmpty());
    CompareContent->setToolTip(
        checksum.isEmpty()
            ? QString::fromUtf8("El servidor no ofrece ninguna suma de comprobación")
            : QString::fromUtf8("Compara por la suma %1 del servidor").arg(checksum));
    auto* optionLayout = new QVBoxLayout(options);
    optionLayout->addWidget(DeleteExtras);
    optionLayout->addWidget(CompareContent);

    PlanView = NewPlanView(this, "PlanView", TransferRows);
    DeleteView = NewPlanView(this, "DeleteView", DeleteRows);
    auto* deleteTitle = new QLabel(QStringLiteral("Se borrará:"), this);
    Totals = new QLabel(this);
    Totals->setObjectName(QStringLiteral("Totals"));

    auto* buttons = new QDialogButtonBox(this);
    Run = buttons->addButton(QStringLiteral("Sincronizar"), QDialogButtonBox::AcceptRole);
    Cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    Run->setObjectName(QStringLiteral("Run"));
    Cancel->setObjectName(QStringLiteral("Cancel"));
    // accept is virtual, so this connection ends in TSyncForm::accept, with its question about the
    // deletions.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(direction, 1);
    top->addWidget(options, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PlanView, 3);
    layout->addWidget(deleteTitle);
    layout->addWidget(DeleteView, 1);
    layout->addWidget(Totals);
    layout->addWidget(buttons);

    // Done before the buttons are connected, so filling in the first options makes one plan and
    // not several.
    ShowOptions(Chosen);
    OptionsChanged();
    // A radio button that goes off is followed by the one that goes on: one plan per choice.
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{Up, Down, Both, DeleteExtras, CompareContent})
        connect(button, &QAbstractButton::toggled, this, [this, button](bool on) {
            // A check box counts when it goes on and when it goes off. Remaking holds back the
            // signals that ShowOptions causes, which would otherwise start another plan from
            // inside this one.
            if (!Remaking && (on || qobject_cast<QCheckBox*>(button)))
                RunReportingErrors([this] { OptionsChanged(); });
        });
    connect(TransferRows, &TSyncPlanModel::ChecksChanged, this, [this] { ShowTotals(); });
    connect(DeleteRows, &TSyncPlanModel::ChecksChanged, this, [this] { ShowTotals(); });
}

TSyncForm::~TSyncForm() = default;

void TSyncForm::ShowOptions(const TSyncOptions& options) {
    // setChecked emits toggled before it returns, so the flag has to cover all the calls below.
    Remaking = true;
    Up->setChecked(options.Direction == TSyncDirection::Up);
    Down->setChecked(options.Direction == TSyncDirection::Down);
    Both->setChecked(options.Direction == TSyncDirection::Both);
    DeleteExtras->setChecked(options.DeleteExtras);
    CompareContent->setChecked(options.CompareContent);
    Remaking = false;
}

// Chosen, Plan and the rows change only after the new plan has been made. When MakePlan throws,
// the buttons return to the former options, which still match the rows on show, and the exception
// goes on to the caller.
void TSyncForm::OptionsChanged() {
    // Starts from a copy, so options without a button here keep their value.
    TSyncOptions wanted = Chosen;
    wanted.Direction = Down->isChecked()   ? TSyncDirection::Down
                       : Both->isChecked() ? TSyncDirection::Both
                                           : TSyncDirection::Up;
    // In "Ambos" it deletes only what the last sync's record shows was deleted on the other side.
    wanted.DeleteExtras = DeleteExtras->isChecked();
    wanted.CompareContent = CompareContent->isEnabled() && CompareContent->isChecked();
    // One plan that cannot be changed, shared by the form and both models.
    std::shared_ptr<const TSyncPlan> plan;
    try {
        plan = std::make_shared<const TSyncPlan>(MakePlan(wanted));
    } catch (...) {
        ShowOptions(Chosen);
        throw;
    }
    Chosen = wanted;
    ShowOptions(Chosen);
    Plan = plan;
    TransferRows->SetPlan(Plan, [](const TSyncAction& action) { return !IsDeletion(action); });
    DeleteRows->SetPlan(Plan, IsDeletion);
    ShowTotals();
}

void TSyncForm::ShowTotals() {
    // Adds up both lists, so it can be asked for any kind without knowing which list shows it.
    const auto checked = [this](TSyncActionKind kind) {
        TSyncTotal total = TransferRows->CheckedTotal(kind);
        total.Count += DeleteRows->CheckedTotal(kind).Count;
        total.Bytes += DeleteRows->CheckedTotal(kind).Bytes;
        return total;
    };
    // Local and remote deletions are shown as one figure.
    TSyncTotal deletions = checked(TSyncActionKind::DeleteLocal);
    deletions.Count += checked(TSyncActionKind::DeleteRemote).Count;
    deletions.Bytes += checked(TSyncActionKind::DeleteRemote).Bytes;
    // These two count the whole plan, whatever is checked, and are zero while there is no plan.
    const TSyncTotal conflicts = Plan ? Plan->Total(TSyncActionKind::Conflict) : TSyncTotal{};
    const TSyncTotal skipped = Plan ? Plan->Total(TSyncActionKind::Skip) : TSyncTotal{};
    Totals->setText(QStringList{TotalText("Subir", checked(TSyncActionKind::Upload), true),
                                TotalText("Bajar", checked(TSyncActionKind::Download), true),
                                TotalText("Borrar", deletions, true),
                                TotalText("Conflictos", conflicts, false),
                                TotalText("Omitidos", skipped, false)}
                        .join(QStringLiteral(" · ")));
    // With nothing to upload, download or delete, "Sincronizar" stays disabled. Conflicts and
    // skipped rows alone do not enable it.
    Run->setEnabled(checked(TSyncActionKind::Upload).Count +
                        checked(TSyncActionKind::Download).Count + deletions.Count >
                    0);
}

// Returns copies, transfers first and deletions after them. The result stays valid when the plan
// is replaced.
std::vector<TSyncAction> TSyncForm::CheckedActions() const {
    std::vector<TSyncAction> actions;
    for (const TSyncAction* action : TransferRows->CheckedActions()) {
        actions.push_back(*action);
        // Only the copy takes the settled kind; the action in the plan keeps the one it had.
        actions.back().Kind = SettledKind(*action);
    }
    for (const TSyncAction* action : DeleteRows->CheckedActions())
        actions.push_back(*action);
    return actions;
}

// Gives the paths that the record must not note as in step. With 5 rows, one of them unchecked, it
// returns 1 path when nothing failed and all 5 when something did.
std::vector<std::string> TSyncForm::Unsettled(bool failed) const {
    std::vector<std::string> paths;
    for (const TSyncPlanModel* rows : {TransferRows, DeleteRows})
        for (int row = 0; row < rows->rowCount(); ++row)
            if (failed || !rows->Checked(row))
                paths.push_back(rows->Action(row).Path);
    return paths;
}

void TSyncForm::accept() {
    // Deletions of both sides are counted together, and without any the dialog closes with no
    // question.
    const int64_t count = DeleteRows->CheckedTotal(TSyncActionKind::DeleteLocal).Count +
                          DeleteRows->CheckedTotal(TSyncActionKind::DeleteRemote).Count;
    if (count > 0) {
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Sincronizar"),
            QString::fromUtf8("¿Borrar %1 %2 en el destino? No se podrán recuperar.")
                .arg(count)
                .arg(count == 1 ? QStringLiteral("elemento") : QStringLiteral("elementos")),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("SyncDeleteConfirm"));
        QPushButton* yes = box.addButton(QString::fromUtf8("Sí, borrar"), QMessageBox::YesRole);
        yes->setObjectName(QStringLiteral("Yes"));
        QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        no->setObjectName(QStringLiteral("No"));
        // Enter on the open question then answers "No".
        box.setDefaultButton(no);
        box.exec();
        // Closing the box in any other way counts as "No" too: the dialog stays open with its
        // checks as they were.
        if (box.clickedButton() != yes)
            return;
    }
    QDialog::accept();
}
