// Modification times kept across a transfer, as a copy keeps them: a fetched file gets the
// server's time, a sent file keeps its own. A time that cannot be kept costs the file nothing;
// the log says so.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "workspace/transfer/LocalFacts.h"
#include "workspace/transfer/TransferPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool SetLocalModified(int file, std::time_t utc) {
    // The access time stays as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {utc, 0}};
    return ::futimens(file, times) == 0;
}

} // namespace

void TTransferJob::KeepFetchedDate(TSession& session, const TRemoteEntry& entry, int local) {
    if (!Setup.KeepDates)
        return;
    std::time_t modified = entry.Modified;
    // Asked with the download itself where the listing did not give it.
    const TModifiedAnswer& along = session.Engine->ModifiedAlong();
    if (modified < 0 && along.Asked)
        modified = along.Known ? along.Utc : -1;
    else if (modified < 0 && session.Engine->HasFeature("MDTM")) {
        bool known = false;
        try {
            Ui.Call([&] { known = session.Engine->RemoteModified(entry.Bytes, modified); });
        } catch (const std::exception&) {
            known = false; // the session's state is the next step's to report
        }
        if (!known)
            modified = -1;
    }
    if (modified < 0)
        return;
    if (!SetLocalModified(local, modified))
        Ui.Log(QStringLiteral("No se puede conservar la fecha de \"%1\": %2")
                   .arg(EscapedRemoteName(entry.Shown), SystemErrorText(errno)));
}

void TTransferJob::KeepSentDate(TSession& session, const QString& name, const std::string& remote,
                                std::time_t modified) {
    if (!Setup.KeepDates || modified < 0 || !session.Engine->HasFeature("MFMT"))
        return;
    bool kept = false;
    try {
        Ui.Call([&] { kept = session.Engine->SetRemoteModified(remote, modified); });
    } catch (const std::exception&) {
        kept = false;
    }
    if (!kept)
        Ui.Log(QStringLiteral("El servidor no conserva la fecha de \"%1\"").arg(name));
}
