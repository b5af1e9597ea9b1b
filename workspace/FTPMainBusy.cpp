// Busy and ready: status text, cursor, lamps and the remote navigation controls.

#include "workspace/FTPMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>

// Qt stacks override cursors, so a repeated call replaces the top one instead of pushing a second;
// a single EndBusy then undoes several BeginBusy calls.
void TFormMain::BeginBusy(const QString& text) {
    // No nesting: a second call only changes the text.
    if (BusyCursorShown)
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
    BusyCursorShown = true;
    StatusPanels[0]->setText(text);
    Abortar->setEnabled(true);
    for (QAction* control : {SubirR, IraR, NuevaCarpetaR, Nuevacarpeta4, ActualizarR, Actualizar4})
        control->setEnabled(false);
    Image1->setPixmap(ImageList6.Pixmap(0));
    Image2->setPixmap(ImageList6.Pixmap(2));
}

void TFormMain::EndBusy() {
    StatusPanels[0]->setText(QStringLiteral("Preparado"));
    Abortar->setEnabled(false);
    for (QAction* control : {SubirR, IraR, NuevaCarpetaR, Nuevacarpeta4, ActualizarR, Actualizar4})
        control->setEnabled(true);
    Image1->setPixmap(ImageList6.Pixmap(1));
    Image2->setPixmap(ImageList6.Pixmap(0));
    // Pops only the cursor that BeginBusy pushed: without one, EndBusy still resets the text,
    // lamps and actions but leaves the cursor stack alone.
    if (BusyCursorShown)
        QApplication::restoreOverrideCursor();
    BusyCursorShown = false;
}
