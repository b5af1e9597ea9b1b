/*
 * Grabs the main window into a PNG file and ends the program, driven by environment variables and
 * timers. Schedule() picks either a plain delay or a poll that waits for a connection; both end in
 * Take().
 */
#include "app/Screenshot.h"

#include "settings/Conectar.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
constexpr int ConnectBoundMs = 60000;
}

bool TScreenshot::Schedule(TFormMain* window) {
    Target = qEnvironmentVariable("VESK_FTP_SCREENSHOT");
    if (Target.isEmpty())
        return false;
    // An unset, unreadable or negative value falls back to the default: 500 ms after connecting,
    // 1500 ms otherwise.
    const int delay = qEnvironmentVariableIntValue("VESK_FTP_SCREENSHOT_DELAY_MS");
    if (qEnvironmentVariableIsSet("VESK_FTP_SCREENSHOT_CONNECTED"))
        TakeWhenConnected(window, delay > 0 ? delay : 500);
    else
        QTimer::singleShot(delay > 0 ? delay : 1500, window, [this, window] { Take(window); });
    return true;
}

void TScreenshot::Take(QWidget* window) {
    // A failed save is reported on stderr, yet the program still ends with exit code 0.
    if (!window->grab().save(Target, "PNG"))
        std::fprintf(stderr, "vesk-ftp: cannot write %s\n", qPrintable(Target));
    Done = true;
    // Also ends a modal loop that may be running (the connect dialog).
    QCoreApplication::exit(0);
}

// Polled from whichever loop runs: the connect dialog's, the engine's waits, the message loop.
void TScreenshot::TakeWhenConnected(TFormMain* window, int delayMs) {
    auto* poll = new QTimer(window);
    // Shared with the lambda, because the clock must outlive this function.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, window, [this, window, poll, clock, delayMs] {
        if (auto* dialog = qobject_cast<TConnectForm*>(QApplication::activeModalWidget())) {
            dialog->Ok->click();
            return;
        }
        const bool listed = window->Connected && !window->EngineCallRunning() &&
                            window->ListView1->Count() > 0 && window->ListView2->Count() > 0;
        // After 60 seconds the wait is given up, but the picture is still taken of whatever the
        // window shows.
        if (!listed && clock->elapsed() < ConnectBoundMs)
            return;
        if (!listed)
            std::fprintf(stderr, "vesk-ftp: not connected with both panes listed after %d s\n",
                         ConnectBoundMs / 1000);
        // Stopped first, so that later ticks cannot schedule a second picture.
        poll->stop();
        QTimer::singleShot(delayMs, window, [this, window] { Take(window); });
    });
    poll->start(50);
}
