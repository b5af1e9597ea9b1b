#pragma once

// Shared by the transfer loops (internal to FTPMainTransfer*.cpp).

#include "workspace/FTPMain.h"

// Whether a transfer loop takes its next item. Besides an abort, a session that has ended stops
// it: every remaining item would fail alike, each with a "Necesita estar conectado" box, and
// closing the window during a transfer ends the session this way.
inline bool TransferGoesOn(const TFormMain& form) {
    return !form.AbortRequested && form.Connected;
}
