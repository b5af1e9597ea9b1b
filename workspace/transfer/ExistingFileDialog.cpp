/*
 * Builds the question about an existing file and turns the way it is closed into an answer. The
 * constructor lays out the facts and buttons, and AddAnswer gives each button a result code from
 * FirstAnswerCode upwards. Ask runs the dialog, maps the code back to the answer and adds the
 * state of the check box.
 */
#include "workspace/transfer/ExistingFileDialog.h"

#include "workspace/dialogs/PumpedDialog.h"
#include "workspace/window/NameText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Result codes apart from QDialog::Rejected, which Esc and the window's close give.
constexpr int FirstAnswerCode = 100;

// A negative size is unknown, while 0 is a real size and shows as "0 bytes".
QString FactsText(const QString& side, const TFileFacts& facts) {
    const QString size =
        facts.Size >= 0
            ? QStringLiteral("%1 bytes")
                  .arg(QLocale(QLocale::Spanish).toString(static_cast<qlonglong>(facts.Size)))
            : QStringLiteral("tamaño desconocido");
    const QString date = facts.Date.isEmpty() ? QStringLiteral("fecha desconocida") : facts.Date;
    // One arg call with three values fills the places in a single pass, so a "%1" inside a value
    // is not replaced in turn.
    return QStringLiteral("%1: %2, %3").arg(side, size, date);
}

QLabel* NamedLabel(QWidget* owner, const char* name, const QString& text) {
    auto* label = new QLabel(text, owner);
    label->setObjectName(QString::fromLatin1(name));
    // A label would otherwise guess the format, and a file name with tags in it could be shown as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TExistingFileForm::TExistingFileForm(QWidget* parent, const TExistingQuestion& question)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ExistingFileForm"));
    setWindowTitle(QStringLiteral("Archivo existente"));
    Label1 = NamedLabel(
        this, "Label1",
        QStringLiteral("Ya existe \"%1\" en el destino.").arg(IsolatedName(question.Name)));
    Label2 = NamedLabel(this, "Label2", FactsText(QStringLiteral("Origen"), question.Source));
    Label3 = NamedLabel(this, "Label3", FactsText(QStringLiteral("Destino"), question.Target));

    auto* answers = new QHBoxLayout;
    const auto add = [&](const char* name, const QString& text, TExistingAnswer answer) {
        QPushButton* button = AddAnswer(name, text, answer);
        answers->addWidget(button);
        return button;
    };
    Sobrescribir = add("Sobrescribir", QStringLiteral("&Sobrescribir"), TExistingAnswer::Overwrite);
    SiEsMasNuevo =
        add("SiEsMasNuevo", QStringLiteral("Si es más &nuevo"), TExistingAnswer::IfNewer);
    Reanudar = add("Reanudar", QStringLiteral("&Reanudar"), TExistingAnswer::Resume);
    CambiarNombre =
        add("CambiarNombre", QStringLiteral("&Cambiar nombre"), TExistingAnswer::Rename);
    Omitir = add("Omitir", QStringLiteral("&Omitir"), TExistingAnswer::Skip);
    Cancelar = add("Cancelar", QStringLiteral("Cancelar"), TExistingAnswer::Cancel);
    Reanudar->setEnabled(question.ResumeAllowed);
    // Buttons in a dialog are auto-default, so one that gets the focus would take over Enter. With
    // this off, Enter stays with the default button set below.
    for (QPushButton* button : {Sobrescribir, SiEsMasNuevo, Reanudar, CambiarNombre, Omitir})
        button->setAutoDefault(false);
    Cancelar->setDefault(true);

    AplicarATodos = new QCheckBox(QStringLiteral("&Aplicar a todos"), this);
    AplicarATodos->setObjectName(QStringLiteral("AplicarATodos"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addWidget(AplicarATodos);
    layout->addLayout(answers);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // With the focus here, Space gives the cancelling answer too, not just Enter.
    Cancelar->setFocus();
}

QPushButton* TExistingFileForm::AddAnswer(const char* name, const QString& text,
                                          TExistingAnswer answer) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    // The offset keeps every answer apart from QDialog::Rejected, which is 0: an answer with the
    // value 2 closes with 102, and Ask subtracts 100 to get 2 again.
    connect(button, &QPushButton::clicked, this,
            [this, answer] { done(FirstAnswerCode + static_cast<int>(answer)); });
    return button;
}

// The check box is read after the dialog has closed, which works because the form still owns it.
// Its state is returned with every answer, Cancel included.
TExistingChoice TExistingFileForm::Ask() {
    const int result = ExecPumped(*this);
    // Esc and closing the window are "Cancelar": nothing is overwritten.
    const auto answer = result >= FirstAnswerCode
                            ? static_cast<TExistingAnswer>(result - FirstAnswerCode)
                            : TExistingAnswer::Cancel;
    return {answer, AplicarATodos->isChecked()};
}
