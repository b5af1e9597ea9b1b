#pragma once

#include <QString>

class QWidget;
class TFormMain;

// When VESK_FTP_SCREENSHOT names a PNG file, the main window is grabbed into it shortly after
// start-up and the program ends. Used to make the picture in the README. With
// VESK_FTP_SCREENSHOT_CONNECTED set, the start-up's connect dialog is answered with the profile
// it offers, and the picture waits until the window is connected with both panes listed.
class TScreenshot {
public:
    // False when the variable is not set.
    bool Schedule(TFormMain* window);
    bool Taken() const { return Done; }

private:
    void Take(QWidget* window);
    void TakeWhenConnected(TFormMain* window, int delayMs);

    QString Target;
    bool Done = false;
};
