/*
 * Switches the main window's parts on and off, and holds the guard code that needs the full
 * TFormMain, which the header only declares.
 */
#include "workspace/window/WindowInput.h"

#include "workspace/window/FTPMain.h"

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

void SetWindowInput(TFormMain& form, bool enabled) {
    for (QWidget* part :
         {static_cast<QWidget*>(form.menuBar()), static_cast<QWidget*>(form.ToolBar1),
          form.centralWidget(), static_cast<QWidget*>(form.statusBar())})
        if (part)
            part->setEnabled(enabled);
}

// The conversion to QWidget& needs the complete class.
QWidget& TWindowInputOff::Window(TFormMain& form) {
    return form;
}

TBusyEnd::~TBusyEnd() {
    Form.EndBusy();
}
