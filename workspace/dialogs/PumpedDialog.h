#pragma once

// A modal dialog that, while several sessions of a transfer command run, waits for its answer
// the way the engine waits for a reply: by pumping every socket. The other sessions go on under
// it, also when a session's strand (platform/Strand.h) is the one asking. The program's message
// hook processes the dialog's events then.

class QDialog;

// Shows `dialog` application-modal and returns its result once it is closed.
int ExecPumped(QDialog& dialog);
