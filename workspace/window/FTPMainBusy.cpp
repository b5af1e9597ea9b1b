// Busy and ready: status text, cursor, lamps and the remote navigation controls.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/ProgressFigures.h"

#include <QAction>
#include <QApplication>
#include <QLabel>

void TFormMain::BeginBusy(const QString& text) {
    // No nesting: a second call only changes the text.
    if (BusyCursorShown)
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
    BusyCursorShown = true;
    BusyText = text;
    StatusRateShown.invalidate();
    StatusPanels[0]->setText(text);
    Abortar->setEnabled(true);
    for (QAction* control : {SubirR, IraR, NuevaCarpetaR, Nuevacarpeta4, ActualizarR, Actualizar4})
        control->setEnabled(false);
    Image1->setPixmap(ImageList6.Pixmap(0));
    Image2->setPixmap(ImageList6.Pixmap(2));
}

void TFormMain::EndBusy() {
    // The cancel of the command that ends here must not end the next one.
    NMFTP1.ClearCommandCancel();
    StatusPanels[0]->setText(QStringLiteral("Preparado"));
    Abortar->setEnabled(false);
    // Without a session there is no remote folder to go into, make or list; a session the
    // server closed is opened again by the command.
    for (QAction* control : {SubirR, IraR, NuevaCarpetaR, Nuevacarpeta4, ActualizarR, Actualizar4})
        control->setEnabled(SessionAvailable());
    ViewRMenuPopup(); // the pane's keys follow the toolbar
    Image1->setPixmap(ImageList6.Pixmap(1));
    Image2->setPixmap(ImageList6.Pixmap(0));
    if (BusyCursorShown)
        QApplication::restoreOverrideCursor();
    BusyCursorShown = false;
}

void TFormMain::BeginConnecting() {
    Connecting = true;
    BeginBusy(QStringLiteral("Conectando"));
}

void TFormMain::EndConnecting() {
    if (!Connecting)
        return;
    Connecting = false;
    EndBusy();
}

void TFormMain::ShowStatusRate(int64_t bytes, uint32_t elapsedMs) {
    // Progress comes once per network piece; the panel changes no more often than this.
    constexpr qint64 StatusRateIntervalMs = 100;
    if (StatusRateShown.isValid() && StatusRateShown.elapsed() < StatusRateIntervalMs)
        return;
    const QString rate = ProgressFigures(bytes, 0, elapsedMs).Rate;
    if (rate.isEmpty())
        return;
    StatusRateShown.start();
    StatusPanels[0]->setText(BusyText + QStringLiteral(" - ") + rate);
}
