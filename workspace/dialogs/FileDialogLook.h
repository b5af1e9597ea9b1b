#pragma once

class QFileDialog;

// Gives one of Qt's own (not native) file dialogs the program's look: the entries' kind, size
// and date in Spanish and in the program's formats, whatever the desktop's language, and a size
// at which every column shows its texts whole.
void GiveFileDialogOurLook(QFileDialog& dialog);
