/*
 * Builds the message texts for failed files and for a lost session; showing them is left to the
 * caller.
 */
#include "workspace/transfer/TransferReport.h"

#include "workspace/window/NameText.h"

#include <QStringList>

QString FailureReportText(const QList<TTransferFailure>& failures) {
    QStringList lines;
    lines
        << (failures.size() == 1
                ? QStringLiteral("No se ha podido transferir 1 archivo:")
                : QStringLiteral("No se han podido transferir %1 archivos:").arg(failures.size()));
    for (qsizetype i = 0; i < failures.size() && i < MaxReportLines; ++i)
        lines << QStringLiteral("%1: %2").arg(IsolatedName(failures[i].Name),
                                              EscapedName(failures[i].Reason));
    // With 23 failures, 20 get a line and the last reads "y 3 más"; with exactly 20 there is no
    // such line.
    if (failures.size() > MaxReportLines)
        lines << QStringLiteral("y %1 más").arg(failures.size() - MaxReportLines);
    return lines.join(QLatin1Char('\n'));
}

QString SessionLostText(const QString& name, const QString& reason) {
    // One arg call fills both places at once, so a "%2" inside the name stays as it is.
    return QStringLiteral("Se ha perdido la conexión con el servidor durante la transferencia de "
                          "\"%1\".\n%2")
        .arg(IsolatedName(name), reason);
}
