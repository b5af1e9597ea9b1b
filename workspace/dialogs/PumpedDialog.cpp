#include "workspace/dialogs/PumpedDialog.h"

#include "platform/Psock.h"
#include "platform/Strand.h"

#include <QDialog>

int ExecPumped(QDialog& dialog) {
    // With no other session to keep going, the dialog's own event loop serves.
    if (!TStrand::InStrand() && !TStrand::AnyAlive())
        return dialog.exec();
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    while (dialog.isVisible())
        TPowersock::Pump(2);
    return dialog.result();
}
