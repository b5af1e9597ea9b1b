// Lists a server folder of 100,000 files in the remote pane of a real main window
// (offscreen): fetched, parsed, given icons and dates, sorted and shown, against curl
// fetching the same listing (active mode, long form, to /dev/null) in the same run, rounds
// interleaved. Goals: the best listing at most twice curl's best; while the listing arrives,
// no gap over 100 ms between processed events.
//
// Responsiveness is read from a 1 ms timer: it fires only when the window processes its
// events, so the largest interval between two firings is the longest time the window took no
// input. It is reported for the arrival of the listing (up to the end of the data connection)
// and for the rest of the refresh (filling and sorting the pane), with the processor time the
// window's thread used within that gap: a gap mostly without it is time the machine gave to
// other processes, not work of ours.
//
// With the mode "mlsd" (a server whose features list "MLST"), each round lists the folder both
// ways, with "MLSD" and with "LIST", in the pane and with curl ("-X MLSD" for the machine
// listing). Goals then: the best "MLSD" pane at most 1.1 times the best "LIST" pane and at most
// twice curl's best "MLSD".
//
// Usage: remotepane_bench HOST PORT FOLDER [EXPECTED_ROWS [list|mlsd]]   (anonymous login)

#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 5;

struct TRound {
    double CurlMs = 0;
    double ListMs = 0;
    double CurlMlsdMs = 0; // mode "mlsd" only
    double MlsdMs = 0;
    int MlsdRows = 0;
    double ArrivalGapMs = 0; // largest gap while the listing arrives
    double ArrivalGapCpuMs = 0;
    double ArrivalGapAtMs = 0;
    double ArrivedAtMs = 0;
    double FillGapMs = 0; // largest gap after it arrived
    double FillGapCpuMs = 0;
    int Rows = 0;
};

// The largest interval between firings of a 1 ms timer, split at a moment the caller marks.
class TGapMeter {
public:
    TGapMeter() {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(1);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Tick(); });
    }
    // The largest interval, the processor time this thread used in it, and when it began.
    struct TGap {
        qint64 WallNs = 0;
        qint64 CpuNs = 0;
        qint64 AtNs = 0;
    };

    void Start() {
        Clock.start();
        Last = 0;
        LastCpu = ThreadCpuNs();
        Split = -1;
        Before = After = {};
        Timer.start();
    }
    void MarkSplit() { Split = Clock.nsecsElapsed(); }
    void Stop() {
        Tick();
        Timer.stop();
    }
    const TGap& Arrival() const { return Before; }
    const TGap& Filling() const { return After; }
    double SplitMs() const { return static_cast<double>(Split) / 1e6; }

private:
    void Tick() {
        const qint64 now = Clock.nsecsElapsed();
        const qint64 cpu = ThreadCpuNs();
        // A gap that spans the split is shared at the split: up to it the listing was still
        // arriving. The processor time is the whole gap's.
        if (Split < 0 || Last < Split)
            Note(Before, (Split < 0 ? now : std::min(now, Split)) - Last, cpu - LastCpu, Last);
        if (Split >= 0 && now > Split)
            Note(After, now - std::max(Last, Split), cpu - LastCpu, std::max(Last, Split));
        Last = now;
        LastCpu = cpu;
    }

    static void Note(TGap& worst, qint64 wallNs, qint64 cpuNs, qint64 atNs) {
        if (wallNs > worst.WallNs)
            worst = {wallNs, cpuNs, atNs};
    }

    static qint64 ThreadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0;
    qint64 LastCpu = 0;
    qint64 Split = -1;
    TGap Before;
    TGap After;
};

double Ms(qint64 ns) {
    return static_cast<double>(ns) / 1e6;
}

double CurlMs(const QString& url, const QString& command = QString()) {
    QStringList args{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-P"),
                     QStringLiteral("-"),  QStringLiteral("-o"), QStringLiteral("/dev/null")};
    if (!command.isEmpty())
        args << QStringLiteral("-X") << command;
    args << url;
    QElapsedTimer clock;
    clock.start();
    const int status = QProcess::execute(QStringLiteral("curl"), args);
    if (status != 0)
        std::fprintf(stderr, "curl failed with status %d\n", status);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

bool ConnectInto(TFormMain& form, const std::string& host, int port, const std::string& folder) {
    form.NMFTP1.Host = host;
    form.NMFTP1.Port = port;
    form.NMFTP1.UserID = "anonymous";
    form.NMFTP1.Password = "bench@example.com";
    return form.RunEngineCall([&] {
        form.NMFTP1.Connect();
        form.NMFTP1.ChangeRemoteDir(folder);
    }) && form.Connected;
}

// The same refresh with "MLSD", in a window of its own so that it starts as the "LIST" one does.
void MachineListingRound(const std::string& host, int port, const std::string& folder,
                         TRound& round) {
    TFormMain form;
    form.FormCreate();
    form.resize(1000, 700);
    QApplication::processEvents();
    if (!ConnectInto(form, host, port, folder) || !form.NMFTP1.HasFeature("MLST")) {
        std::fprintf(stderr, "%s:%d offers no MLSD\n", host.c_str(), port);
        return;
    }
    form.NMFTP1.MachineListings = true;
    QElapsedTimer clock;
    clock.start();
    form.ActualizarRClick();
    QApplication::processEvents();
    round.MlsdMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    round.MlsdRows = form.ListView2->Count();
    form.RunEngineCall([&] { form.NMFTP1.Disconnect(); });
}

TRound RunRound(const std::string& host, int port, const std::string& folder, bool machine) {
    TRound round;
    const QString url = QStringLiteral("ftp://%1:%2/%3/")
                            .arg(QString::fromStdString(host))
                            .arg(port)
                            .arg(QString::fromStdString(folder));
    round.CurlMs = CurlMs(url);
    if (machine) {
        round.CurlMlsdMs = CurlMs(url, QStringLiteral("MLSD"));
        MachineListingRound(host, port, folder, round);
    }

    TFormMain form;
    form.FormCreate();
    form.resize(1000, 700);
    QApplication::processEvents();
    if (!ConnectInto(form, host, port, folder)) {
        std::fprintf(stderr, "could not log in to %s:%d and enter %s\n", host.c_str(), port,
                     folder.c_str());
        return round;
    }

    form.NMFTP1.MachineListings = false;

    TGapMeter gaps;
    const auto stop = form.NMFTP1.OnTransactionStop;
    form.NMFTP1.OnTransactionStop = [&] {
        gaps.MarkSplit();
        if (stop)
            stop();
    };
    gaps.Start();
    QElapsedTimer clock;
    clock.start();
    form.ActualizarRClick();
    QApplication::processEvents(); // the view lays out and paints what it shows
    round.ListMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    gaps.Stop();
    round.ArrivalGapMs = Ms(gaps.Arrival().WallNs);
    round.ArrivalGapCpuMs = Ms(gaps.Arrival().CpuNs);
    round.ArrivalGapAtMs = Ms(gaps.Arrival().AtNs);
    round.ArrivedAtMs = gaps.SplitMs();
    round.FillGapMs = Ms(gaps.Filling().WallNs);
    round.FillGapCpuMs = Ms(gaps.Filling().CpuNs);
    round.Rows = form.ListView2->Count();
    form.NMFTP1.OnTransactionStop = stop;
    form.RunEngineCall([&] { form.NMFTP1.Disconnect(); });
    return round;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("VESK_FTP_SETTINGS", settings.filePath(QStringLiteral("settings.reg")).toUtf8());
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST PORT FOLDER [EXPECTED_ROWS]\n", argv[0]);
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::stoi(argv[2]);
    const std::string folder = argv[3];
    const int expected = argc > 4 ? std::stoi(argv[4]) : 100000;
    const bool machine = argc > 5 && std::string(argv[5]) == "mlsd";

    std::vector<TRound> rounds;
    for (int i = 0; i < Rounds; ++i) {
        rounds.push_back(RunRound(host, port, folder, machine));
        const TRound& r = rounds.back();
        if (machine)
            std::printf("round %d: curl MLSD %.0f ms, pane MLSD %.0f ms (%d rows)\n", i + 1,
                        r.CurlMlsdMs, r.MlsdMs, r.MlsdRows);
        std::printf("round %d: curl %.0f ms, pane %.0f ms (%d rows, all arrived at %.0f ms); "
                    "largest gap while arriving %.0f ms from %.0f ms (%.0f ms of it on this "
                    "thread's processor time), while filling and sorting %.0f ms (%.0f ms)\n",
                    i + 1, r.CurlMs, r.ListMs, r.Rows, r.ArrivedAtMs, r.ArrivalGapMs,
                    r.ArrivalGapAtMs, r.ArrivalGapCpuMs, r.FillGapMs, r.FillGapCpuMs);
        std::fflush(stdout);
    }
    const auto best = [&](double TRound::*field) {
        double value = rounds.front().*field;
        for (const TRound& r : rounds)
            value = std::min(value, r.*field);
        return value;
    };
    const auto worst = [&](double TRound::*field) {
        double value = 0;
        for (const TRound& r : rounds)
            value = std::max(value, r.*field);
        return value;
    };
    const double curlMs = best(&TRound::CurlMs);
    const double listMs = best(&TRound::ListMs);
    const double arrivalGapMs = worst(&TRound::ArrivalGapMs);
    const bool allRows = std::all_of(rounds.begin(), rounds.end(),
                                     [&](const TRound& r) { return r.Rows == expected; });
    std::printf("%d files: best pane %.0f ms, best curl %.0f ms, ratio %.2f (goal 2.00); "
                "largest gap while arriving %.0f ms (goal 100), while filling and sorting "
                "%.0f ms; rows %s\n",
                expected, listMs, curlMs, listMs / curlMs, arrivalGapMs, worst(&TRound::FillGapMs),
                allRows ? "all shown" : "MISSING");
    bool met = allRows && listMs <= 2 * curlMs && arrivalGapMs <= 100;
    if (machine) {
        const double mlsdMs = best(&TRound::MlsdMs);
        const double curlMlsdMs = best(&TRound::CurlMlsdMs);
        const bool mlsdRows = std::all_of(rounds.begin(), rounds.end(),
                                          [&](const TRound& r) { return r.MlsdRows == expected; });
        std::printf("MLSD: best pane %.0f ms, %.2f times the LIST pane (goal 1.10); best curl "
                    "MLSD %.0f ms, ratio %.2f (goal 2.00); rows %s\n",
                    mlsdMs, mlsdMs / listMs, curlMlsdMs, mlsdMs / curlMlsdMs,
                    mlsdRows ? "all shown" : "MISSING");
        met = met && mlsdRows && mlsdMs <= 1.1 * listMs && mlsdMs <= 2 * curlMlsdMs;
    }
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
