// Transfers through the real main window (offscreen, progress dialog shown), run by the
// window's own commands, against the command-line tools in the same run, rounds interleaved:
// - 1 GiB down and up, against vesk-ftp-cli: goal at most 1.1 times its time;
// - the progress dialog's repaints while a file moves (paint events of its bar): goal at least
//   10 a second, and far fewer than the pieces the engine reports;
// - "Cancelar" clicked 300 ms into a 1 GiB transfer, to the end of the transfer (the progress
//   dialog gone; the other pane's refresh comes after): goal at most 100 ms;
// - a folder tree of 2,000 files of 4 KiB down and up, against lftp's mirror and mirror -R in
//   active mode: goal at most 1.5 times its time.
// The window's times are those of its commands alone (the login is made before); the tools'
// include their start and login, which favours the window by a few milliseconds.
//
// Usage: windowtransfer_bench HOST PORT SERVED LOCAL CLI
//   SERVED: the server's folder "pub" on disk (anonymous login, writable), holding down.bin
//   and the folder tree-down; LOCAL: a local folder holding up.bin and the folder tree-up.
// Environment: BENCH_ROUNDS (default 3);
//   BENCH_PASSIVE=1: the window and lftp in passive mode, lftp taking the address the server
//     announces (a relay in front of the server announces its own);
//   BENCH_SESSIONS: the sessions a transfer command may use (default 1);
//   BENCH_KEEP_DATES=0: "Conservar fechas" off (no date command per file);
//   BENCH_WINDOW_TREES_ONLY=1: only the window's tree transfers (the caller times the tools);
//   BENCH_JSON: a file to write every time and the window's peak memory to.

#include "workspace/dialogs/Progress.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TSetup {
    std::string Host;
    int Port = 0;
    fs::path Served;
    fs::path Local;
    QString Cli;
    bool Passive = false;
    int Sessions = 1;
    bool TreesOnly = false;
};

// Counts paint events of one widget and the longest time between two of them.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    double LongestGapMs = 0;

    void Reset() {
        Paints = 0;
        LongestGapMs = 0;
        Clock.invalidate();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        ++Paints;
        if (Clock.isValid())
            LongestGapMs = std::max(LongestGapMs, static_cast<double>(Clock.nsecsElapsed()) / 1e6);
        Clock.start();
        return false;
    }

private:
    QElapsedTimer Clock;
};

struct TCommandRun {
    int BoxesClosed = 0;
    double Ms = 0;
    int Paints = 0;
    double LongestPaintGapMs = 0;
    long Pieces = 0;
    // From the moment "Cancelar" was clicked (the click is an input event: it waits in the
    // queue until the window processes its events) to the end of the transfer (the progress
    // dialog gone), and to the end of the command (the other pane refreshed).
    double ClickWaitedMs = -1;
    double CancelMs = -1;
    double CancelCommandMs = -1;
};

double Since(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double RunTool(const QString& program, const QStringList& arguments) {
    ::sync();
    QElapsedTimer clock;
    clock.start();
    const int status = QProcess::execute(program, arguments);
    const double ms = Since(clock);
    if (status != 0)
        std::fprintf(stderr, "%s failed with status %d\n", qPrintable(program), status);
    return ms;
}

QString Lftp(const TSetup& setup, const QString& command) {
    return QStringLiteral("set ftp:passive-mode %1; set net:max-retries 1; "
                          "open ftp://%2:%3; %4")
        .arg(setup.Passive ? QStringLiteral("on; set ftp:ignore-pasv-address no")
                           : QStringLiteral("off"))
        .arg(QString::fromStdString(setup.Host))
        .arg(setup.Port)
        .arg(command);
}

bool Select(TListView* pane, const QString& caption) {
    pane->Selection()->clearSelection();
    for (int row = 0; row < pane->Count(); ++row)
        if (pane->Caption(row) == caption) {
            pane->SetSelected(row, true);
            return true;
        }
    std::fprintf(stderr, "%s is not listed\n", qPrintable(caption));
    return false;
}

// A window logged in, in the server's "pub" and in the local folder `local`.
class TWindow {
public:
    TFormMain Form;

    TWindow(const TSetup& setup, const fs::path& local) {
        Form.FormCreate();
        Form.resize(1000, 700);
        Form.show();
        Form.NMFTP1.Host = setup.Host;
        Form.NMFTP1.Port = setup.Port;
        Form.NMFTP1.UserID = "anonymous";
        Form.NMFTP1.Password = "bench@example.com";
        Form.NMFTP1.Passive = setup.Passive;
        // What further sessions of a transfer command open with, as a profile would give it.
        Form.Session.Host = setup.Host;
        Form.Session.Port = setup.Port;
        Form.Session.UserID = Form.NMFTP1.UserID;
        Form.Session.Password = Form.NMFTP1.Password;
        Form.Session.Passive = setup.Passive;
        Form.Session.Connections = setup.Sessions;
        Form.Session.KeepDates = qEnvironmentVariable("BENCH_KEEP_DATES") != QStringLiteral("0");
        Form.RunEngineCall([&] {
            Form.NMFTP1.Connect();
            Form.NMFTP1.ChangeRemoteDir("pub");
        });
        Form.ListRemoteDir();
        Form.ChangeLocalDir(QString::fromStdString(local.string()));
        QApplication::processEvents();

        const auto start = Form.NMFTP1.OnTransactionStart;
        Form.NMFTP1.OnTransactionStart = [this, start] {
            if (start)
                start();
            if (Form.ProgressForm && Watched != Form.ProgressForm->ProgressBar1) {
                Watched = Form.ProgressForm->ProgressBar1;
                Watched->installEventFilter(&Counter);
            }
        };
        const auto received = Form.NMFTP1.OnPacketRecvd;
        Form.NMFTP1.OnPacketRecvd = [this, received] {
            ++Pieces;
            if (received)
                received();
        };
        const auto sent = Form.NMFTP1.OnPacketSent;
        Form.NMFTP1.OnPacketSent = [this, sent] {
            ++Pieces;
            if (sent)
                sent();
        };
    }
    ~TWindow() {
        Form.RunEngineCall([&] { Form.NMFTP1.Disconnect(); });
    }

    bool Connected() const { return Form.Connected; }

    // The transfer command over `caption` of the side it starts from; with a cancel time, a
    // click on "Cancelar" that long after the start.
    TCommandRun Run(bool upload, const QString& caption, int cancelAfterMs = -1) {
        TCommandRun run;
        // The benchmark empties the server's folder behind the window's back: the remote pane is
        // refreshed first, as a user would see it, so an upload is not asked about a file gone.
        if (upload)
            Form.ActualizarRClick();
        if (!Select(upload ? Form.ListView1 : Form.ListView2, caption))
            return run;
        ::sync();
        Counter.Reset();
        Pieces = 0;
        QElapsedTimer clock;
        double clickedAt = -1;
        double goneAt = -1;
        QTimer cancel; // ends with the run, whether it fired or not
        cancel.setSingleShot(true);
        cancel.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cancel, &QTimer::timeout, &Form, [&] {
            if (!Form.ProgressForm)
                return;
            clickedAt = Since(clock);
            QObject::connect(Form.ProgressForm, &QObject::destroyed, &Form,
                             [&] { goneAt = Since(clock); });
            Form.ProgressForm->Button1->click();
        });
        clock.start();
        if (cancelAfterMs >= 0)
            cancel.start(cancelAfterMs);
        // A box the command opens (a failure, a question) would wait for a user forever: it is
        // closed, and the run counts as incomplete.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, &Form, [&] {
            if (QWidget* box = QApplication::activeModalWidget(); box && box != Form.ProgressForm) {
                std::printf("a box opened during the command: %s\n",
                            qPrintable(box->findChild<QLabel*>() ? box->findChild<QLabel*>()->text()
                                                                 : box->windowTitle()));
                run.BoxesClosed++;
                box->close();
            }
        });
        boxes.start(500);
        upload ? Form.UploadClick() : Form.DownloadClick();
        run.Ms = Since(clock);
        if (clickedAt >= 0 && goneAt >= 0) {
            run.ClickWaitedMs = clickedAt - cancelAfterMs;
            run.CancelMs = goneAt - cancelAfterMs;
            run.CancelCommandMs = run.Ms - cancelAfterMs;
        }
        run.Paints = Counter.Paints;
        run.LongestPaintGapMs = Counter.LongestGapMs;
        run.Pieces = Pieces;
        return run;
    }

private:
    TPaintCounter Counter;
    QObject* Watched = nullptr;
    long Pieces = 0;
};

struct TTree {
    long Files = 0;
    uintmax_t Bytes = 0;
};

TTree Measure(const fs::path& root) {
    TTree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) {
            ++tree.Files;
            tree.Bytes += it->file_size();
        }
    return tree;
}

bool Same(const fs::path& copy, const fs::path& original) {
    const TTree a = Measure(copy);
    const TTree b = Measure(original);
    if (a.Files == b.Files && a.Bytes == b.Bytes)
        return true;
    std::fprintf(stderr, "%s: %ld files, %ju bytes; expected %ld files, %ju bytes\n", copy.c_str(),
                 a.Files, a.Bytes, b.Files, b.Bytes);
    return false;
}

bool SameSize(const fs::path& copy, const fs::path& original) {
    std::error_code error;
    if (fs::file_size(copy, error) == fs::file_size(original, error) && !error)
        return true;
    std::fprintf(stderr, "%s differs in size from %s\n", copy.c_str(), original.c_str());
    return false;
}

// A figure of this process's memory in KiB, from the kernel's record: "VmHWM" the most it has
// held, "VmRSS" what it holds now.
long StatusKb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    const std::string pattern = std::string(field) + ": %ld kB";
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, pattern.c_str(), &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

long PeakRssKb() {
    return StatusKb("VmHWM");
}

struct TResults {
    std::map<std::string, std::vector<double>> Ms;
    double WorstCancelMs = 0;
    double FewestPaintsPerSecond = 1e9;
    long MostPaints = 0;
    long FewestPieces = -1;
    bool Complete = true;
    long StartRssKb = -1; // the window connected, before its first tree

    double Best(const std::string& name) const {
        const auto& values = Ms.at(name);
        return *std::min_element(values.begin(), values.end());
    }
};

void NotePaints(TResults& results, const TCommandRun& run) {
    const double perSecond = run.Paints / (run.Ms / 1000.0);
    results.FewestPaintsPerSecond = std::min(results.FewestPaintsPerSecond, perSecond);
    results.MostPaints = std::max<long>(results.MostPaints, run.Paints);
    if (results.FewestPieces < 0 || run.Pieces < results.FewestPieces)
        results.FewestPieces = run.Pieces;
    std::printf("  %.0f ms, %d repaints of the bar (%.1f/s, at most %.0f ms apart), %ld pieces\n",
                run.Ms, run.Paints, perSecond, run.LongestPaintGapMs, run.Pieces);
}

void BigFiles(const TSetup& setup, TResults& results) {
    const fs::path windowFolder = setup.Local / "window";
    fs::create_directories(windowFolder);
    const QString url =
        QStringLiteral("ftp://%1:%2/pub/").arg(QString::fromStdString(setup.Host)).arg(setup.Port);
    TWindow window(setup, windowFolder);
    results.Complete &= window.Connected();

    fs::remove(windowFolder / "down.bin");
    std::printf("window download of the large file:\n");
    TCommandRun run = window.Run(false, QStringLiteral("down.bin"));
    results.Complete &= run.BoxesClosed == 0;
    NotePaints(results, run);
    results.Ms["window down"].push_back(run.Ms);
    results.Complete &= SameSize(windowFolder / "down.bin", setup.Served / "down.bin");
    fs::remove(windowFolder / "down.bin");

    const fs::path cliCopy = setup.Local / "cli-down.bin";
    fs::remove(cliCopy);
    results.Ms["cli down"].push_back(
        RunTool(setup.Cli, {QStringLiteral("get"), url + QStringLiteral("down.bin"),
                            QString::fromStdString(cliCopy.string())}));
    std::printf("vesk-ftp-cli get: %.0f ms\n", results.Ms["cli down"].back());
    results.Complete &= SameSize(cliCopy, setup.Served / "down.bin");
    fs::remove(cliCopy);

    window.Form.ChangeLocalDir(QString::fromStdString(setup.Local.string()));
    fs::remove(setup.Served / "up.bin");
    std::printf("window upload of the large file:\n");
    run = window.Run(true, QStringLiteral("up.bin"));
    results.Complete &= run.BoxesClosed == 0;
    NotePaints(results, run);
    results.Ms["window up"].push_back(run.Ms);
    results.Complete &= SameSize(setup.Served / "up.bin", setup.Local / "up.bin");
    fs::remove(setup.Served / "up.bin");

    results.Ms["cli up"].push_back(
        RunTool(setup.Cli, {QStringLiteral("put"),
                            QString::fromStdString((setup.Local / "up.bin").string()), url}));
    std::printf("vesk-ftp-cli put: %.0f ms\n", results.Ms["cli up"].back());
    results.Complete &= SameSize(setup.Served / "up.bin", setup.Local / "up.bin");
    fs::remove(setup.Served / "up.bin");

    for (const bool upload : {false, true}) {
        window.Form.ChangeLocalDir(
            QString::fromStdString((upload ? setup.Local : windowFolder).string()));
        run =
            window.Run(upload, upload ? QStringLiteral("up.bin") : QStringLiteral("down.bin"), 300);
        std::printf("\"Cancelar\" 300 ms into the %s: handled %.1f ms after the click, the "
                    "transfer over %.1f ms after it, the command (with the refresh) %.1f ms\n",
                    upload ? "upload" : "download", run.ClickWaitedMs, run.CancelMs,
                    run.CancelCommandMs);
        results.WorstCancelMs = std::max(results.WorstCancelMs, run.CancelMs);
        results.Complete &= run.CancelMs >= 0;
        fs::remove(windowFolder / "down.bin");
        fs::remove(setup.Served / "up.bin");
    }
}

void Trees(const TSetup& setup, TResults& results) {
    const fs::path windowFolder = setup.Local / "window";
    const fs::path lftpFolder = setup.Local / "lftp";
    fs::create_directories(windowFolder);
    fs::create_directories(lftpFolder);
    TWindow window(setup, windowFolder);
    results.Complete &= window.Connected();
    if (results.StartRssKb < 0)
        results.StartRssKb = StatusKb("VmRSS");

    fs::remove_all(windowFolder / "tree-down");
    TCommandRun run = window.Run(false, QStringLiteral("tree-down"));
    results.Complete &= run.BoxesClosed == 0;
    results.Ms["window tree down"].push_back(run.Ms);
    std::printf("window download of the tree: %.0f ms\n", run.Ms);
    results.Complete &= Same(windowFolder / "tree-down", setup.Served / "tree-down");
    fs::remove_all(windowFolder / "tree-down");

    if (!setup.TreesOnly) {
        fs::remove_all(lftpFolder / "tree-down");
        results.Ms["lftp mirror"].push_back(RunTool(
            QStringLiteral("lftp"),
            {QStringLiteral("-c"),
             Lftp(setup, QStringLiteral("mirror --no-perms pub/tree-down %1")
                             .arg(QString::fromStdString((lftpFolder / "tree-down").string())))}));
        std::printf("lftp mirror of the tree: %.0f ms\n", results.Ms["lftp mirror"].back());
        results.Complete &= Same(lftpFolder / "tree-down", setup.Served / "tree-down");
        fs::remove_all(lftpFolder / "tree-down");
    }

    window.Form.ChangeLocalDir(QString::fromStdString(setup.Local.string()));
    fs::remove_all(setup.Served / "tree-up");
    run = window.Run(true, QStringLiteral("tree-up"));
    results.Complete &= run.BoxesClosed == 0;
    results.Ms["window tree up"].push_back(run.Ms);
    std::printf("window upload of the tree: %.0f ms\n", run.Ms);
    results.Complete &= Same(setup.Served / "tree-up", setup.Local / "tree-up");
    fs::remove_all(setup.Served / "tree-up");

    if (setup.TreesOnly)
        return;
    fs::remove_all(setup.Served / "lftp-tree-up");
    results.Ms["lftp mirror -R"].push_back(RunTool(
        QStringLiteral("lftp"),
        {QStringLiteral("-c"),
         Lftp(setup, QStringLiteral("mirror -R --no-perms %1 pub/lftp-tree-up")
                         .arg(QString::fromStdString((setup.Local / "tree-up").string())))}));
    std::printf("lftp mirror -R of the tree: %.0f ms\n", results.Ms["lftp mirror -R"].back());
    results.Complete &= Same(setup.Served / "lftp-tree-up", setup.Local / "tree-up");
    fs::remove_all(setup.Served / "lftp-tree-up");
}

// Every time and the peak memory, for a script that tabulates runs of several tools.
void WriteJson(const TResults& results, const TSetup& setup, const QString& path) {
    std::FILE* file = std::fopen(qPrintable(path), "w");
    if (!file)
        throw std::runtime_error("cannot write " + path.toStdString());
    std::fprintf(file,
                 "{\"sessions\": %d, \"passive\": %s, \"complete\": %s, \"peak_rss_kb\": %ld, "
                 "\"start_rss_kb\": %ld",
                 setup.Sessions, setup.Passive ? "true" : "false",
                 results.Complete ? "true" : "false", PeakRssKb(), results.StartRssKb);
    for (const auto& [name, values] : results.Ms) {
        std::fprintf(file, ", \"%s\": [", name.c_str());
        for (std::size_t i = 0; i < values.size(); ++i)
            std::fprintf(file, "%s%.1f", i ? ", " : "", values[i]);
        std::fprintf(file, "]");
    }
    std::fprintf(file, "}\n");
    std::fclose(file);
}

// The window's tree transfers alone: their best times and its peak memory; the caller holds
// the goals, which depend on the tools it ran beside.
bool ReportTrees(const TResults& results) {
    for (const char* name : {"window tree down", "window tree up"})
        std::printf("%-16s best %7.0f ms\n", name, results.Best(name));
    std::printf("peak memory of the window: %.1f MB, %.1f MB above the connected window\n",
                PeakRssKb() / 1024.0, (PeakRssKb() - results.StartRssKb) / 1024.0);
    if (!results.Complete)
        std::printf("SOME TRANSFER DID NOT COMPLETE\n");
    return results.Complete;
}

bool Report(const TResults& results) {
    const auto ratio = [&](const char* ours, const char* theirs, double goal) {
        const double value = results.Best(ours) / results.Best(theirs);
        std::printf("%-16s best %7.0f ms, %-14s best %7.0f ms: ratio %.2f (goal %.2f) %s\n", ours,
                    results.Best(ours), theirs, results.Best(theirs), value, goal,
                    value <= goal ? "ok" : "MISSED");
        return value <= goal;
    };
    bool met = results.Complete;
    met &= ratio("window down", "cli down", 1.1);
    met &= ratio("window up", "cli up", 1.1);
    met &= ratio("window tree down", "lftp mirror", 1.5);
    met &= ratio("window tree up", "lftp mirror -R", 1.5);
    const bool livePaints =
        results.FewestPaintsPerSecond >= 10 && results.MostPaints * 10 < results.FewestPieces;
    std::printf("repaints: at least %.1f/s, at most %ld per large file against at least %ld pieces "
                "(goal >= 10/s, not one per piece) %s\n",
                results.FewestPaintsPerSecond, results.MostPaints, results.FewestPieces,
                livePaints ? "ok" : "MISSED");
    std::printf("\"Cancelar\": worst %.1f ms to the end of the transfer (goal 100) %s\n",
                results.WorstCancelMs, results.WorstCancelMs <= 100 ? "ok" : "MISSED");
    met &= livePaints && results.WorstCancelMs <= 100;
    std::printf("peak memory of the window: %.1f MB\n", PeakRssKb() / 1024.0);
    if (!results.Complete)
        std::printf("SOME TRANSFER DID NOT COMPLETE\n");
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("VESK_FTP_SETTINGS", settings.filePath(QStringLiteral("settings.reg")).toUtf8());
    QApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s HOST PORT SERVED LOCAL CLI\n", argv[0]);
        return 2;
    }
    TSetup setup{argv[1], std::stoi(argv[2]), argv[3], argv[4], QString::fromLocal8Bit(argv[5])};
    setup.Passive = qEnvironmentVariableIntValue("BENCH_PASSIVE") == 1;
    setup.Sessions = std::max(1, qEnvironmentVariableIntValue("BENCH_SESSIONS"));
    setup.TreesOnly = qEnvironmentVariableIntValue("BENCH_WINDOW_TREES_ONLY") == 1;
    std::printf("%s mode, %d session%s per command\n", setup.Passive ? "passive" : "active",
                setup.Sessions, setup.Sessions == 1 ? "" : "s");
    const int rounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("BENCH_ROUNDS")
                           : 3;
    TResults results;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("== round %d\n", round);
        if (!setup.TreesOnly)
            BigFiles(setup, results);
        Trees(setup, results);
        std::fflush(stdout);
    }
    if (qEnvironmentVariableIsSet("BENCH_JSON"))
        WriteJson(results, setup, qEnvironmentVariable("BENCH_JSON"));
    const bool met = setup.TreesOnly ? ReportTrees(results) : Report(results);
    return met ? 0 : 1;
}
