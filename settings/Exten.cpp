/*
 * Edits a list of extensions kept as the value names of one settings key. Construction builds the
 * controls and then reads the stored names into the list, which is the working copy from then on.
 * The selected entry and the edit mirror each other through their change signals. Nothing is
 * written until "Aceptar" replaces the whole key in one transaction, so leaving any other way
 * drops the edits.
 */
#include "settings/Exten.h"

#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {

const std::string ConfigKey = "\\Software\\VESK Software\\VESK-FTP\\Config";
const std::string ExtsKey = ConfigKey + "\\Exts";

template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// The controls must exist before FormCreate fills the list. StageAlso is kept until OkClick runs
// it, so whatever it captures has to live that long.
TExtForm::TExtForm(QWidget* parent, std::function<void(TSettingsTransaction&)> stageAlso)
    : QDialog(parent), StageAlso(std::move(stageAlso)) {
    setObjectName(QStringLiteral("ExtForm"));
    CreateControls();
    FormCreate();
}

TExtForm::~TExtForm() = default;

void TExtForm::CreateControls() {
    setWindowTitle(QStringLiteral("Extensiones de texto"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    ExtEdit = Named(new QLineEdit, "ExtEdit");
    // No entry is selected yet, so typed text would have nowhere to go.
    ExtEdit->setEnabled(false);
    ExtList = Named(new QListWidget, "ExtList");
    ExtList->setSelectionMode(QAbstractItemView::SingleSelection);
    Nueva = Named(new QPushButton(QStringLiteral("Nueva")), "Nueva");
    Borrar = Named(new QPushButton(QStringLiteral("Borrar")), "Borrar");
    Cancel = Named(new QPushButton(QStringLiteral("Cancelar")), "Cancel");
    Ok = Named(new QPushButton(QStringLiteral("Aceptar")), "Ok");
    // Enter in the edit or the list adds an entry; only a click on "Aceptar" stores the list.
    for (QPushButton* button : {Borrar, Cancel, Ok})
        button->setAutoDefault(false);
    Nueva->setDefault(true);

    auto* column = new QVBoxLayout;
    column->addWidget(ExtEdit);
    column->addWidget(ExtList, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {Nueva, Borrar})
        buttons->addWidget(button);
    buttons->addStretch(1);
    for (QPushButton* button : {Ok, Cancel})
        buttons->addWidget(button);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(column, 1);
    layout->addLayout(buttons);
    setFixedSize(260, 240);
    // rect() needs the final size, so this follows setFixedSize. On a 1920x1040 area at the origin
    // the centre is (959, 519); less (129, 119), half of 260x240, the window goes to (830, 400).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // A click or a key that selects an entry.
    connect(ExtList, &QListWidget::itemSelectionChanged, this,
            [this] { Guarded([this] { ExtListClick(); }); });
    connect(Nueva, &QPushButton::clicked, this, [this] { Guarded([this] { NuevaClick(); }); });
    connect(ExtEdit, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { ExtEditChange(); }); });
    connect(Borrar, &QPushButton::clicked, this, [this] { Guarded([this] { BorrarClick(); }); });
    connect(Ok, &QPushButton::clicked, this, [this] { Guarded([this] { OkClick(); }); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TExtForm::TModalResult TExtForm::ShowModal() {
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TExtForm::FormCreate() {
    // Made outside Guarded, so a failed read still leaves a store for OkClick to dereference.
    Registry = std::make_unique<TSettingsStore>();
    Guarded([this] {
        if (!Registry->OpenKey(ExtsKey, false))
            return;
        std::vector<std::string> names;
        // The key is closed on both paths, before the error travels on to Guarded and before any
        // entry is added.
        try {
            Registry->GetValueNames(names);
        } catch (...) {
            Registry->CloseKey();
            throw;
        }
        Registry->CloseKey();
        for (const std::string& name : names)
            AddSorted(QString::fromStdString(name));
    });
}

// Places the text after entries that compare equal without case: "H" added to "c", "h", "txt"
// lands in row 2. Order is settled only at insertion; an entry edited later stays in its row. The
// list owns the returned item.
QListWidgetItem* TExtForm::AddSorted(const QString& text) {
    int row = 0;
    while (row < ExtList->count() &&
           QString::compare(ExtList->item(row)->text(), text, Qt::CaseInsensitive) <= 0)
        ++row;
    auto* entry = new QListWidgetItem(text);
    ExtList->insertItem(row, entry);
    return entry;
}

void TExtForm::ExtListClick() {
    QListWidgetItem* entry = ExtList->currentItem();
    // After a deletion an entry can be current without being selected, so both are checked. The
    // setText below also runs ExtEditChange, which writes the same text back.
    if (!entry || !entry->isSelected())
        return;
    ExtEdit->setEnabled(true);
    ExtEdit->setText(entry->text());
}

void TExtForm::NuevaClick() {
    ExtEdit->setEnabled(true);
    QListWidgetItem* entry = AddSorted(QString());
    // The new entry is selected before the edit is cleared. The other way round, ExtEditChange
    // would blank the entry selected until then.
    ExtList->setCurrentItem(entry);
    ExtEdit->clear();
    ExtEdit->setFocus();
}

void TExtForm::ExtEditChange() {
    QListWidgetItem* entry = ExtList->currentItem();
    if (entry && entry->isSelected())
        entry->setText(ExtEdit->text());
}

void TExtForm::BorrarClick() {
    QListWidgetItem* entry = ExtList->currentItem();
    if (entry && entry->isSelected()) {
        // The entry that takes its place is not chosen: the edit keeps its text.
        const QSignalBlocker quiet(ExtList);
        // takeItem hands ownership to the caller, hence the delete.
        delete ExtList->takeItem(ExtList->row(entry));
        ExtList->clearSelection();
    }
    ExtEdit->setEnabled(false);
}

// The old list goes and the new one comes in one change: a failure keeps the old list whole.
void TExtForm::OkClick() {
    TSettingsTransaction change(*Registry);
    change.DeleteKey(ExtsKey);
    change.OpenKey(ExtsKey);
    for (int row = 0; row < ExtList->count(); ++row) {
        // An entry added with "Nueva" and never filled in is still empty here and is left out.
        const QString text = ExtList->item(row)->text();
        if (!text.isEmpty())
            change.WriteString(text.toStdString(), "");
    }
    // The caller's changes join the same transaction, so they are committed together with the
    // list.
    if (StageAlso)
        StageAlso(change);
    // The dialog closes only after the commit. If it throws, accept() is not reached and the list
    // stays on screen.
    change.Commit();
    accept();
}

// The handler is abandoned at the throw and is not resumed after the box closes. Only
// std::exception and types derived from it are caught.
void TExtForm::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // Shown as the application reports any error that leaves a handler.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("VESK-FTP"),
                        QString::fromStdString(error.what()), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ExtError"));
        box.exec();
    }
}
