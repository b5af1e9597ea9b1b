#pragma once

#include <QWidget>

class QStatusBar;

// The window shown from program entry until the main window's creation has finished.
class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);

    // Shows the window and paints it at once, before anything slow starts.
    void ShowNow();

    QStatusBar* StatusBar1 = nullptr;
};
