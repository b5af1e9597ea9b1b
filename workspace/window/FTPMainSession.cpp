// The session behind the remote pane: its profile kept for as long as the window works with that
// server, the keep-alive that stops an idle session from timing out, reopening a session the
// server closed anyway, and remote names kept as the bytes the server sent.

#include "workspace/window/FTPMain.h"

#include "settings/Conectar.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/NameText.h"
#include "workspace/window/WindowInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTimer>

#include <string>

void TFormMain::WireSession() {
    KeepAlive = new QTimer(this);
    KeepAlive->setObjectName(QStringLiteral("KeepAlive"));
    KeepAlive->setSingleShot(true);
    connect(KeepAlive, &QTimer::timeout, this, Guarded([this] { KeepAliveTick(); }));
}

// Taken from the engine once the connect command has put the dialog's choices into it.
void TFormMain::RememberSession(const TConnectForm& dialog) {
    Session.Host = NMFTP1.Host;
    Session.Port = NMFTP1.Port;
    Session.UserID = NMFTP1.UserID;
    Session.Password = NMFTP1.Password;
    Session.Proxy = NMFTP1.Proxy;
    Session.ProxyPort = NMFTP1.ProxyPort;
    Session.Passive = NMFTP1.Passive;
    Session.Security = NMFTP1.Security;
    Session.CaFile = NMFTP1.CaFile;
    Session.TrustedFingerprint = NMFTP1.TrustedFingerprint;
    Session.FingerprintOnly = NMFTP1.FingerprintOnly;
    bool known = true;
    const QString charset = dialog.CharsetName();
    Session.Charset = CharsetFromName(charset.toStdString(), known);
    if (!known)
        AddLogLine(
            QStringLiteral("Juego de caracteres desconocido \"%1\": se usa \"auto\"").arg(charset));
    Session.KeepDates = dialog.Fechas->isChecked();
    NMFTP1.NameCharset = Session.Charset;
    Session.KeepAliveSeconds = dialog.Mantener->value();
    Session.Connections = dialog.Conexiones->value();
    SessionLost = false;
}

void TFormMain::OpenSession(TNMFTP& engine) const {
    engine.Host = Session.Host;
    engine.Port = Session.Port;
    engine.UserID = Session.UserID;
    engine.Password = Session.Password;
    engine.Proxy = Session.Proxy;
    engine.ProxyPort = Session.ProxyPort;
    engine.Passive = Session.Passive;
    engine.Security = Session.Security;
    engine.CaFile = Session.CaFile;
    engine.TrustedFingerprint = Session.TrustedFingerprint;
    engine.NameCharset = Session.Charset;
    engine.FingerprintOnly = Session.FingerprintOnly;
    engine.Connect();
}

// One timer, armed only while a session is open and idle: it fires once per interval and costs
// nothing in between.
void TFormMain::RestartKeepAlive() {
    if (!KeepAlive)
        return;
    if (!Connected || Session.KeepAliveSeconds <= 0) {
        KeepAlive->stop();
        return;
    }
    KeepAlive->start(Session.KeepAliveSeconds * 1000);
}

// Never inside a running command: between its steps the session is the command's.
void TFormMain::KeepAliveTick() {
    if (!Connected)
        return;
    if (EngineCallRunning() || BusyCursorShown) {
        RestartKeepAlive();
        return;
    }
    RunEngineCall([this] { NMFTP1.KeepAlive(); });
}

// The server closed a session the user had open (an idle limit, a restart): the pane keeps what
// it shows, and the next command opens the session again.
void TFormMain::NoteSessionLost() {
    SessionLost = true;
    if (KeepAlive)
        KeepAlive->stop();
    // A session closed by a cancel is lost as well: its reply was still owed.
    AddLogLine(AbortRequested && BusyCursorShown
                   ? QStringLiteral("La sesión se ha cerrado al cancelar; se abrirá de nuevo con "
                                    "la próxima orden")
                   : QStringLiteral("El servidor ha cerrado la sesión; se abrirá de nuevo con la "
                                    "próxima orden"));
}

void TFormMain::CloseOnPurpose(const std::function<void()>& close) {
    ClosingOnPurpose = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{ClosingOnPurpose};
    SessionLost = false;
    close();
}

std::string TFormMain::PaneFolderBytes() const {
    const int at = ComboBox2 ? ComboBox2->currentIndex() : -1;
    return at < 0 ? std::string() : ComboBox2->itemData(at).toByteArray().toStdString();
}

bool TFormMain::EnsureSession() {
    if (Connected || !SessionLost)
        return true;
    SessionLost = false;
    const std::string folder = PaneFolderBytes();
    BeginConnecting();
    const TBusyEnd busyEnd(*this);
    const int failuresShown = FailuresShown;
    RunEngineCall([this] { OpenSession(NMFTP1); });
    if (!Connected) {
        // Told once: by the engine's events, or else (a server that turns the session away in
        // its greeting) as a connection that failed.
        if (FailuresShown == failuresShown)
            NMFTP1ConnectionFailed();
        EndConnecting();
        ShowDisconnected();
        return false;
    }
    Connecting = false;
    CurrentType = 3; // a new session: the first transfer sets the type again
    if (folder.empty())
        return true;
    if (RunEngineCall([&] { NMFTP1.ChangeRemoteDir(folder); }) && LastCommandOk)
        return true;
    // Names in the command are relative to the folder the pane shows; anywhere else they could
    // hit other files of the same name. The pane shows where the session is instead.
    if (Connected) {
        ShowWarningMessage(this, QStringLiteral("No se puede volver a la carpeta remota %1")
                                     .arg(IsolatedName(ShownName(folder))));
        ListRemoteDir();
    }
    return false;
}

std::string TFormMain::RemoteNameBytes(int row) const {
    const std::string& bytes = ListView2->NameBytes(row);
    // A row the server did not name (one the window added itself) goes by its text.
    return bytes.empty() ? ListView2->Caption(row).toStdString() : bytes;
}

QString TFormMain::ShownName(const std::string& bytes) const {
    // Most names are UTF-8: shown without the copy the decoder makes.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromStdString(NMFTP1.ShownName(bytes));
}

std::string TFormMain::TypedNameBytes(const QString& name, const std::string& replaced) const {
    return NMFTP1.TypedName(name.toStdString(), replaced);
}
