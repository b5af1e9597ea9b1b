/*
 * Builds the fixed-size dialog that asks about one file and makes each button a distinct result of
 * exec(). The constructor places the label and four buttons, each wired to done() with its own
 * answer; showing the form centres it on its screen, and Esc is routed to the last button. The
 * caller sets the text of Label1 before exec().
 */
#include "workspace/DeleteF.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

TDeleteForm::TDeleteForm(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DeleteForm"));
    setWindowTitle(QStringLiteral("Borrar archivo"));
    setFixedSize(275, 83);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(false);
    Label1->setGeometry(8, 14, 260, 16);

    Button1 = AddButton("Button1", QStringLiteral("Si"), 10, Yes);
    Button2 = AddButton("Button2", QStringLiteral("Si a todo"), 75, YesToAll);
    Button3 = AddButton("Button3", QStringLiteral("No"), 140, No);
    Button4 = AddButton("Button4", QStringLiteral("No a todo"), 205, NoToAll);
    Button4->setDefault(true);
    Button1->setFocus();

    // windowHandle() is null until the native window exists, so winId() is called first to create
    // it.
    if (owner && owner->window()->windowHandle()) {
        winId();
        windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
}

QPushButton* TDeleteForm::AddButton(const char* name, const QString& text, int x, TAnswer answer) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 50, 60, 22);
    connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    return button;
}

void TDeleteForm::showEvent(QShowEvent* event) {
    if (QScreen* shown = screen())
        move(shown->availableGeometry().center() - frameGeometry().center() + pos());
    QDialog::showEvent(event);
}

// Esc is the "No a todo" button's key; closing the window in any other way answers nothing.
void TDeleteForm::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Esc into Closed, which ConfirmDelete takes as a refusal for one file; the
    // click returns NoToAll, which stops the whole command.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Button4->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
