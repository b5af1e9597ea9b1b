#include "platform/SocketWatch.h"
#include "engine/NMFtp.h"
#include "tests/support/FakeFtpServer.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace std::chrono_literals;

namespace {

// What a modal dialog does: runs a nested event loop until it is closed. Here it closes once
// done() holds, checked every 5 ms, or after the bound, which fails the test.
bool RunDialogUntil(const std::function<bool()>& done, int& wakeUps) {
    QEventLoop dialog;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            dialog.quit();
    });
    check.start(5);
    bool timedOut = false;
    QTimer::singleShot(10000, &dialog, [&] {
        timedOut = true;
        dialog.quit();
    });
    auto* dispatcher = QAbstractEventDispatcher::instance();
    const auto counter =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    dialog.exec();
    QObject::disconnect(counter);
    return !timedOut;
}

class TTempFolder {
public:
    TTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-watch-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    std::filesystem::path Path;
};

std::size_t FileSize(const std::filesystem::path& path) {
    std::error_code ignored;
    return static_cast<std::size_t>(std::filesystem::file_size(path, ignored));
}

void Login(TNMFTP& ftp, int port) {
    ftp.Host = "127.0.0.1";
    ftp.Port = port;
    ftp.UserID = "anonymous";
    ftp.Password = "guest@example.org";
    ftp.Connect();
}

} // namespace

// Outside every engine call, the event loop alone must notice a server ending an idle session.
class SocketWatchTest : public QObject {
    Q_OBJECT
private slots:
    void idleSessionClosedByServerDisconnects() {
        TSocketWatch watch;
        vesk::test::FakeFtpServer server;
        server.Send("220 ready\r\n")
            .Expect("USER anonymous")
            .Send("230 in\r\n")
            .Delay(200ms)
            .Send("421 Timeout.\r\n")
            .CloseControl();
        server.Start();

        TNMFTP ftp;
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = "anonymous";
        ftp.Password = "guest@example.org";
        int disconnects = 0;
        ftp.OnDisconnect = [&] { ++disconnects; };
        ftp.Connect();
        QVERIFY(ftp.IsConnected);

        QTRY_COMPARE_WITH_TIMEOUT(disconnects, 1, 10000);
        QVERIFY(!ftp.IsConnected);
        QVERIFY(server.WaitDone());
        QCOMPARE(QString::fromStdString(server.Failure()), QString());
    }

    void waitsLetTheEventLoopRun() {
        TSocketWatch watch;
        vesk::test::FakeFtpServer server;
        server.Send("220 ready\r\n")
            .Expect("USER")
            .Delay(300ms)
            .Send("230 in\r\n")
            .Expect("QUIT")
            .Send("221 bye\r\n");
        server.Start();

        int timerShots = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++timerShots; });
        timer.start(10);

        TNMFTP ftp;
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = "anonymous";
        ftp.Password = "guest@example.org";
        ftp.Connect();
        QVERIFY(timerShots > 0);
    }

    // A dialog opened from the window's own events inside an engine wait (the save-log dialog,
    // a message box): the download goes on underneath and completes.
    void dialogInsideAWaitLetsTheDownloadFinish() {
        TSocketWatch watch;
        TTempFolder folder;
        const std::string bytes(4 << 20, 'd');
        vesk::test::FakeFtpServer server;
        server.Send("220 ready\r\n").Expect("USER").Send("230 in\r\n");
        server.Expect("PORT").Send("200 ok\r\n").Expect("RETR big").Send("150 Go\r\n");
        server.DataConnect().DataWrite(bytes).DataClose().Send("226 Done\r\n");
        server.Expect("QUIT").Send("221 Bye\r\n").Start();
        TNMFTP ftp;
        Login(ftp, server.Port());

        bool opened = false;
        bool closedByCompletion = false;
        int wakeUps = 0;
        ftp.OnPacketRecvd = [&] {
            if (std::exchange(opened, true))
                return;
            QTimer::singleShot(0, [&] {
                closedByCompletion = RunDialogUntil(
                    [&] { return ftp.DataSocket && ftp.DataSocket->PeerClosed(); }, wakeUps);
            });
        };
        ftp.RetrieveFile("big", (folder.Path / "big").string());

        QVERIFY2(closedByCompletion, "the download made no progress under the dialog");
        QCOMPARE(FileSize(folder.Path / "big"), bytes.size());
        ftp.Disconnect();
        QVERIFY(server.WaitDone());
        QCOMPARE(QString::fromStdString(server.Failure()), QString());
    }

    // A dialog opened from the data connection's own progress event: that socket waits for the
    // handler to return, without spinning the processor, while the control connection is still
    // serviced (its reply is seen under the dialog).
    void dialogFromASocketsOwnEventNeitherSpinsNorStallsTheOthers() {
        TSocketWatch watch;
        TTempFolder folder;
        const std::string piece(64 * 1024, 'p');
        vesk::test::FakeFtpServer server;
        server.Send("220 ready\r\n").Expect("USER").Send("230 in\r\n");
        server.Expect("PORT").Send("200 ok\r\n").Expect("RETR f").Send("150 Go\r\n");
        server.DataConnect().DataWrite(piece).Expect("DIALOG").DataWrite(piece);
        server.Delay(200ms).Send("226 Done\r\n").DataClose();
        server.Expect("QUIT").Send("221 Bye\r\n").Start();
        TNMFTP ftp;
        Login(ftp, server.Port());

        bool opened = false;
        bool sawReply = false;
        int wakeUps = 0;
        ftp.OnPacketRecvd = [&] {
            if (std::exchange(opened, true))
                return;
            ftp.Write("DIALOG\r\n");
            sawReply = RunDialogUntil([&] { return !ftp.Buffered().empty(); }, wakeUps);
        };
        ftp.RetrieveFile("f", (folder.Path / "f").string());

        QVERIFY2(sawReply, "the control connection was not serviced under the dialog");
        // Idle, the dialog wakes for its own 5 ms check and little else; a spinning notifier
        // wakes it thousands of times.
        QVERIFY2(wakeUps < 400, qPrintable(QString("woken %1 times").arg(wakeUps)));
        QCOMPARE(FileSize(folder.Path / "f"), 2 * piece.size());
        ftp.Disconnect();
        QVERIFY(server.WaitDone());
        QCOMPARE(QString::fromStdString(server.Failure()), QString());
    }

    // A long command opens and closes a socket per file: their notifiers go with them, not when
    // the command returns to the event loop.
    void notifiersGoWithTheirSocketsInsideALongCommand() {
        TSocketWatch watch;
        int mostAlive = 0;
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 300; ++i) {
                TPowersock socket;
                socket.Listen();
                TPowersock::Pump(0);
                mostAlive = std::max<int>(mostAlive, watch.findChildren<QSocketNotifier*>().size());
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(mostAlive > 0, 10000);
        QVERIFY2(mostAlive <= 2, qPrintable(QString("%1 notifiers alive").arg(mostAlive)));
    }
};

QTEST_MAIN(SocketWatchTest)
#include "SocketWatchTest.moc"
