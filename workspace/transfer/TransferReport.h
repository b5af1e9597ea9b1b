#pragma once

// The texts that tell the user how a transfer command ended badly.

#include "workspace/transfer/TransferUi.h"

#include <QList>
#include <QString>

// The box at the end of a command: one line per failed file (its name and why) up to
// MaxReportLines, then the count of the others.
inline constexpr int MaxReportLines = 20;
QString FailureReportText(const QList<TTransferFailure>& failures);

// The box for a session that ended during the transfer of `name`.
QString SessionLostText(const QString& name, const QString& reason);
