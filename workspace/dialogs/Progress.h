#pragma once

// TProgressForm: the dialog that shows one file's transfer and offers "Cancelar"; for a command
// of several files also the bytes and the time left of the whole command.
//
// Progress arrives once per network piece, tens of thousands of times per gigabyte: each event
// only stores its figures, and a timer puts the latest ones on screen at most ten times a
// second.

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWindow;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    // `cancel` runs on "Cancelar" and on Esc. The parent may be disabled input-wise only through
    // its contents: a dialog whose parent widget is disabled takes no input. While it is shown,
    // the keyboard comes back to it whenever it would go to the parent, which takes no input
    // anyway: a question or a message box closed mid-transfer hands the focus to the window it
    // was opened on, and Esc must still cancel.
    TProgressForm(QWidget* parent, std::function<void()> cancel);
    ~TProgressForm() override;

    // The file `name` starts, number `number` of `count` in its list: "Archivo N de M".
    void ShowFile(const QString& name, int number, int count);
    // The files several sessions move at once, in the order they started.
    void ShowFiles(const QStringList& names);
    // A new data transfer of `total` bytes (0: unknown) starts: the bar goes back to its start.
    void StartTransfer(int64_t total);
    // The latest counts; shown at the next repaint tick.
    void SetProgress(int64_t bytes, int64_t total, uint32_t elapsedMs);
    // The whole command so far: `files` files of `total` bytes (-1: unknown), `done` bytes of
    // those ended; the running file's bytes come through SetProgress. Shown from two files on.
    void SetCommand(int files, int64_t done, int64_t total);
    // Puts the latest figures on screen now (also done by the timer).
    void ShowFigures();

    QLabel* Label1;             // file name
    QProgressBar* ProgressBar1; // bytes moved, scaled to fit an int
    QLabel* Label4;             // percentage
    QLabel* Label2;             // rate
    QLabel* Label3;             // amount
    QPushButton* Button1;       // "Cancelar"
    QLabel* Label5;             // "Archivo N de M"
    QProgressBar* ProgressBar2; // bytes of the whole command, scaled like ProgressBar1
    QLabel* Label6;             // time left of the whole command

    static constexpr int RepaintIntervalMs = 100;

protected:
    void reject() override; // Esc
    void closeEvent(QCloseEvent* event) override;

private:
    void Button1Click();
    void FocusWindowChanged(QWindow* window);
    void ShowFileFigures();
    void ShowCommandFigures();
    void ShowCommandRows();

    std::function<void()> Cancel;
    QTimer* Repaint;
    int64_t RangeTotal = 0; // the bar's range, in bytes
    int Shift = 0;
    bool Pending = false;
    QElapsedTimer SinceShown; // since the figures were last put on screen
    int64_t Bytes = 0;
    int64_t Total = 0;
    uint32_t ElapsedMs = 0;
    // The whole command.
    QElapsedTimer CommandClock;
    int CommandFiles = 0;
    int64_t CommandDone = 0;
    int64_t CommandTotal = 0;
    int64_t FileBytes = 0;  // of the running file, not yet in CommandDone
    int64_t MovedEnded = 0; // bytes moved by the files ended, for the pace
    int64_t CommandRange = -1;
    int CommandShift = 0;
};
