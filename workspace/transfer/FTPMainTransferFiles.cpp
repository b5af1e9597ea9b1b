// The transfer commands "Enviar archivos" and "Recibir archivos": the selection handed to a
// transfer job (workspace/transfer/) while the progress dialog is shown.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/Progress.h"
#include "workspace/panes/ListView.h"
#include "workspace/transfer/FTPMainTransferSteps.h"
#include "workspace/transfer/RemoteEntry.h"
#include "workspace/transfer/TransferJob.h"
#include "workspace/window/WindowInput.h"

#include <QApplication>

#include <exception>
#include <vector>

namespace {

// The selected rows, files and folders apart, taken before anything runs: engine events may
// refill or empty the panes meanwhile.
struct TSelection {
    QStringList Files;
    QStringList Folders;
};

TSelection SelectionOf(const TListView& pane) {
    TSelection selection;
    for (int row : pane.SelectedRows())
        (pane.ImageIndex(row) == 0 ? selection.Folders : selection.Files).append(pane.Caption(row));
    return selection;
}

// The listing the remote pane was filled from; empty when there is none.
std::vector<TRemoteEntry> RemoteListing(const TFormMain& form) {
    return form.NMFTP1.DirectoryList
               ? RemoteEntriesOf(*form.NMFTP1.DirectoryList, form.Session.Charset)
               : std::vector<TRemoteEntry>{};
}

// The remote pane's selected rows as the server named them, with what the listing knows of them;
// read before the job's first engine call.
std::vector<TRemoteEntry> RemoteRows(const TFormMain& form,
                                     const std::vector<TRemoteEntry>& listing, bool folders) {
    std::vector<TRemoteEntry> rows;
    for (int row : form.ListView2->SelectedRows()) {
        if ((form.ListView2->ImageIndex(row) == 0) != folders)
            continue;
        const std::string bytes = form.RemoteNameBytes(row);
        const TRemoteEntry* entry = FindBytes(listing, bytes);
        rows.push_back(entry ? *entry
                             : TRemoteEntry{bytes, form.ShownName(bytes), folders, -1, {}});
    }
    return rows;
}

// Steps 1 to 6 of a transfer command around `run`; the pane of the other side is refreshed at
// the end, whatever happened.
void RunTransferCommand(TFormMain& form, TListView* pane, const QString& text,
                        const std::function<void(TTransferJob&, const TSelection&)>& run,
                        const std::function<void()>& refresh) {
    // One engine call at a time: a key pressed during a listing must not start a transfer.
    if (pane->SelectedRows().isEmpty() || form.EngineCallRunning() || !form.EnsureSession())
        return;
    const TSelection selection = SelectionOf(*pane);
    form.AbortRequested = false;
    form.NMFTP1.ClearCommandCancel();
    const TBusyShown busy(form, text);
    std::exception_ptr escaped;
    {
        const TProgressShown progress(form, text);
        try {
            TWindowTransferUi ui(form);
            TTransferJob job(form.NMFTP1, ui, TransferSetupOf(form));
            run(job, selection);
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    // The panes show where the command started, also after a cancel.
    form.NMFTP1.ClearCommandCancel();
    refresh();
    if (escaped)
        std::rethrow_exception(escaped);
}

} // namespace

TProgressShown::TProgressShown(TFormMain& form, const QString& caption)
    : Form(form), Focus(QApplication::focusWidget()),
      Dialog(new TProgressForm(&form, [&form] { form.AbortAll(); })) {
    Form.ProgressForm = Dialog;
    Dialog->setWindowTitle(caption);
    Dialog->show();
    Dialog->activateWindow(); // Esc reaches it
    Dialog->repaint();
    SetWindowInput(Form, false);
}

TProgressShown::~TProgressShown() {
    SetWindowInput(Form, true);
    Form.ProgressForm = nullptr;
    delete Dialog;
    if (Focus)
        Focus->setFocus();
}

TTransferSetup TransferSetupOf(TFormMain& form) {
    TTransferSetup setup;
    setup.Mode = form.TransferMode;
    setup.TextExtensions = form.TextExtensions;
    setup.CurrentType = &form.CurrentType;
    setup.StartYear = form.StartYear;
    setup.StartMonth = form.StartMonth;
    setup.Charset = form.Session.Charset;
    setup.KeepDates = form.Session.KeepDates;
    setup.Sessions = form.Session.Connections;
    return setup;
}

void TFormMain::UploadClick() {
    RunTransferCommand(
        *this, ListView1, QStringLiteral("Enviando archivos"),
        [this](TTransferJob& job, const TSelection& selection) {
            const std::vector<TRemoteEntry> listing = RemoteListing(*this);
            job.Upload(selection.Files, selection.Folders,
                       NMFTP1.DirectoryList ? &listing : nullptr);
        },
        [this] { ListRemoteDir(); });
}

void TFormMain::DownloadClick() {
    RunTransferCommand(
        *this, ListView2, QStringLiteral("Recibiendo archivos"),
        [this](TTransferJob& job, const TSelection&) {
            const std::vector<TRemoteEntry> listing = RemoteListing(*this);
            job.Download(RemoteRows(*this, listing, false), RemoteRows(*this, listing, true));
        },
        [this] { ListLocalDir(); });
}
