/*
 * Builds a modal dialog that sets out a server certificate's details beside the reason it failed
 * its check, and turns the button pressed into a trust decision. The constructor fills the window
 * from top to bottom, first the facts and then the buttons, all in one vertical layout. The two
 * trust buttons close the dialog with result codes of their own, and Answer maps the stored code
 * back to a decision, with refusal for whatever it does not recognise. AskCertificateTrust wraps
 * the whole exchange in one blocking call.
 */
#include "workspace/dialogs/CertificateDialog.h"

#include "workspace/dialogs/CertificateReasons.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Result codes of done(); anything else (Esc, the close box, "Cancelar") refuses.
constexpr int TrustedOnce = 10;
constexpr int TrustedAlways = 11;

// Hands back the widget it was given, with its own type, so that creating, naming and storing a
// widget fit in one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The server chooses these texts: never read them as markup.
QLabel* FactLabel(const QString& text, const char* name) {
    auto* label = Named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Reads the bytes as UTF-8, which is what fromStdString expects.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Each known problem returns from inside the switch. None breaks out to the general sentence at
// the end, which also serves a value that matches no case, so the caller gets a text whatever the
// problem is.
QString CertificateProblemText(const TCertificateInfo& info, const QString& host) {
    switch (info.Problem) {
    case TCertificateProblem::UnknownIssuer:
        return QStringLiteral("El certificado no lo firma ninguna autoridad de confianza; puede "
                              "ser un certificado autofirmado.");
    case TCertificateProblem::NameMismatch:
        return QStringLiteral("El certificado no es válido para el nombre \"%1\".").arg(host);
    case TCertificateProblem::Expired:
        return QStringLiteral("El certificado caducó el %1.").arg(Text(info.NotAfter));
    case TCertificateProblem::NotYetValid:
        return QStringLiteral("El certificado no es válido hasta el %1.").arg(Text(info.NotBefore));
    case TCertificateProblem::Other:
        return QStringLiteral("No se ha podido comprobar el certificado.");
    case TCertificateProblem::None:
        break;
    }
    return QStringLiteral("El certificado no es de confianza.");
}

TCertificateForm::TCertificateForm(const TCertificateInfo& info, const QString& host,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CertificateForm"));
    setWindowTitle(QStringLiteral("Certificado del servidor"));
    // The order matters: CreateFacts installs the dialog's layout, and CreateButtons then fetches
    // it through layout() to add its row.
    CreateFacts(info, host);
    CreateButtons();
}

void TCertificateForm::CreateFacts(const TCertificateInfo& info, const QString& host) {
    auto* whole = new QVBoxLayout(this);

    Cambiado = Named(new QLabel(QStringLiteral(
                         "¡Atención! El certificado de este servidor ha cambiado desde que "
                         "decidió confiar en él. Si no sabe por qué ha cambiado, no continúe: "
                         "otro equipo podría estar haciéndose pasar por el servidor.")),
                     "Cambiado");
    Cambiado->setWordWrap(true);
    QFont bold = Cambiado->font();
    bold.setBold(true);
    Cambiado->setFont(bold);
    Cambiado->setVisible(info.Changed);
    whole->addWidget(Cambiado);

    auto* intro = Named(new QLabel(QStringLiteral("No se puede confirmar la identidad del "
                                                  "servidor. Compruebe su certificado antes "
                                                  "de continuar.")),
                        "Intro");
    intro->setWordWrap(true);
    whole->addWidget(intro);

    auto* facts = new QFormLayout;
    Servidor = FactLabel(host, "Servidor");
    Sujeto = FactLabel(Text(info.Subject), "Sujeto");
    Emisor = FactLabel(Text(info.Issuer), "Emisor");
    ValidoDesde = FactLabel(Text(info.NotBefore), "ValidoDesde");
    ValidoHasta = FactLabel(Text(info.NotAfter), "ValidoHasta");
    Huella = FactLabel(Text(info.Fingerprint), "Huella");
    Huella->setFont(QFont(QStringLiteral("monospace")));
    facts->addRow(QStringLiteral("Servidor:"), Servidor);
    facts->addRow(QStringLiteral("Emitido para:"), Sujeto);
    facts->addRow(QStringLiteral("Emitido por:"), Emisor);
    facts->addRow(QStringLiteral("Válido desde:"), ValidoDesde);
    facts->addRow(QStringLiteral("Válido hasta:"), ValidoHasta);
    facts->addRow(QStringLiteral("Huella SHA-256:"), Huella);
    // The labels were made without a parent; joining this layout to the dialog's own one makes the
    // dialog their owner, which deletes them with itself.
    whole->addLayout(facts);

    // This sentence can quote the host or one of the certificate's dates, so it goes through
    // FactLabel too and is shown as plain text.
    Motivo = FactLabel(CertificateProblemText(info, host), "Motivo");
    whole->addWidget(Motivo);
    Detalle = FactLabel(CertificateReasonText(info.Detail), "Detalle");
    QFont small = Detalle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    Detalle->setFont(small);
    Detalle->setVisible(!info.Detail.empty());
    whole->addWidget(Detalle);
}

// "Cancelar" is the default: Enter, like Esc, never trusts a certificate by accident.
void TCertificateForm::CreateButtons() {
    ConfiarSiempre = Named(new QPushButton(QStringLiteral("Confiar siempre")), "ConfiarSiempre");
    SoloEstaVez = Named(new QPushButton(QStringLiteral("Solo esta vez")), "SoloEstaVez");
    Cancelar = Named(new QPushButton(QStringLiteral("Cancelar")), "Cancelar");
    // A button with auto-default on becomes the dialog's default while it has the focus. Left on,
    // moving to a trust button with Tab would take Enter away from "Cancelar".
    for (QPushButton* button : {ConfiarSiempre, SoloEstaVez})
        button->setAutoDefault(false);
    Cancelar->setDefault(true);

    // done() closes the dialog and keeps the code for result(). The codes 10 and 11 stay clear of
    // QDialog's own Rejected (0) and Accepted (1), so a plain accept() would not count as trust
    // either.
    connect(ConfiarSiempre, &QPushButton::clicked, this, [this] { done(TrustedAlways); });
    connect(SoloEstaVez, &QPushButton::clicked, this, [this] { done(TrustedOnce); });
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ConfiarSiempre);
    buttons->addWidget(SoloEstaVez);
    buttons->addWidget(Cancelar);
    // The cast holds only as long as CreateFacts installs a QVBoxLayout; a change of layout type
    // there must be made here as well.
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    Cancelar->setFocus();
}

// Meant to be read after the dialog has closed. Before that, result() is still 0, and the answer
// is Refuse.
TCertificateTrust TCertificateForm::Answer() const {
    switch (result()) {
    case TrustedAlways:
        return TCertificateTrust::Always;
    case TrustedOnce:
        return TCertificateTrust::Once;
    default:
        return TCertificateTrust::Refuse;
    }
}

TCertificateTrust AskCertificateTrust(QWidget* parent, const TCertificateInfo& info,
                                      const QString& host) {
    TCertificateForm dialog(info, host, parent);
    dialog.exec();
    return dialog.Answer();
}
