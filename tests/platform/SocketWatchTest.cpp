#include "platform/SocketWatch.h"
#include "engine/NMFtp.h"
#include "tests/support/FakeFtpServer.h"

#include <QtTest>

using namespace std::chrono_literals;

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
};

QTEST_MAIN(SocketWatchTest)
#include "SocketWatchTest.moc"
