// The window against a real server that stops answering one command: "Cancelar" and Esc on the
// progress dialog end the command within seconds while a reply is awaited, and the window
// answers the next command. An unanswered keep-alive is noticed within its bound, and no
// keep-alive goes out while a transfer waits at "Archivo existente".

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

using namespace transfertest;
using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;

namespace {

constexpr qint64 EndsWithinMs = 5000; // a reply is awaited 30 s: this catches "never"
constexpr qint64 CancelAfterMs = 300;

bool Logged(TFormMain& form, const QString& start) {
    const QStringList texts = LogTexts(form);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& text) { return text.startsWith(start); });
}

bool Listed(const TListView& pane, const QString& name) {
    for (int row = 0; row < pane.Count(); ++row)
        if (pane.Caption(row) == name)
            return true;
    return false;
}

// Presses Esc on the progress dialog (or clicks its "Cancelar") once the log shows the command
// waiting, a moment later, and notes when.
class TCancelWhenWaiting : public QObject {
public:
    TCancelWhenWaiting(TFormMain& form, QString waiting, bool escape)
        : Form(form), Waiting(std::move(waiting)), Escape(escape) {
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, &TCancelWhenWaiting::Poll);
        Timer.start();
    }
    QElapsedTimer Pressed;

private:
    void Poll() {
        if (Pressed.isValid() || !Form.ProgressForm)
            return;
        if (!Seen.isValid()) {
            if (Logged(Form, Waiting))
                Seen.start();
            return;
        }
        if (Seen.elapsed() < CancelAfterMs)
            return;
        Pressed.start();
        if (Escape)
            QTest::keyClick(Form.ProgressForm, Qt::Key_Escape);
        else
            QTest::mouseClick(Form.ProgressForm->Button1, Qt::LeftButton);
    }

    TFormMain& Form;
    QString Waiting;
    bool Escape;
    QElapsedTimer Seen;
    QTimer Timer;
};

} // namespace

class TransferCancelWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cancelWhileAReplyIsAwaited_data();
    void cancelWhileAReplyIsAwaited();
    void unansweredKeepAlive();
    void noKeepAliveWhileAQuestionWaits();

private:
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    std::unique_ptr<PyFtpServer> Server;
    QString StartFolder;
    fs::path LocalRoot;
};

void TransferCancelWindowTest::init() {
    Settings = std::make_unique<TTestSettings>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(Settings->Path(QStringLiteral("data"))));
    Local = std::make_unique<QTemporaryDir>();
    StartFolder = QDir::currentPath();
    LocalRoot = fs::path(Local->path().toStdString());
    QVERIFY(QDir::setCurrent(Local->path()));
}

void TransferCancelWindowTest::cleanup() {
    Server.reset();
    QDir::setCurrent(StartFolder);
    Local.reset();
    qunsetenv("XDG_DATA_HOME");
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

void TransferCancelWindowTest::cancelWhileAReplyIsAwaited_data() {
    QTest::addColumn<QString>("silent"); // the command left unanswered
    QTest::addColumn<int>("silentFrom"); // the probe of the fixture is the server's session 1
    QTest::addColumn<int>("dataRate");   // 0: data at full speed
    QTest::addColumn<int>("sessions");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("waiting"); // the log line that shows the wait
    QTest::addColumn<bool>("escape");

    QTest::newRow("MFMT of \"Conservar fechas\", Esc")
        << "MFMT" << 1 << 0 << 1 << true << "MFMT " << true;
    QTest::newRow("MDTM of \"Si es más nuevo\", Cancelar")
        << "MDTM" << 1 << 0 << 1 << false << "MDTM " << false;
    QTest::newRow("CWD of the further sessions, Esc")
        << "CWD" << 3 << 0 << 3 << false << "[2] CWD /" << true;
    QTest::newRow("login of the further sessions, Cancelar")
        << "PASS" << 3 << 64 * 1024 << 3 << true << "[2] PASS" << false;
}

void TransferCancelWindowTest::cancelWhileAReplyIsAwaited() {
    QFETCH(QString, silent);
    QFETCH(int, silentFrom);
    QFETCH(int, dataRate);
    QFETCH(int, sessions);
    QFETCH(bool, upload);
    QFETCH(QString, waiting);
    QFETCH(bool, escape);
    PyFtpServerOptions options;
    options.SilentOn = {silent.toStdString()};
    options.SilentFrom = silentFrom;
    options.SilentTo = silentFrom > 1 ? 4 : 0; // a session opened again answers
    options.DataRate = dataRate;
    Server = std::make_unique<PyFtpServer>(options);
    const fs::path home = Server->Home();
    // Several sessions download a folder, so the further ones go to it by its path.
    const bool tree = sessions > 1 && !upload;
    QStringList files;
    for (int file = 0; file < (sessions > 1 ? 4 : 1); ++file) {
        const std::string name = "f" + std::to_string(file) + ".txt";
        files << QString::fromStdString(name);
        const fs::path from = upload ? LocalRoot : tree ? home / "arbol" : home;
        WriteFile(from / name, BinaryBytes(256 << 10, static_cast<unsigned>(file)));
        if (!upload && !tree) // asked about: the date decides
            WriteFile(LocalRoot / name, "viejo");
    }
    const auto form = FormConnectedByCommand(Server->Port(), PyFtpServer::User,
                                             PyFtpServer::Password, sessions, true);
    QVERIFY(form->Connected);
    form->Session.KeepDates = true;
    // A listing without exact dates: "Si es más nuevo" asks the server for the date.
    form->NMFTP1.MachineListings = false;
    TModalAnswerer answerer;
    answerer.Existing = [](TExistingFileForm& question) { return question.SiEsMasNuevo; };

    TCancelWhenWaiting cancel(*form, waiting, escape);
    if (upload) {
        SelectInPane(form->ListView1, files, {});
        form->UploadClick();
    } else {
        form->ListRemoteDir();
        SelectInPane(form->ListView2, tree ? QStringList{} : files,
                     tree ? QStringList{QStringLiteral("arbol")} : QStringList{});
        form->DownloadClick();
    }

    QVERIFY2(cancel.Pressed.isValid(), "the command never waited as meant");
    QVERIFY2(
        cancel.Pressed.elapsed() < EndsWithinMs,
        qPrintable(QStringLiteral("ended %1 ms after the cancel").arg(cancel.Pressed.elapsed())));
    QCOMPARE(CommandEndMismatch(*form), QString());

    // The next command works, on the session or on one opened again.
    WriteFile(home / "despues.txt", "despues");
    form->ActualizarRClick();
    QVERIFY2(Listed(*form->ListView2, QStringLiteral("despues.txt")),
             qPrintable(LogTexts(*form).join('\n')));
}

// The server keeps the session but answers no "NOOP": the window notices within the keep-alive's
// own bound, says so, and the next command opens the session again.
void TransferCancelWindowTest::unansweredKeepAlive() {
    PyFtpServerOptions options;
    options.SilentOn = {"NOOP"};
    Server = std::make_unique<PyFtpServer>(options);
    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    form->Session.KeepAliveSeconds = 1;
    form->RunEngineCall([] {}); // idle from here: the keep-alive is armed

    QTRY_VERIFY_WITH_TIMEOUT(Logged(*form, QStringLiteral("NOOP")), 10000);
    QElapsedTimer sent;
    sent.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        Logged(*form, QStringLiteral("Se cierra la conexión (sin respuesta en 5 s)")), 15000);
    QVERIFY2(sent.elapsed() < 7000, qPrintable(QString::number(sent.elapsed())));
    QVERIFY(Logged(*form, QStringLiteral("El servidor ha cerrado la sesión")));
    QVERIFY(!form->Connected);

    WriteFile(Server->Home() / "despues.txt", "despues");
    form->ActualizarRClick();
    QVERIFY(form->Connected);
    QVERIFY(Listed(*form->ListView2, QStringLiteral("despues.txt")));
}

// "Archivo existente" held open past several keep-alive intervals: nothing is sent between the
// command's first and last line.
void TransferCancelWindowTest::noKeepAliveWhileAQuestionWaits() {
    Server = std::make_unique<PyFtpServer>();
    WriteFile(Server->Home() / "f.txt", "nuevo");
    WriteFile(LocalRoot / "f.txt", "viejo");
    const auto form =
        FormConnectedByCommand(Server->Port(), PyFtpServer::User, PyFtpServer::Password);
    QVERIFY(form->Connected);
    form->Session.KeepAliveSeconds = 1;
    form->RunEngineCall([] {}); // idle from here: the keep-alive is armed
    auto* keepAlive = form->findChild<QTimer*>(QStringLiteral("KeepAlive"));
    QVERIFY(keepAlive);
    QSignalSpy ticks(keepAlive, &QTimer::timeout);
    TModalAnswerer answerer;
    answerer.Existing = [&](TExistingFileForm& question) {
        QElapsedTimer waited;
        waited.start();
        while (ticks.count() < 3 && waited.elapsed() < 20000)
            QTest::qWait(10);
        return question.Sobrescribir;
    };
    const int before = static_cast<int>(LogTexts(*form).size());

    SelectInPane(form->ListView2, {"f.txt"}, {});
    form->DownloadClick();

    QVERIFY2(ticks.count() >= 3, "the keep-alive never came due during the question");
    QCOMPARE(answerer.Asked.size(), 1);
    QCOMPARE(ReadFile(LocalRoot / "f.txt"), std::string("nuevo"));
    const QStringList during = LogTexts(*form).mid(before);
    const auto last = std::find_if(during.rbegin(), during.rend(), [](const QString& text) {
        return text.startsWith(QStringLiteral("226"));
    });
    QVERIFY(last != during.rend());
    const QStringList command = during.mid(0, static_cast<int>(during.rend() - last));
    QVERIFY2(!command.contains(QStringLiteral("NOOP")), qPrintable(command.join('\n')));
}

QTEST_MAIN(TransferCancelWindowTest)
#include "TransferCancelWindowTest.moc"
