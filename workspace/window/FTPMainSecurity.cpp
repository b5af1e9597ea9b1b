// TLS as the connection profile chooses it: the choice and the trusted certificate put into the
// engine before each connection, and the user's answer for a certificate that failed the check.

#include "workspace/window/FTPMain.h"

#include "settings/Conectar.h"
#include "settings/ProfileSecurity.h"
#include "workspace/dialogs/CertificateDialog.h"

#include <QComboBox>
#include <QLineEdit>

void TFormMain::WireSecurity() {
    NMFTP1.OnCertificateCheck = [this](const TCertificateInfo& info) {
        return NMFTP1CertificateCheck(info);
    };
}

void TFormMain::ApplyProfileSecurity(const TConnectForm& dialog) {
    ConnectionProfile = dialog.ProEdit->text();
    switch (dialog.Cifrado->currentIndex()) {
    case ProfileSecurity::ExplicitTls:
        NMFTP1.Security = TFtpSecurity::Explicit;
        break;
    case ProfileSecurity::ImplicitTls:
        NMFTP1.Security = TFtpSecurity::Implicit;
        break;
    case ProfileSecurity::Plain:
        NMFTP1.Security = TFtpSecurity::None;
        break;
    default:
        // The profile holds a choice the dialog could not read. Asking for TLS sends nothing
        // of the login to a server that cannot protect it; plain FTP would send the password
        // in clear.
        NMFTP1.Security = TFtpSecurity::Explicit;
        break;
    }
    // Read when connecting, not kept from an earlier one: the dialog may have dropped it.
    NMFTP1.TrustedFingerprint = ProfileSecurity::ReadHuella(ConnectionProfile.toStdString());
}

// Runs inside the engine's wait for the handshake, before anything of the login is sent. The
// dialog is parented to the window, whose contents (not the window itself) are what commands
// disable, so it takes input whatever runs.
TCertificateTrust TFormMain::NMFTP1CertificateCheck(const TCertificateInfo& info) {
    const TCertificateTrust answer =
        AskCertificateTrust(this, info, QString::fromStdString(NMFTP1.Host));
    if (answer == TCertificateTrust::Always) {
        // A profile renamed or deleted meanwhile keeps nothing: the answer still holds for
        // this connection.
        if (ProfileSecurity::StoreHuella(ConnectionProfile.toStdString(), info.Fingerprint))
            NMFTP1.TrustedFingerprint = ProfileSecurity::FingerprintText(info.Fingerprint);
    }
    return answer;
}
