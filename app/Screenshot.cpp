#include "app/Screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

bool TScreenshot::Schedule(QWidget* window) {
    Target = qEnvironmentVariable("VESK_FTP_SCREENSHOT");
    if (Target.isEmpty())
        return false;
    const int delay = qEnvironmentVariableIntValue("VESK_FTP_SCREENSHOT_DELAY_MS");
    QTimer::singleShot(delay > 0 ? delay : 1500, window, [this, window] {
        if (!window->grab().save(Target, "PNG"))
            std::fprintf(stderr, "vesk-ftp: cannot write %s\n", qPrintable(Target));
        Done = true;
        // Also ends a modal loop that may be running (the connect dialog).
        QCoreApplication::exit(0);
    });
    return true;
}
