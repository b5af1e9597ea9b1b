#pragma once

#include <QString>

class QWidget;

// When VESK_FTP_SCREENSHOT names a PNG file, the main window is grabbed into it shortly after
// start-up and the program ends. Used to make the picture in the README.
class TScreenshot {
public:
    // False when the variable is not set.
    bool Schedule(QWidget* window);
    bool Taken() const { return Done; }

private:
    QString Target;
    bool Done = false;
};
