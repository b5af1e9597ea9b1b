#pragma once

#include <QWidget>

class QStatusBar;

// The window shown from program entry until the main window's start-up has finished, its
// connect command included (app/StartUp.h).
class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);

    // Shows the window and paints it at once, before anything slow starts.
    void ShowNow();
    // Keeps the splash above `window`, which was shown after it: raised now, and kept there
    // by the window manager as a window that belongs to `window`.
    void KeepAbove(QWidget* window);

    QStatusBar* StatusBar1 = nullptr;
};
