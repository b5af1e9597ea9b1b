#pragma once

// TProgressForm: the dialog that shows one file's transfer and offers "Cancelar"; for a command
// of several files also the files finished, the bytes and the time left of the whole command,
// added up over every session that moves its files.
//
// Progress arrives once per network piece, tens of thousands of times per gigabyte: each event
// only stores its figures, and a timer puts the latest ones on screen at most ten times a
// second.

#include "workspace/dialogs/ProgressFigures.h"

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

    // The file `name` starts on session `session` (the command's own engine is 1), number
    // `number` of `count` in its list: "Archivo N de M" while the command has one file.
    void ShowFile(const QString& name, int number, int count, int session);
    // The files several sessions move at once, in the order they started.
    void ShowFiles(const QStringList& names);
    // A session's data transfer of `total` bytes (negative: unknown) starts.
    void StartTransfer(int session, int64_t total);
    // The bytes of a session's running transfer so far; shown at the next repaint tick.
    void SetProgress(int session, int64_t bytes);
    // A session's data phase is over: `bytes` moved in all.
    void StopTransfer(int session, int64_t bytes);
    // The whole command so far (see TCommandFigures); shown from two files on.
    void SetCommand(int files, int finished, int64_t done, int64_t total, int endedBy);
    // Puts the latest figures on screen now (also done by the timer).
    void ShowFigures();

    QLabel* Label1;             // file name, or the names of the files moving
    QProgressBar* ProgressBar1; // bytes of the file (or files) moving, scaled to fit an int
    QLabel* Label4;             // its percentage
    QLabel* Label2;             // rate: the file's, or the command's over every session
    QLabel* Label3;             // amount of the file (or files) moving
    QPushButton* Button1;       // "Cancelar"
    QLabel* Label5;             // "Archivo N de M", N the files finished
    QProgressBar* ProgressBar2; // bytes of the whole command, scaled like ProgressBar1
    QLabel* Label7;             // its percentage
    QLabel* Label8;             // its amount
    QLabel* Label6;             // time left of the whole command

    static constexpr int RepaintIntervalMs = 100;

protected:
    void reject() override; // Esc
    void closeEvent(QCloseEvent* event) override;

private:
    void Button1Click();
    void FocusWindowChanged(QWindow* window);
    void ShowFileFigures();
    void ShowRate();
    void ShowCommandFigures();
    void ShowCommandRows();
    void Changed();

    std::function<void()> Cancel;
    QTimer* Repaint;
    QElapsedTimer Clock;      // since the dialog opened: the figures' time
    QElapsedTimer SinceShown; // since the figures were last put on screen
    bool Pending = false;
    TCommandProgress Figures;
};
