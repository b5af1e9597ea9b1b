// Opening and closing the FTP session: the connect and disconnect commands, the two looks of
// the window and the handlers of the engine's connection, result and error events.

#include "workspace/window/FTPMain.h"

#include "settings/Conectar.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/WindowInput.h"

#include "platform/PsockTls.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

// A text that should have been a whole number; the message is what the user is shown.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decimal, optionally signed, after any leading blanks, within 32 bits; anything else raises.
int StrToInt(const QString& text) {
    const std::string digits = text.toStdString();
    const auto fail = [&digits] {
        return EConvertError("'" + digits + "' is not a valid integer value");
    };
    std::size_t at = digits.find_first_not_of(' ');
    if (at == std::string::npos)
        throw fail();
    const bool negative = digits[at] == '-';
    if (digits[at] == '-' || digits[at] == '+')
        ++at;
    if (at == digits.size())
        throw fail();
    int64_t value = 0;
    for (; at < digits.size(); ++at) {
        if (digits[at] < '0' || digits[at] > '9')
            throw fail();
        value = value * 10 + (digits[at] - '0');
        if (value > int64_t(INT_MAX) + 1)
            throw fail();
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        throw fail();
    return static_cast<int>(value);
}

// The end of "Conectando", whichever way the connect command ends.
class TConnectingEnd {
public:
    explicit TConnectingEnd(TFormMain& form) : Form(form) {}
    ~TConnectingEnd() { Form.EndConnecting(); }
    TConnectingEnd(const TConnectingEnd&) = delete;
    TConnectingEnd& operator=(const TConnectingEnd&) = delete;

private:
    TFormMain& Form;
};

void SetEnabled(QAction* control, bool enabled) {
    if (control)
        control->setEnabled(enabled);
}

} // namespace

void TFormMain::WireConnection() {
    for (QAction* command : {Conectar, Conectar1})
        connect(command, &QAction::triggered, this, Guarded([this] { ConectarClick(); }));
    for (QAction* command : {Desconectar, Desconectar1})
        connect(command, &QAction::triggered, this, Guarded([this] { DesconectarClick(); }));

    NMFTP1.OnConnect = [this] { NMFTP1Connect(); };
    NMFTP1.OnDisconnect = [this] { NMFTP1Disconnect(); };
    NMFTP1.OnSuccess = [this](TCmdType type) { NMFTP1Success(type); };
    NMFTP1.OnFailure = [this](bool& handled, TCmdType type) { NMFTP1Failure(handled, type); };
    NMFTP1.OnError = [this](uint16_t errNo, const std::string& errMsg) {
        NMFTP1Error(errNo, errMsg);
    };
    NMFTP1.OnConnectionFailed = [this] { NMFTP1ConnectionFailed(); };
    NMFTP1.OnAuthenticationNeeded = [this](bool& handled) { NMFTP1AuthenticationNeeded(handled); };
    NMFTP1.OnInvalidHost = [this](bool& handled) { NMFTP1InvalidHost(handled); };
    NMFTP1.OnUnSupportedFunction = [this](TCmdType type) { NMFTP1UnSupportedFunction(type); };
    NMFTP1.OnConnectionRequired = [this](bool& handled) { NMFTP1ConnectionRequired(handled); };
    WireSession();
}

bool TFormMain::RunEngineCall(const std::function<void()>& call) {
    struct TCount {
        int& Calls;
        explicit TCount(int& calls) : Calls(calls) { ++Calls; }
        ~TCount() { --Calls; }
    };
    bool ok = true;
    {
        const TCount running(EngineCalls);
        try {
            call();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    // The session is idle from here until the next call.
    if (EngineCalls == 0)
        RestartKeepAlive();
    return ok;
}

void TFormMain::ConectarClick() {
    // The engine has no guard against a second call started from a handler that runs inside
    // its wait.
    if (EngineCallRunning())
        return;

    const auto dialog = std::make_unique<TConnectForm>();
    if (dialog->ShowModal() != TConnectForm::mrOk)
        return;
    // Only now does anything connect: the status bar says so from here, not while the user
    // fills in the dialog.
    BeginConnecting();
    const TConnectingEnd connectingEnd(*this);

    if (Connected)
        CloseOnPurpose([this] { RunEngineCall([this] { NMFTP1.Disconnect(); }); });

    NMFTP1.Host = dialog->Host->text().toStdString();
    NMFTP1.UserID = dialog->UserID->text().toStdString();
    NMFTP1.Password = dialog->Password->text().toStdString();
    NMFTP1.Port = StrToInt(dialog->Port->text());
    if (dialog->Proxy->isChecked()) {
        NMFTP1.Proxy = dialog->ProxyHost->text().toStdString();
        NMFTP1.ProxyPort = StrToInt(dialog->ProxyPort->text());
    } else {
        NMFTP1.Proxy.clear();
    }
    NMFTP1.Passive = dialog->Pasivo->isChecked();
    ApplyProfileSecurity(*dialog);
    RememberSession(*dialog);

    if (!dialog->DirLocal->text().isEmpty())
        ChangeLocalDir(dialog->DirLocal->text());

    ConnectAndEnter(dialog->DirRemote->text());
}

void TFormMain::ConnectAndEnter(const QString& dirRemote) {
    // The login may wait on a server that stopped answering; "Desconectar" is the way out,
    // even before the connected look offers it.
    SetDesconectarEnabled(true);
    RunEngineCall([&] {
        NMFTP1.Connect();
        CurrentType = 3; // matches no type: the first transfer sets it on the server
        if (!dirRemote.isEmpty())
            NMFTP1.SendCommand("CWD " + dirRemote.toStdString());
        ListRemoteDir();
    });
    if (!Connected)
        SetDesconectarEnabled(false);
}

void TFormMain::DesconectarClick() {
    if (EngineCallRunning()) {
        // A waiting call may never get its reply: end it and close without "QUIT".
        CloseOnPurpose([this] {
            try {
                NMFTP1.CancelAndClose();
            } catch (const std::exception&) {
            }
        });
        return;
    }
    if (!Connected && SessionLost) {
        // The server closed it already; only the look is left to change.
        SessionLost = false;
        ShowDisconnected();
        return;
    }
    CloseOnPurpose([this] { RunEngineCall([this] { NMFTP1.Disconnect(); }); });
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // A call waiting on a server that stopped answering would keep the program running with
    // no window: end it as "Desconectar" does.
    if (EngineCallRunning())
        DesconectarClick();
    QMainWindow::closeEvent(event);
}

void TFormMain::NMFTP1Connect() {
    Connected = true;
    SessionLost = false;
    // Whatever made it trusted (the system's authorities, the profile, the user's answer for this
    // connection), a session opened again takes this certificate without asking.
    if (const TTlsSession* tls = NMFTP1.Tls())
        Session.TrustedFingerprint = tls->PeerCertificate().Fingerprint;
    ShowConnected();
}

void TFormMain::NMFTP1Disconnect() {
    const bool lost = Connected && !ClosingOnPurpose && !Destroying;
    Connected = false;
    if (lost) {
        NoteSessionLost();
        return;
    }
    if (KeepAlive)
        KeepAlive->stop();
    if (!Destroying)
        ShowDisconnected();
}

void TFormMain::NMFTP1Success(TCmdType) {
    LastCommandOk = true;
}

void TFormMain::NMFTP1Failure(bool& handled, TCmdType) {
    // Never handled: the engine raises the failure to its caller, which stops its sequence.
    handled = false;
    LastCommandOk = false;
}

void TFormMain::NMFTP1Error(uint16_t, const std::string& errMsg) {
    ++FailuresShown;
    // A socket error ends a connection attempt.
    EndConnecting();
    ShowPlainMessage(this, QString::fromStdString(errMsg));
}

void TFormMain::NMFTP1ConnectionFailed() {
    ++FailuresShown;
    // The attempt has ended: the status bar must not say "Conectando" behind the box.
    EndConnecting();
    ShowWarningMessage(this, ConnectionFailedText());
}

QString TFormMain::ConnectionFailedText() const {
    const QString host = QString::fromStdString(NMFTP1.Host);
    const QString reply = QString::fromStdString(NMFTP1.ConnectFailureText).trimmed();
    switch (NMFTP1.ConnectFailure()) {
    case TConnectFailure::Login:
        return QStringLiteral("El servidor ha rechazado el usuario o la contraseña.\n"
                              "Usuario: %1\nRespuesta del servidor: %2")
            .arg(QString::fromStdString(NMFTP1.UserID), reply);
    case TConnectFailure::Tls:
        return QStringLiteral("El servidor %1 ha rechazado la conexión cifrada (TLS).\n%2")
            .arg(host, reply);
    case TConnectFailure::Refused:
        return QStringLiteral("No se ha podido establecer la conexión con %1: ningún servidor "
                              "atiende en el puerto %2 (conexión rechazada).")
            .arg(NMFTP1.Proxy.empty() ? host : QString::fromStdString(NMFTP1.Proxy))
            .arg(NMFTP1.Proxy.empty() ? NMFTP1.Port : NMFTP1.ProxyPort);
    case TConnectFailure::Connection:
        break;
    }
    // A server that turns the session away in its greeting says why.
    const QString failed = QStringLiteral("No se ha podido establecer la conexión con ") + host;
    return reply.isEmpty() ? failed : failed + QStringLiteral("\n") + reply;
}

void TFormMain::NMFTP1AuthenticationNeeded(bool& handled) {
    handled = false;
    ShowWarningMessage(
        this,
        QStringLiteral("Identificacion necesaria. Falta el nombre de usuario o la contraseña."));
}

void TFormMain::NMFTP1InvalidHost(bool& handled) {
    handled = false;
    ++FailuresShown;
    EndConnecting();
    ShowWarningMessage(this, QStringLiteral("Host o dirección erronea"));
}

void TFormMain::NMFTP1UnSupportedFunction(TCmdType) {
    ShowWarningMessage(this, QStringLiteral("Función no soportada"));
}

void TFormMain::NMFTP1ConnectionRequired(bool& handled) {
    handled = false;
    ShowWarningMessage(this,
                       QStringLiteral("Necesita estar conectado para realizar esta operación"));
}

void TFormMain::ShowConnected() {
    StatusPanels[1]->setText(QStringLiteral("Conectado"));
    Panel4->setText(QStringLiteral("Sistema remoto: ") + QString::fromStdString(NMFTP1.Host));
    Upload->setEnabled(ListView1->SelCount() > 0);
    Transferir2->setEnabled(Upload->isEnabled());
    for (QAction* control : {SubirR, IraR, NuevaCarpetaR, Nuevacarpeta4, ActualizarR, Actualizar4,
                             Desconectar, Desconectar1, VistaR, Sincronizar})
        control->setEnabled(true);
}

void TFormMain::ShowDisconnected() {
    if (StatusPanels[1])
        StatusPanels[1]->setText(QStringLiteral("Desconectado"));
    if (Panel4)
        Panel4->setText(QStringLiteral("Sistema remoto"));
    if (ComboBox2) {
        ComboBox2->clear();
        ComboBox2->setCurrentText(QString());
    }
    if (ListView2) {
        ListView2->Clear();
        RemotePaneEntries.clear();
        RefreshCompareMarks();
    }
    for (QAction* control :
         {Upload, Transferir2, Download, Bajar2, SubirR, IraR, NuevaCarpetaR, Nuevacarpeta4,
          ActualizarR, Actualizar4, Desconectar, Desconectar1, VistaR, Sincronizar})
        SetEnabled(control, false);
}

void TFormMain::SetDesconectarEnabled(bool enabled) {
    Desconectar->setEnabled(enabled);
    Desconectar1->setEnabled(enabled);
}
