#pragma once

// Guards that commands of the main window hold for the length of a run, so every way out of
// the command (an error included) puts the window back.

#include <QPointer>
#include <QWidget>

class TFormMain;

// The main window takes no input while a multi-item command runs. Its contents are disabled, not
// the window itself: a dialog whose parent is disabled is disabled too, and the progress dialog
// and the message boxes of the engine's events must stay usable.
void SetWindowInput(TFormMain& form, bool enabled);

// Disabling moves the keyboard focus out of the disabled controls; it is given back where it
// was (the pane the command came from), not left wherever the disabling put it.
class TFocusKept {
public:
    explicit TFocusKept(QWidget& window) : Focus(window.focusWidget()) {}
    ~TFocusKept() {
        if (Focus && Focus->isEnabled() && Focus->isVisible())
            Focus->setFocus(Qt::OtherFocusReason);
    }
    TFocusKept(const TFocusKept&) = delete;
    TFocusKept& operator=(const TFocusKept&) = delete;

private:
    QPointer<QWidget> Focus;
};

class TWindowInputOff {
public:
    explicit TWindowInputOff(TFormMain& form) : Form(form), Kept(Window(form)) {
        SetWindowInput(Form, false);
    }
    ~TWindowInputOff() { SetWindowInput(Form, true); }
    TWindowInputOff(const TWindowInputOff&) = delete;
    TWindowInputOff& operator=(const TWindowInputOff&) = delete;

private:
    static QWidget& Window(TFormMain& form);
    TFormMain& Form;
    TFocusKept Kept; // destroyed after the input is back on
};

// The end of the busy indication, whichever way the command ends.
class TBusyEnd {
public:
    explicit TBusyEnd(TFormMain& form) : Form(form) {}
    ~TBusyEnd();
    TBusyEnd(const TBusyEnd&) = delete;
    TBusyEnd& operator=(const TBusyEnd&) = delete;

private:
    TFormMain& Form;
};
