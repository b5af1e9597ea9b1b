#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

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

    QLabel* Label1;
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
