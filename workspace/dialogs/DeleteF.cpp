/*
 * Provides the two windows of a delete command: a question with four answers, and a progress
 * window with a cancel button. Neither is a child of the window it belongs to; each is only tied
 * to it as a transient window. In the question, each button ends the dialog with its own answer as
 * the result code. The progress window is driven by the running command, which calls Deleting for
 * each entry; that call counts, shows the window once enough time has passed, and lets pending
 * events run so that a click on cancel gets through.
 */
#include "workspace/dialogs/DeleteF.h"

#include "workspace/window/NameText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// A dialog that stays usable while the window it belongs to takes no input: no child of that
// window, only kept above it.
void KeepAboveOwner(QWidget* dialog, QWidget* owner) {
    if (owner && owner->window()->windowHandle()) {
        // Asking for winId() forces the native window into being; until then windowHandle() is
        // null and there would be nothing to tie to the owner.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
}

void CentreOnScreen(QWidget* dialog) {
    // Moves by the distance between the two centres. With the screen's centre at (960, 540), the
    // frame's at (400, 300) and the dialog at (260, 250), it goes to (820, 490).
    if (QScreen* shown = dialog->screen())
        dialog->move(shown->availableGeometry().center() - dialog->frameGeometry().center() +
                     dialog->pos());
}

QString Counted(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

} // namespace

// The owner is not passed on as a parent, so Qt does not delete the form along with it; whoever
// creates the form must end its life.
TDeleteForm::TDeleteForm(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DeleteForm"));
    setWindowTitle(QStringLiteral("Borrar archivo"));
    setFixedSize(275, 83);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText); // a name's "<b>" is part of the name
    Label1->setWordWrap(false);
    Label1->setGeometry(8, 14, 260, 16);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(false);
    Label2->setGeometry(8, 34, 260, 16);
    Label2->hide();

    Button1 = AddButton("Button1", QStringLiteral("Si"), 10, Yes);
    Button2 = AddButton("Button2", QStringLiteral("Si a todo"), 75, YesToAll);
    Button3 = AddButton("Button3", QStringLiteral("No"), 140, No);
    Button4 = AddButton("Button4", QStringLiteral("No a todo"), 205, NoToAll);
    Button4->setDefault(true);
    Button1->setFocus();
    KeepAboveOwner(this, owner);
}

void TDeleteForm::AskAboutFolder(const QString& name,
                                 const std::optional<TFolderContents>& inside) {
    setWindowTitle(QStringLiteral("Borrar carpeta"));
    Label1->setText(QString::fromUtf8("¿Borrar la carpeta ") + IsolatedName(name) +
                    QStringLiteral(" ?"));
    Label2->setText(FolderContentsText(inside));
    Label2->show();
    // One more line of text: the buttons move down by it.
    setFixedSize(275, 101);
    // From 50 to 68, the same 18 pixels by which the form grew from 83 to 101, so the space below
    // the buttons stays as it was.
    for (QPushButton* button : {Button1, Button2, Button3, Button4})
        button->move(button->x(), 68);
}

QString TDeleteForm::FolderContentsText(const std::optional<TFolderContents>& inside) {
    if (!inside)
        return QStringLiteral("Con todo lo que contiene.");
    QStringList parts;
    if (inside->Files > 0)
        parts << Counted(inside->Files, "archivo", "archivos");
    if (inside->Folders > 0)
        parts << Counted(inside->Folders, "carpeta", "carpetas");
    if (parts.isEmpty())
        return QString::fromUtf8("Está vacía.");
    return QStringLiteral("Con todo lo que contiene: %1.").arg(parts.join(QStringLiteral(" y ")));
}

QPushButton* TDeleteForm::AddButton(const char* name, const QString& text, int x, TAnswer answer) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 50, 60, 22);
    // The answer is captured by value, because the parameter is gone by the time the button is
    // clicked.
    connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    return button;
}

void TDeleteForm::showEvent(QShowEvent* event) {
    CentreOnScreen(this);
    QDialog::showEvent(event);
}

// Esc is the "No a todo" button's key; closing the window in any other way answers nothing.
void TDeleteForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through the button ends the dialog with NoToAll; QDialog's own handling of Esc
        // would reject it with 0 instead.
        Button4->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

TDeleteProgressForm::TDeleteProgressForm(QWidget* owner, std::function<void()> cancel)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      Cancel(std::move(cancel)) {
    setObjectName(QStringLiteral("DeleteProgressForm"));
    setWindowTitle(QStringLiteral("Borrando"));
    setFixedSize(300, 104);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setGeometry(8, 8, 284, 16);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 28, 284, 16);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(8, 48, 284, 16);
    // A range of 0 to 0 shows a moving bar until SetTotal brings a total above zero.
    ProgressBar1->setRange(0, 0);
    Button1 = new QPushButton(QStringLiteral("Cancelar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(115, 74, 70, 24);
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Disabling the button first lets the request through once only; reject() reads the same
        // state to tell whether it was already made.
        Button1->setEnabled(false);
        Cancel();
    });

    KeepAboveOwner(this, owner);
    // The delay before the window appears runs from construction, not from the first deleted
    // entry.
    SinceStart.start();
}

void TDeleteProgressForm::SetTotal(int total) {
    Total = total;
    if (Total > 0)
        ProgressBar1->setRange(0, Total);
}

// Entries that pass before the window appears are counted too, so the first figures shown are
// right. A quick command returns early each time and never shows the window.
void TDeleteProgressForm::Deleting(const QString& name) {
    ++Count;
    Name = name;
    if (!isVisible()) {
        if (SinceStart.elapsed() < ShowAfterMs)
            return;
        // Comes before show() so the window opens with its figures filled in, and starts the
        // SinceShown clock that later calls measure against.
        ShowFigures();
        show();
        CentreOnScreen(this);
    } else if (SinceShown.elapsed() >= RepaintIntervalMs) {
        ShowFigures();
    }
    // Runs even when the figures were not refreshed, so clicks are not held up by the repaint
    // interval. The cancel function may therefore run inside this call.
    QCoreApplication::processEvents();
}

void TDeleteProgressForm::ShowFigures() {
    SinceShown.start();
    Label1->setText(IsolatedName(Name));
    if (Total > 0) {
        Label2->setText(QStringLiteral("%1 de %2 archivos borrados").arg(Count).arg(Total));
        // QProgressBar ignores a value above its range, so with a total of 5 a seventh entry is
        // passed as 5 and the bar stays full.
        ProgressBar1->setValue(std::min(Count, Total));
    } else {
        Label2->setText(QStringLiteral("%1 archivos borrados").arg(Count));
    }
}

// Replaces QDialog's version without calling it, so Esc asks for the cancel but leaves the window
// open. Once the button is disabled, further requests do nothing.
void TDeleteProgressForm::reject() {
    if (Button1->isEnabled())
        Button1->click();
}

// Closing the window is asking to stop; the dialog goes when the command ends.
void TDeleteProgressForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}
