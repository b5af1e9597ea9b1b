// Transfers against the scripted server, for what a real server will not do: a download whose
// reply announces no size, names that would lead out of the target folder, and a folder the
// session cannot leave again. The server records every line the window sends.

#include "tests/support/FakeFtpServer.h"
#include "tests/workspace/TransferTestSupport.h"

#include <QProgressBar>

using namespace transfertest;
using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;

namespace {

// Scripts the greeting and the login. The script is played in the order it is built, so this has
// to come first, before any other step and before Start().
void AddLogin(FakeFtpServer& server) {
    server.Send("220 Hola.\r\n");
    server.Expect("USER tester").Send("331 Clave, por favor.\r\n");
    server.Expect("PASS secret").Send("230 Dentro.\r\n");
}

// Scripts one download whose reply announces the size. The client's PORT names the address and the
// server connects to it, hence DataConnect. "TYPE I" is not included: the tests expect it once,
// before their first download.
void AddDownload(FakeFtpServer& server, const std::string& name, const std::string& bytes) {
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("RETR " + name)
        .Send("150 Abriendo " + name + " (" + std::to_string(bytes.size()) + " bytes).\r\n")
        .DataConnect()
        .DataWrite(bytes)
        .DataClose()
        .Send("226 Hecho.\r\n");
}

// Scripts one listing. "SYST" is left to the caller because the client asks it only before the
// first listing of a session.
void AddListing(FakeFtpServer& server, const std::string& listing) {
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("LIST")
        .Send("150 Listado.\r\n")
        .DataConnect()
        .DataWrite(listing)
        .DataClose()
        .Send("226 Hecho.\r\n");
}

// Gives the commands the window sent, in order. PORT lines are dropped because their address and
// port differ from run to run.
QStringList Sent(const FakeFtpServer& server) {
    QStringList lines;
    // "FEAT" is the engine's own question after the login; the scripted server answers it.
    for (const std::string& line : server.Lines())
        if (!line.starts_with("PORT ") && line != "FEAT")
            lines << QString::fromStdString(line);
    return lines;
}

// One sample of what the progress dialog and the status bar show at the same moment, so texts and
// bar can be compared with each other afterwards.
struct TShown {
    QString Rate;
    QString Percent;
    QString Amount;
    int Bar = 0;
    // 0 is a value of its own: QProgressBar with a range of 0 to 0 draws a moving busy bar instead
    // of a fill.
    int BarMaximum = 0;
    QString Status; // the status bar's busy text
};

} // namespace

// Each test writes the server's whole script first, starts it, connects a window, selects names in
// the remote pane and calls DownloadClick(), which returns when the command is over. What was seen
// on the way is gathered by timers or hooks. At the end the server must have reached the end of
// its script without a failure, which proves the order of the commands too.
class TransferScriptedTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void progressOfADownload_data();
    void progressOfADownload();
    void percentNeverAboveTheBar();
    void hostileNames();
    void remoteFolderThatCannotBeLeft();
    void lostSessionEndsTheCommand_data();
    void lostSessionEndsTheCommand();

private:
    // Pointers, because one test object serves all rows: init() creates them afresh before each
    // row and cleanup() drops them after it.
    std::unique_ptr<TTestSettings> Settings;
    std::unique_ptr<QTemporaryDir> Local;
    QString StartFolder;
    fs::path LocalRoot;
};

void TransferScriptedTest::init() {
    Settings = std::make_unique<TTestSettings>();
    Local = std::make_unique<QTemporaryDir>();
    // Remembered before the folder changes, so that cleanup() can go back to it.
    StartFolder = QDir::currentPath();
    // The download goes one level down, so a name that climbs out would land in LocalRoot.
    LocalRoot = fs::path(Local->path().toStdString());
    fs::create_directory(LocalRoot / "destino");
    QVERIFY(QDir::setCurrent(QString::fromStdString((LocalRoot / "destino").string())));
}

// Runs after failed tests too, so it cannot rely on a test having reached its end. The current
// folder is left before it is deleted.
void TransferScriptedTest::cleanup() {
    QDir::setCurrent(StartFolder);
    Local.reset();
    // Override cursors form a stack, so they are taken off until none is left; a busy cursor from
    // one test would otherwise stay for the next.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Settings.reset();
}

void TransferScriptedTest::progressOfADownload_data() {
    QTest::addColumn<bool>("sizeAnnounced");
    QTest::addColumn<bool>("listed");
    QTest::newRow("size announced") << true << false;
    QTest::newRow("no size announced: the listing's size gives the bar") << false << true;
    QTest::newRow("no size anywhere: only the rate moves") << false << false;
}

// The file goes out in two halves with a pause of 2300 ms between them. During the pause the bar
// stands at 50% and the 2000 ms limit for the rate is passed, so both can be sampled; the 300 ms
// before the close keep the finished state visible for a while.
void TransferScriptedTest::progressOfADownload() {
    QFETCH(bool, sizeAnnounced);
    QFETCH(bool, listed);
    const std::string half = BinaryBytes(1000000, 4);
    FakeFtpServer server;
    AddLogin(server);
    if (listed) {
        server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
        // The listed size equals the two halves sent later; it is the only source of the total
        // when the RETR reply has none.
        AddListing(server, "-rw-r--r--   1 ana ana  2000000 Jan 01 12:00 datos.bin\r\n");
    }
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    server.Expect("PORT").Send("200 Bien.\r\n");
    // The pause outlasts the time before a rate is shown.
    server.Expect("RETR datos.bin")
        .Send(sizeAnnounced ? "150 Abriendo datos.bin (2000000 bytes).\r\n"
                            : "150 Abriendo datos.bin.\r\n")
        .DataConnect()
        .DataWrite(half)
        .Delay(2300ms)
        .DataWrite(half)
        .Delay(300ms)
        .DataClose()
        .Send("226 Hecho.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    auto form = FormConnectedDirectly(server.Port());
    QVERIFY(form->Connected);
    // Lists before the download, so the engine already holds the file's size when the reply gives
    // none.
    if (listed)
        QVERIFY(form->RunEngineCall([&] { form->NMFTP1.ListRemote(); }));

    QList<TShown> shown;
    QTimer watch;
    watch.setInterval(5);
    // Samples every 5 ms while DownloadClick() processes events. The dialog exists only during a
    // transfer, so the pointer is tested on each tick.
    connect(&watch, &QTimer::timeout, [&] {
        if (TProgressForm* dialog = form->ProgressForm)
            shown.append({dialog->Label2->text(), dialog->Label4->text(), dialog->Label3->text(),
                          dialog->ProgressBar1->value(), dialog->ProgressBar1->maximum(),
                          form->StatusPanels[0]->text()});
    });
    watch.start();
    SelectInPane(form->ListView2, {"datos.bin"}, {});
    form->DownloadClick();
    watch.stop();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(ReadFile("datos.bin"), half + half);
    QVERIFY(!shown.isEmpty());
    // The first sample falls within the first 2000 ms, when no rate may be shown yet.
    QVERIFY2(shown.first().Rate.isEmpty(), "a rate before 2000 ms");
    // Finds the first sample with a rate; the download must have lasted long enough for one to
    // appear.
    const auto rated =
        std::find_if(shown.begin(), shown.end(), [](const TShown& s) { return !s.Rate.isEmpty(); });
    QVERIFY2(rated != shown.end(), "the rate never showed");
    QVERIFY2(rated->Rate.endsWith(QStringLiteral(" KB/s")), qPrintable(rated->Rate));
    // The status bar shows the rate of the running transfer too.
    QCOMPARE(shown.first().Status, QStringLiteral("Recibiendo archivos"));
    // The rate is appended to the busy text, so one sample must have both the text in front and
    // the unit at the end.
    QVERIFY2(std::any_of(shown.begin(), shown.end(),
                         [](const TShown& s) {
                             return s.Status.startsWith(QStringLiteral("Recibiendo archivos - ")) &&
                                    s.Status.endsWith(QStringLiteral(" KB/s"));
                         }),
             qPrintable(shown.last().Status));
    if (sizeAnnounced || listed) {
        const auto halfway = std::find_if(shown.begin(), shown.end(), [](const TShown& s) {
            return s.Percent == QStringLiteral("50%");
        });
        QVERIFY2(halfway != shown.end(), "50% never showed");
        // 1000000 / 1024 is 976.6 and 2000000 / 1024 is 1953.1. The total fits an int, so the bar
        // counts plain bytes.
        QCOMPARE(halfway->Amount, QStringLiteral("976.6 KB de 1953.1 KB"));
        QCOMPARE(halfway->BarMaximum, 2000000);
        QCOMPARE(halfway->Bar, 1000000);
    } else {
        // Without a size no sample may show a percentage, an amount or a filled bar, not even for
        // a moment.
        for (const TShown& s : shown) {
            QCOMPARE(s.Percent, QString());
            QCOMPARE(s.Amount, QString());
            QCOMPARE(s.Bar, 0);
        }
        QCOMPARE(shown.last().BarMaximum, 0); // a moving bar, not an empty one
    }
    // Destroying the window sends the "QUIT" that ends the script, so it must happen before the
    // wait for the server.
    form.reset();
    QVERIFY(server.WaitDone());
    QCOMPARE(QString::fromStdString(server.Failure()), QString());
}

// A file of known size, then one whose size nothing gives: the second one's moving bar never
// stands beside the first one's "100%", and a percentage never reads more than the bar's fill.
void TransferScriptedTest::percentNeverAboveTheBar() {
    FakeFtpServer server;
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "conocido.bin", BinaryBytes(300000, 1));
    server.Expect("PORT").Send("200 Bien.\r\n");
    server.Expect("RETR desconocido.bin")
        .Send("150 Abriendo desconocido.bin.\r\n")
        .DataConnect()
        .DataWrite(BinaryBytes(300000, 2))
        .DataClose()
        .Send("226 Hecho.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    auto form = FormConnectedDirectly(server.Port());
    QVERIFY(form->Connected);

    QString mismatch;
    // Counts the checks made on the second file; without it the test would pass if that file never
    // got that far.
    int unknownSeen = 0;
    // The window's own handler is copied into the lambda before it is replaced, and called first
    // so that the transfer goes on as usual. A capture by reference would make the new handler
    // call itself.
    form->NMFTP1.OnPacketRecvd = [&, shown = form->NMFTP1.OnPacketRecvd] {
        shown();
        TProgressForm* dialog = form->ProgressForm;
        // Keeps only the first mismatch, which is the one worth reporting.
        if (!dialog || !mismatch.isEmpty())
            return;
        dialog->ShowFigures(); // as the repaint timer would
        const QProgressBar* bar = dialog->ProgressBar1;
        const QString percent = dialog->Label4->text();
        // The dialog's file name tells which of the two rules applies to this piece.
        if (dialog->Label1->text() == QStringLiteral("desconocido.bin")) {
            ++unknownSeen;
            // For an unknown size the bar must be the moving one and both texts empty.
            if (bar->maximum() != 0 || !percent.isEmpty() || !dialog->Label3->text().isEmpty())
                mismatch = QStringLiteral("unknown size: bar %1 of %2, \"%3\", \"%4\"")
                               .arg(bar->value())
                               .arg(bar->maximum())
                               .arg(percent, dialog->Label3->text());
        } else if (bar->maximum() <= 0 ||
                   percent != QString::number(int64_t{bar->value()} * 100 / bar->maximum()) +
                                  QLatin1Char('%')) {
            mismatch = QStringLiteral("known size: bar %1 of %2, \"%3\"")
                           .arg(bar->value())
                           .arg(bar->maximum())
                           .arg(percent);
        }
    };
    // The known file has to come first, so that its "100%" is there to be left behind.
    SelectInPane(form->ListView2, {"conocido.bin", "desconocido.bin"}, {});
    form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QCOMPARE(mismatch, QString());
    QVERIFY2(unknownSeen > 0, "the second file never reported a piece");
    QCOMPARE(ReadFile("desconocido.bin"), BinaryBytes(300000, 2));
    form.reset();
    QVERIFY(server.WaitDone());
    QCOMPARE(QString::fromStdString(server.Failure()), QString());
}

// Offers names that point outside the target in both places they can come from, the selection and
// the listing of a folder. Good names among them must still be fetched, so refusing one does not
// end the command.
void TransferScriptedTest::hostileNames() {
    // Builds one listing line; the size 3 matches the content "abc" sent for dentro.txt.
    const auto line = [](char kind, const std::string& name) {
        return std::string(1, kind) + "rw-r--r--   1 ana ana        3 Jan 01 12:00 " + name +
               "\r\n";
    };
    FakeFtpServer server;
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    AddDownload(server, "bien.txt", "sel");
    server.Expect("CWD d").Send("250 Hecho.\r\n");
    server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
    // Only dentro.txt and sub may lead to a command. The rest are refused without asking the
    // server, so the script has no step for them.
    AddListing(server, line('-', "dentro.txt") + line('-', "../fuera.txt") + line('d', "a/b") +
                           line('-', "c\\d") + line('d', "..") + line('-', "..") +
                           line('d', "sub"));
    AddDownload(server, "dentro.txt", "abc");
    server.Expect("CWD sub").Send("250 Hecho.\r\n");
    // The folder sub holds nothing but a refused name, so it ends up created and empty.
    AddListing(server, line('-', "/etc/passwd"));
    // One step up for each folder entered, first out of sub and then out of d.
    server.Expect("CWD ..").Send("250 Hecho.\r\n");
    server.Expect("CWD ..").Send("250 Hecho.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    auto form = FormConnectedDirectly(server.Port());
    QVERIFY(form->Connected);

    // What a remote pane would show for such a listing, selected.
    SelectInPane(form->ListView2, {"../arriba.txt", "bien.txt"}, {"../fuera", "d", "x\\y"});
    form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    // The tree starts at LocalRoot, one level above the download's target, so a file that escaped
    // into it would appear as an extra entry.
    const std::map<std::string, std::string> expected{{"destino", "<dir>"},
                                                      {"destino/bien.txt", "sel"},
                                                      {"destino/d", "<dir>"},
                                                      {"destino/d/dentro.txt", "abc"},
                                                      {"destino/d/sub", "<dir>"}};
    QCOMPARE(Tree(LocalRoot), expected);
    const QStringList log = LogTexts(*form);
    // The log writes a backslash as "\\", as it writes every escape.
    for (const char* file : {"../arriba.txt", "../fuera.txt", "c\\\\d", "..", "/etc/passwd"})
        QVERIFY2(
            log.contains(
                QStringLiteral("Se omite \"%1\": no es un nombre de archivo válido").arg(file)),
            file);
    for (const char* folder : {"../fuera", "x\\\\y"})
        QVERIFY2(
            log.contains(
                QStringLiteral("Se omite \"%1\": no es un nombre de carpeta válido").arg(folder)),
            folder);
    // "a/b" was listed as a folder but is reported as a file, unlike the folders refused from the
    // selection just above.
    QVERIFY(log.contains(QStringLiteral("Se omite \"a/b\": no es un nombre de archivo válido")));
    form.reset();
    QVERIFY(server.WaitDone());
    QCOMPARE(QString::fromStdString(server.Failure()), QString());
    // The exact list shows that no RETR or CWD was sent for a refused name, and that files go
    // before folders at each level.
    QCOMPARE(Sent(server), (QStringList{"USER tester", "PASS secret", "TYPE I", "RETR bien.txt",
                                        "CWD d", "SYST", "LIST", "RETR dentro.txt", "CWD sub",
                                        "LIST", "CWD ..", "CWD ..", "QUIT"}));
}

// The server lets the window into "uno" but refuses the way back. Every later name would be looked
// up in the wrong place, so the command has to stop there.
void TransferScriptedTest::remoteFolderThatCannotBeLeft() {
    FakeFtpServer server;
    AddLogin(server);
    server.Expect("CWD uno").Send("250 Hecho.\r\n");
    server.Expect("SYST").Send("215 UNIX Type: L8\r\n");
    AddListing(server, "");
    server.Expect("CWD ..").Send("550 No.\r\n");
    server.Expect("QUIT").Send("221 Adios.\r\n");
    server.Start();
    auto form = FormConnectedDirectly(server.Port());
    QVERIFY(form->Connected);

    SelectInPane(form->ListView2, {}, {"uno", "dos"});
    form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QVERIFY(LogTexts(*form).contains(QStringLiteral(
        "No se puede volver a la carpeta remota anterior; se detiene la transferencia")));
    // The local side must be back in its starting folder although the remote side is not.
    QCOMPARE(QDir::currentPath(), QString::fromStdString((LocalRoot / "destino").string()));
    form.reset();
    QVERIFY(server.WaitDone());
    QCOMPARE(QString::fromStdString(server.Failure()), QString());
    // "dos" would have been looked for inside "uno".
    QCOMPARE(Sent(server), (QStringList{"USER tester", "PASS secret", "CWD uno", "SYST", "LIST",
                                        "CWD ..", "QUIT"}));
}

void TransferScriptedTest::lostSessionEndsTheCommand_data() {
    QTest::addColumn<bool>("serverCloses");
    QTest::newRow("421, then the server closes") << true;
    // Under load the close can come well after the line; this server never closes by itself.
    QTest::newRow("421, the server waits for the client to close") << false;
}

// A 421 reply tells the client that the session is over. The command must end there, whether the
// server closes the connection or waits for the client to do it.
void TransferScriptedTest::lostSessionEndsTheCommand() {
    QFETCH(bool, serverCloses);
    FakeFtpServer server;
    AddLogin(server);
    server.Expect("TYPE I").Send("200 Bien.\r\n");
    // Arrives in answer to PORT, before any RETR, so the first file is already the one that fails.
    server.Expect("PORT").Send("421 Servicio no disponible.\r\n");
    // Exactly one of the two sides closes in each row; in the second the script can end only when
    // the client closes.
    if (serverCloses)
        server.CloseControl();
    else
        server.ExpectControlClose();
    server.Start();
    auto form = FormConnectedDirectly(server.Port());
    QVERIFY(form->Connected);
    // Answers the error box, which would otherwise keep DownloadClick() from returning, and
    // records its text.
    TModalAnswerer answerer;

    SelectInPane(form->ListView2, {"uno", "dos", "tres"}, {"carpeta"});
    form->DownloadClick();

    QCOMPARE(CommandEndMismatch(*form), QString());
    QVERIFY(!form->Connected);
    // One box, naming the file it was on; the items left would each have failed alike.
    QCOMPARE(answerer.Boxes.size(), 1);
    QVERIFY2(answerer.Boxes.first().contains(QStringLiteral("\"uno\"")),
             qPrintable(answerer.Boxes.first()));
    QVERIFY(LogTexts(*form).contains(QStringLiteral("421 Servicio no disponible.")));
    // No "QUIT" is scripted and the window is not destroyed first: the session is already gone, so
    // the script ends by itself.
    QVERIFY(server.WaitDone());
    QCOMPARE(QString::fromStdString(server.Failure()), QString());
}

QTEST_MAIN(TransferScriptedTest)
#include "TransferScriptedTest.moc"
