#pragma once

// "Certificado del servidor": what the user is shown of a server certificate that failed the
// check, and the answer: trust it always, this once, or not at all.

#include "engine/FtpSecurity.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TCertificateForm : public QDialog {
    Q_OBJECT

public:
    // host: the server as the user typed it, the name the certificate was checked against.
    TCertificateForm(const TCertificateInfo& info, const QString& host, QWidget* parent);

    // Refuse unless "Confiar siempre" or "Solo esta vez" closed the dialog.
    TCertificateTrust Answer() const;

    QLabel* Cambiado = nullptr; // shown only when a trusted certificate was replaced
    QLabel* Servidor = nullptr;
    QLabel* Sujeto = nullptr;
    QLabel* Emisor = nullptr;
    QLabel* ValidoDesde = nullptr;
    QLabel* ValidoHasta = nullptr;
    QLabel* Huella = nullptr;
    QLabel* Motivo = nullptr;
    QLabel* Detalle = nullptr; // the library's own words, in smaller print
    QPushButton* ConfiarSiempre = nullptr;
    QPushButton* SoloEstaVez = nullptr;
    QPushButton* Cancelar = nullptr;

private:
    void CreateFacts(const TCertificateInfo& info, const QString& host);
    void CreateButtons();
};

// Shows the dialog modally over parent and returns the answer.
TCertificateTrust AskCertificateTrust(QWidget* parent, const TCertificateInfo& info,
                                      const QString& host);

// Why the certificate is not trusted, in the user's words.
QString CertificateProblemText(const TCertificateInfo& info, const QString& host);
