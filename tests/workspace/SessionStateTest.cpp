// What the window says about its session and what it offers, against pyftpdlib: "Conectando"
// only while a session is being opened, "Conectado" while one is open or the next command opens
// it again, the commands that go with it, and Esc in the progress dialog after a question.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QAbstractItemView>

using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;
using namespace transfertest;

namespace {

// Gives the list the focus as a click into it would, and waits until it has it.
bool FocusList(TListView* list) {
    QAbstractItemView* view = list->ActiveView();
    view->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([view] { return view->hasFocus(); }, 5000);
}

// The remote commands that a session the next command can open again must leave available;
// empty when each is enabled.
QString RemoteCommandsOff(const TFormMain& form) {
    for (QAction* control :
         {form.SubirR, form.IraR, form.NuevaCarpetaR, form.Nuevacarpeta4, form.NuevaCarpeta2,
          form.ActualizarR, form.Actualizar4, form.Actualizar2, form.VistaR, form.Desconectar})
        if (!control->isEnabled())
            return control->objectName() + QStringLiteral(" is disabled");
    return {};
}

// The status bar's two texts, "panel 0 / panel 1".
QString StatusOf(const TFormMain& form) {
    return form.StatusPanels[0]->text() + QStringLiteral(" / ") + form.StatusPanels[1]->text();
}

} // namespace

class SessionStateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectingOnlyWhileConnecting_data();
    void connectingOnlyWhileConnecting();
    void idleCloseLeavesEveryCommandAndF5Reopens();
    void serverGoneInATransfer_data();
    void serverGoneInATransfer();
    void escAfterExistingFileQuestionCancels();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    QString StartFolder;
    fs::path LocalRoot;
};

void SessionStateTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(QDir(Local->path()).canonicalPath().toStdString());
    QVERIFY(QDir::setCurrent(Local->path()));
}

void SessionStateTest::cleanup() {
    QDir::setCurrent(StartFolder);
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

void SessionStateTest::connectingOnlyWhileConnecting_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("accepted") << QString::fromLatin1(PyFtpServer::Password);
    QTest::newRow("wrong password") << QStringLiteral("secreto");
}

// The status bar through a connect command: the dialog, the login, the outcome.
void SessionStateTest::connectingOnlyWhileConnecting() {
    QFETCH(QString, password);
    const bool accepted = password == QString::fromLatin1(PyFtpServer::Password);
    PyFtpServer server;
    SeedProfile(server.Port(), PyFtpServer::User, password.toLatin1().constData());
    TFormMain form;
    form.FormCreate();
    QCOMPARE(StatusOf(form), QStringLiteral("Preparado / Desconectado"));

    QString atDialog;
    QString atLogin;
    QStringList boxes;
    QStringList atBoxes;
    form.NMFTP1.OnStatus = [&, shown = form.NMFTP1.OnStatus](const std::string& status) {
        shown(status);
        if (status.rfind("USER ", 0) == 0)
            atLogin = StatusOf(form);
    };
    QTimer answer;
    answer.setInterval(5);
    QPointer<QWidget> answered;
    connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;
        answered = modal;
        if (auto* dialog = qobject_cast<TConnectForm*>(modal)) {
            atDialog = StatusOf(form);
            dialog->Ok->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            atBoxes << StatusOf(form);
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start();
    form.Conectar1->trigger();
    answer.stop();

    // Nothing connects while the user fills in the dialog.
    QCOMPARE(atDialog, QStringLiteral("Preparado / Desconectado"));
    QCOMPARE(atLogin, QStringLiteral("Conectando / Desconectado"));
    QCOMPARE(form.Connected, accepted);
    if (accepted) {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(StatusOf(form), QStringLiteral("Preparado / Conectado"));
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(
                 QStringLiteral("El servidor ha rechazado el usuario o la contraseña.")),
             qPrintable(boxes.first()));
    QVERIFY2(boxes.first().contains(QStringLiteral("tester")), qPrintable(boxes.first()));
    QVERIFY2(boxes.first().endsWith(QStringLiteral("530 Authentication failed.")),
             qPrintable(boxes.first()));
    QCOMPARE(atBoxes.first(), QStringLiteral("Preparado / Desconectado"));
    QCOMPARE(StatusOf(form), QStringLiteral("Preparado / Desconectado"));
}

// The server closes the idle session; the window still says "Conectado", and everything it
// offers works: F5 in the local pane sends the selected file over a session opened again.
void SessionStateTest::idleCloseLeavesEveryCommandAndF5Reopens() {
    PyFtpServerOptions options;
    options.IdleTimeoutSeconds = 2;
    PyFtpServer server(options);
    WriteFile(LocalRoot / "nuevo.txt", "contenido");
    const auto form =
        FormConnectedByCommand(server.Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    QApplication::setActiveWindow(form.get());

    QTRY_VERIFY_WITH_TIMEOUT(!form->Connected, 20000); // pyftpdlib's "421" after 2 s
    QCOMPARE(StatusOf(*form), QStringLiteral("Preparado / Conectado"));
    QCOMPARE(RemoteCommandsOff(*form), QString());
    QVERIFY(FocusList(form->ListView1));
    QTest::keyClick(form->ListView1->ActiveView(), Qt::Key_Home);
    QCOMPARE(form->ListView1->SelCount(), 1);
    QVERIFY(form->Upload->isEnabled());
    QVERIFY(form->Transferir1->isEnabled());
    QVERIFY(form->Transferir2->isEnabled());

    TModalAnswerer answerer;
    QTest::keyClick(form->ListView1->ActiveView(), Qt::Key_F5);

    QCOMPARE(ReadFile(server.Home() / "nuevo.txt"), std::string("contenido"));
    QVERIFY2(answerer.Boxes.isEmpty(), qPrintable(answerer.Boxes.join(QLatin1Char('\n'))));
    QCOMPARE(server.Logins(), 2);
    QVERIFY(form->Connected);
    QCOMPARE(StatusOf(*form), QStringLiteral("Preparado / Conectado"));
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(RemoteCommandsOff(*form), QString());
}

void SessionStateTest::serverGoneInATransfer_data() {
    QTest::addColumn<bool>("serverStays");
    QTest::newRow("only the session dropped: Actualizar opens it again") << true;
    QTest::newRow("the server gone: Actualizar says so, the window is disconnected") << false;
}

// The server drops the session in the middle of a download. The window keeps what it offers;
// the next command either opens the session again or says why it cannot, and the window then
// shows what is true.
void SessionStateTest::serverGoneInATransfer() {
    QFETCH(bool, serverStays);
    PyFtpServerOptions options;
    options.DropOn = "corta.bin";
    auto server = std::make_unique<PyFtpServer>(options);
    WriteFile(server->Home() / "corta.bin", BinaryBytes(200000, 3));
    const int port = server->Port();
    const auto form = FormConnectedByCommand(port, PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);

    TModalAnswerer answerer;
    SelectInPane(form->ListView2, {QStringLiteral("corta.bin")}, {});
    form->DownloadClick();

    QCOMPARE(answerer.Boxes.size(), 1); // the lost session, named
    QVERIFY2(answerer.Boxes.first().startsWith(QStringLiteral("Se ha perdido la conexión")),
             qPrintable(answerer.Boxes.first()));
    QVERIFY(!form->Connected);
    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(StatusOf(*form), QStringLiteral("Preparado / Conectado"));
    QCOMPARE(RemoteCommandsOff(*form), QString());

    if (!serverStays)
        server.reset();
    form->ActualizarR->trigger();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(form->Connected, serverStays);
    if (serverStays) {
        QCOMPARE(answerer.Boxes.size(), 1);
        QCOMPARE(server->Logins(), 2);
        QCOMPARE(StatusOf(*form), QStringLiteral("Preparado / Conectado"));
        QCOMPARE(RemoteCommandsOff(*form), QString());
        QCOMPARE(form->ListView2->Count(), 1);
        QCOMPARE(form->ListView2->Caption(0), QStringLiteral("corta.bin"));
        return;
    }
    QCOMPARE(answerer.Boxes.size(), 2);
    QCOMPARE(answerer.Boxes.last(),
             QStringLiteral("No se ha podido establecer la conexión con 127.0.0.1: ningún "
                            "servidor atiende en el puerto %1 (conexión rechazada).")
                 .arg(port));
    QCOMPARE(StatusOf(*form), QStringLiteral("Preparado / Desconectado"));
    QVERIFY(!form->ActualizarR->isEnabled());
    QVERIFY(!form->NuevaCarpetaR->isEnabled());
    QCOMPARE(form->ListView2->Count(), 0);
}

// "Archivo existente" answered with "Sobrescribir", then Esc pressed as a user presses it, into
// whatever has the focus: the download stops and the old file stays.
void SessionStateTest::escAfterExistingFileQuestionCancels() {
    PyFtpServer server;
    const std::string fresh = BinaryBytes(3 << 20, 5);
    WriteFile(server.Home() / "informe.bin", fresh);
    WriteFile(LocalRoot / "informe.bin", "la copia de antes");
    const auto form =
        FormConnectedByCommand(server.Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    QApplication::setActiveWindow(form.get());

    TModalAnswerer answerer; // "Sobrescribir"
    bool pressed = false;
    QString focusedAtEsc;
    form->NMFTP1.OnPacketRecvd = [&, shown = form->NMFTP1.OnPacketRecvd] {
        shown();
        if (pressed || answerer.Asked.isEmpty())
            return;
        pressed = true;
        // A moment for the window system to settle the focus after the question closed, as a
        // user takes one before the next key.
        // Waited for in vain when the focus stays elsewhere: the key then goes there.
        const bool settled = QTest::qWaitFor(
            [&] { return QApplication::activeWindow() == form->ProgressForm; }, 3000);
        Q_UNUSED(settled);
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow() ? QApplication::activeWindow() : form.get();
        focusedAtEsc = target->window()->objectName();
        QTest::keyClick(target, Qt::Key_Escape);
    };
    SelectInPane(form->ListView2, {QStringLiteral("informe.bin")}, {});
    form->DownloadClick();

    QCOMPARE(answerer.Asked.size(), 1);
    QVERIFY2(pressed, "the download never started");
    QCOMPARE(focusedAtEsc, QStringLiteral("ProgressForm"));
    QVERIFY(form->AbortRequested);
    QCOMPARE(ReadFile(LocalRoot / "informe.bin"), std::string("la copia de antes"));
    QVERIFY(LogTexts(*form).contains(QStringLiteral("Transferencia cancelada: \"informe.bin\"")));
    QCOMPARE(CommandEndMismatch(*form), QString());

    // The window answers the next command at once.
    answerer.Existing = [](TExistingFileForm& question) { return question.Sobrescribir; };
    form->DownloadClick();
    QVERIFY(!form->AbortRequested);
    QVERIFY(ReadFile(LocalRoot / "informe.bin") == fresh);
}

QTEST_MAIN(SessionStateTest)
#include "SessionStateTest.moc"
