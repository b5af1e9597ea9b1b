#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// What a folder holds, everything below it counted.
struct TFolderContents {
    int Files = 0;
    int Folders = 0;
};

// The question asked before one file is deleted, with its four answers. It stays usable while
// the window that asks is disabled (a delete command disables the main window for its
// duration), so it is not a child of that window: the owner only keeps it on top.
class TDeleteForm : public QDialog {
    Q_OBJECT
public:
    enum TAnswer {
        Closed = QDialog::Rejected, // closed without an answer
        Yes = 2,
        YesToAll,
        No,
        NoToAll,
    };

    explicit TDeleteForm(QWidget* owner = nullptr);

    // Makes the dialog the question about a folder and all it holds: its name, and how many
    // files and folders go with it when `inside` is known.
    void AskAboutFolder(const QString& name, const std::optional<TFolderContents>& inside);
    static QString FolderContentsText(const std::optional<TFolderContents>& inside);

    QLabel* Label1;
    QLabel* Label2;       // what the folder holds; hidden in the question about a file
    QPushButton* Button1; // "Si"
    QPushButton* Button2; // "Si a todo"
    QPushButton* Button3; // "No"
    QPushButton* Button4; // "No a todo", also Esc

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* AddButton(const char* name, const QString& text, int x, TAnswer answer);
};

// Shown once a delete command has run for a moment: the name being deleted, how many items are
// done (of how many, when known) and "Cancelar" (also Esc and the close box), which stops the
// command before its next item. Like the question, it is no child of the window it belongs to,
// which takes no input while the command runs.
class TDeleteProgressForm : public QDialog {
    Q_OBJECT
public:
    TDeleteProgressForm(QWidget* owner, std::function<void()> cancel);

    // `total`: the files and folders the command deletes; 0 while not known.
    void SetTotal(int total);
    // One more file goes now. Shows the dialog once the command has run ShowAfterMs, and its
    // figures at most every RepaintIntervalMs. While shown, pending events are processed, so
    // "Cancelar" is taken between two files also where deleting waits on nothing.
    void Deleting(const QString& name);
    int Done() const { return Count; }

    QLabel* Label1;             // the name being deleted
    QLabel* Label2;             // "N de M archivos borrados"
    QProgressBar* ProgressBar1; // moving while the total is not known
    QPushButton* Button1;       // "Cancelar"

    static inline int ShowAfterMs = 700;
    static constexpr int RepaintIntervalMs = 50;

protected:
    void reject() override; // Esc
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowFigures();

    std::function<void()> Cancel;
    QElapsedTimer SinceStart;
    QElapsedTimer SinceShown;
    QString Name;
    int Count = 0;
    int Total = 0;
};
