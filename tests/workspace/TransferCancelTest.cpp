// "Cancelar" against a real server that stops answering one command, and against a slow one
// with three sessions in flight: the command ends within seconds of the cancel although each
// reply may be awaited a minute, every session hears it, and the next command works.

#include "tests/support/PyFtpServer.h"
#include "tests/workspace/TransferJobSupport.h"

#include <QRegularExpression>

using namespace jobtest;
using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto EndsWithin = 5s; // the reply bound below is a minute: this catches "never"
constexpr auto CancelAfter = 300ms;
constexpr auto Watchdog = 30s;

class TransferCancelTest : public ::testing::Test {
protected:
    ~TransferCancelTest() override { TPowersock::SetMessageHook({}); }

    void Start(PyFtpServerOptions options) {
        server = std::make_unique<PyFtpServer>(options);
        Login(ftp, 1);
        ftp.ParseList = true;
        // The window's "Cancelar": every wait of every session of the command ends. Pressed a
        // moment after the command is seen waiting, so the wait has begun.
        TPowersock::SetMessageHook([this] {
            if (seenAt != Clock::time_point{} && canceledAt == Clock::time_point{} &&
                Clock::now() - seenAt > CancelAfter) {
                canceledAt = Clock::now();
                ui.Abort = true;
                ftp.CancelCommand();
            }
            if (canceledAt != Clock::time_point{} && !watchdogFired &&
                Clock::now() - canceledAt > Watchdog) {
                watchdogFired = true;
                ftp.CancelAndClose();
            }
        });
    }

    void Login(TNMFTP& engine, int number) {
        engine.Host = "127.0.0.1";
        engine.Port = server->Port();
        engine.UserID = PyFtpServer::User;
        engine.Password = PyFtpServer::Password;
        engine.Passive = true;
        engine.ReportLevel = 1;
        engine.DataConnectTimeOut = 60000;
        engine.OnStatus = [this, number](const std::string& line) {
            status.push_back(std::to_string(number) + " " + line);
            if (!waitFor.empty() && line.starts_with(waitFor) && seenAt == Clock::time_point{})
                seenAt = Clock::now();
        };
        engine.Connect();
    }

    TTransferSetup Setup(int sessions) {
        TTransferSetup setup;
        setup.CurrentType = &type;
        setup.Sessions = sessions;
        setup.StartFolder = "/";
        return setup;
    }

    void PrepareUi() {
        ui.Open = [this](TNMFTP& engine, int number) {
            Login(engine, number);
            return true;
        };
    }

    // The command ended within the bound of the cancel, without the watchdog.
    void ExpectEndedSoonAfterTheCancel(const std::string& what) {
        const auto ended = Clock::now();
        ASSERT_NE(seenAt, Clock::time_point{}) << "never saw " << what;
        ASSERT_NE(canceledAt, Clock::time_point{});
        ASSERT_FALSE(watchdogFired) << "the wait after " << what << " never ended";
        EXPECT_LT(ended - canceledAt, EndsWithin) << what;
    }

    // The next command, as the window runs it: on the session, opened again where it was lost.
    void ExpectTheNextCommandWorks() {
        waitFor.clear();
        if (!ftp.IsConnected)
            ftp.Connect();
        WriteFile(server->Home() / "despues.txt", "despues");
        TTableUi next;
        TTransferSetup setup = Setup(1);
        setup.KeepDates = false; // the date commands may be the ones left unanswered
        TTransferJob job(ftp, next, setup);
        job.Download({FileEntry("despues.txt", 7)}, {});
        EXPECT_TRUE(next.FailureBoxes.isEmpty());
        EXPECT_EQ(ReadFile(local.Path / "despues.txt"), "despues");
    }

    std::string Log() const {
        std::string text;
        for (const std::string& line : status)
            text += line + (line.ends_with('\n') ? "" : "\n");
        return text + ui.LogLines.join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<PyFtpServer> server;
    TLocalFolder local;
    TNMFTP ftp;
    TTableUi ui;
    std::vector<std::string> status;
    std::string waitFor; // the status line that shows the command waiting
    Clock::time_point seenAt{};
    Clock::time_point canceledAt{};
    bool watchdogFired = false;
    int type = 3;
};

// From session 3 on: the further sessions of the command, as the fixture's probe is the server's
// first session and the command's own the second; a session opened again after them answers.
PyFtpServerOptions SilentOn(const std::string& word, bool furtherSessionsOnly = false) {
    PyFtpServerOptions options;
    options.SilentOn = {word};
    options.SilentFrom = furtherSessionsOnly ? 3 : 1;
    options.SilentTo = furtherSessionsOnly ? 4 : 0;
    return options;
}

} // namespace

// "Conservar fechas" on an upload: the date command is never answered.
TEST_F(TransferCancelTest, AnUnansweredDateOfAnUpload) {
    Start(SilentOn("MFMT"));
    WriteFile(local.Path / "a.txt", "a");
    waitFor = "MFMT ";
    TTransferSetup setup = Setup(1);
    setup.KeepDates = true;
    {
        TTransferJob job(ftp, ui, setup);
        job.Upload({"a.txt"}, {}, nullptr);
    }
    ExpectEndedSoonAfterTheCancel("MFMT");
    ExpectTheNextCommandWorks();
}

// "Si es más nuevo": the date asked of the server never comes.
TEST_F(TransferCancelTest, AnUnansweredDateOfAnIfNewerQuestion) {
    Start(SilentOn("MDTM"));
    WriteFile(server->Home() / "f.txt", "nuevo");
    WriteFile(local.Path / "f.txt", "viejo");
    ui.Answer = [](const TExistingQuestion&) { return Always(TExistingAnswer::IfNewer); };
    waitFor = "MDTM ";
    {
        TTransferJob job(ftp, ui, Setup(1));
        job.Download({FileEntry("f.txt", 5)}, {});
    }
    ExpectEndedSoonAfterTheCancel("MDTM");
    EXPECT_EQ(ReadFile(local.Path / "f.txt"), "viejo");
    ExpectTheNextCommandWorks();
}

// The further sessions log in, but never answer the folder change.
TEST_F(TransferCancelTest, FurtherSessionsThatNeverAnswerTheFolderChange) {
    Start(SilentOn("CWD", true));
    for (int file = 0; file < 6; ++file)
        WriteFile(server->Home() / "arbol" / ("f" + std::to_string(file)), "x");
    PrepareUi();
    waitFor = "CWD /arbol";
    {
        TTransferJob job(ftp, ui, Setup(3));
        job.Download({}, {FolderEntry("arbol")});
    }
    ExpectEndedSoonAfterTheCancel("CWD of a further session");
    ExpectTheNextCommandWorks();
}

// Several files and no known folder: the command asks where it is, and gets no answer.
TEST_F(TransferCancelTest, AnUnansweredFolderQuestion) {
    Start(SilentOn("PWD"));
    WriteFile(local.Path / "a.txt", "a");
    WriteFile(local.Path / "b.txt", "b");
    PrepareUi();
    waitFor = "PWD";
    TTransferSetup setup = Setup(3);
    setup.StartFolder.clear();
    {
        TTransferJob job(ftp, ui, setup);
        job.Upload({"a.txt", "b.txt"}, {}, nullptr);
    }
    ExpectEndedSoonAfterTheCancel("PWD");
    ExpectTheNextCommandWorks();
}

// The further sessions are greeted but their login is never answered; the command's own session
// is busy with a slow upload meanwhile.
TEST_F(TransferCancelTest, FurtherSessionsWhoseLoginIsNeverAnswered) {
    PyFtpServerOptions options = SilentOn("PASS", true);
    options.DataRate = 64 * 1024;
    Start(options);
    for (int file = 0; file < 4; ++file)
        WriteFile(local.Path / ("f" + std::to_string(file)),
                  Bytes(1 << 20, static_cast<unsigned>(file)));
    PrepareUi();
    waitFor = "PASS";
    {
        TTransferJob job(ftp, ui, Setup(3));
        job.Upload({"f0", "f1", "f2", "f3"}, {}, nullptr);
    }
    ExpectEndedSoonAfterTheCancel("the login of a further session");
    ExpectTheNextCommandWorks();
}

// A slow server, three files in flight: each session stops within the bound, not at the end of
// its file, and the log names each.
TEST_F(TransferCancelTest, ThreeSessionsInFlightOnASlowServerAllStop) {
    PyFtpServerOptions options;
    options.DataRate = 64 * 1024; // each file would take half a minute
    Start(options);
    for (int file = 0; file < 6; ++file)
        WriteFile(server->Home() / ("grande " + std::to_string(file)),
                  Bytes(2 << 20, static_cast<unsigned>(file)));
    PrepareUi();
    ui.OnInFlight = [&](const QStringList& names) {
        if (names.size() == 3 && seenAt == Clock::time_point{})
            seenAt = Clock::now();
    };
    {
        TTransferJob job(ftp, ui, Setup(3));
        std::vector<TRemoteEntry> files;
        for (int file = 0; file < 6; ++file)
            files.push_back(FileEntry("grande " + std::to_string(file), 2 << 20));
        job.Download(files, {});
    }
    ExpectEndedSoonAfterTheCancel("three files in flight");
    for (int session = 1; session <= 3; ++session)
        EXPECT_EQ(
            ui.LogLines
                .filter(QRegularExpression(
                    QStringLiteral("^Transferencia cancelada: \"grande \\d\" \\(sesión %1\\)$")
                        .arg(session)))
                .size(),
            1)
            << "session " << session << "\n"
            << Log();
    for (int file = 0; file < 6; ++file)
        EXPECT_FALSE(fs::exists(local.Path / ("grande " + std::to_string(file))));
    ExpectTheNextCommandWorks();
}
