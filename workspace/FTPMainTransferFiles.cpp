// The transfer commands "Enviar archivos" and "Recibir archivos" and their file lists.

#include "workspace/FTPMain.h"

#include "workspace/FTPMainTransferSteps.h"
#include "workspace/ListView.h"
#include "workspace/Progress.h"
#include "workspace/TransferPaths.h"
#include "workspace/WindowInput.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <exception>
#include <optional>
#include <vector>

namespace {

// Steps 3 to 6 of a transfer command: the progress dialog is open and the window takes no
// input for the life of this object.
class TProgressShown {
public:
    TProgressShown(TFormMain& form, const QString& caption)
        : Form(form), Focus(QApplication::focusWidget()),
          Dialog(new TProgressForm(&form, [&form] { form.AbortAll(); })) {
        Form.ProgressForm = Dialog;
        Dialog->setWindowTitle(caption);
        Dialog->show();
        Dialog->activateWindow(); // Esc reaches it
        Dialog->repaint();
        SetWindowInput(Form, false);
    }
    ~TProgressShown() {
        SetWindowInput(Form, true);
        Form.ProgressForm = nullptr;
        delete Dialog;
        if (Focus)
            Focus->setFocus();
    }
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;

private:
    TFormMain& Form;
    QPointer<QWidget> Focus;
    TProgressForm* Dialog;
};

class TBusyShown {
public:
    TBusyShown(TFormMain& form, const QString& text) : Form(form) { Form.BeginBusy(text); }
    ~TBusyShown() { Form.EndBusy(); }
    TBusyShown(const TBusyShown&) = delete;
    TBusyShown& operator=(const TBusyShown&) = delete;

private:
    TFormMain& Form;
};

struct TTransferCommand {
    TListView* Pane;
    QString Text;
    std::function<void(const QStringList&)> Files;
    std::function<void(const QString&)> Tree;
    std::function<void()> Refresh; // the other side's pane
};

void RunTransferCommand(TFormMain& form, const TTransferCommand& command) {
    const QList<int> rows = command.Pane->SelectedRows();
    // One engine call at a time: a key pressed during a listing must not start a transfer.
    if (rows.isEmpty() || form.EngineCallRunning())
        return;
    // Taken before anything runs: engine events may refill or empty the panes meanwhile.
    QStringList files;
    QStringList folders;
    for (int row : rows)
        (command.Pane->ImageIndex(row) == 0 ? folders : files).append(command.Pane->Caption(row));

    form.AbortRequested = false;
    const TBusyShown busy(form, command.Text);
    std::exception_ptr escaped;
    {
        const TProgressShown progress(form, command.Text);
        try {
            command.Files(files);
            for (const QString& folder : folders)
                if (TransferGoesOn(form))
                    command.Tree(folder);
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    command.Refresh();
    if (escaped)
        std::rethrow_exception(escaped);
}

// Each name in `names` through `transfer`, in the type of the transfer mode. In automatic mode
// the text files go first in ASCII, then the others in binary, so at most two type commands
// are sent.
template <class TTransfer>
void TransferEach(TFormMain& form, const QStringList& names, TTransfer transfer) {
    struct TPass {
        int Type;
        std::optional<bool> Text; // which files the pass takes; all when empty
    };
    const std::vector<TPass> passes = form.TransferMode == 2
                                          ? std::vector<TPass>{{1, true}, {0, false}}
                                          : std::vector<TPass>{{form.TransferMode, std::nullopt}};
    for (const TPass& pass : passes) {
        for (const QString& name : names) {
            if (!TransferGoesOn(form))
                return;
            if (pass.Text && form.IsTextFile(name) != *pass.Text)
                continue;
            form.SelectTransferType(pass.Type);
            form.RunEngineCall([&] {
                if (form.ProgressForm)
                    form.ProgressForm->Label1->setText(name);
                transfer(name.toStdString());
            });
        }
    }
}

} // namespace

void TFormMain::UploadFiles(const QStringList& names) {
    TransferEach(*this, names, [this](const std::string& name) { NMFTP1.StoreFile(name, ""); });
}

void TFormMain::DownloadFiles(const QStringList& names) {
    QStringList safe;
    for (const QString& name : names) {
        if (IsSafeRemoteName(name))
            safe.append(name);
        else
            AddLogLine(
                QStringLiteral("Se omite \"%1\": no es un nombre de archivo valido").arg(name));
    }
    TransferEach(*this, safe, [this](const std::string& name) { NMFTP1.RetrieveFile(name, ""); });
}

void TFormMain::UploadClick() {
    RunTransferCommand(*this, {ListView1, QStringLiteral("Enviando archivos"),
                               [this](const QStringList& names) { UploadFiles(names); },
                               [this](const QString& name) { UploadTree(name); },
                               [this] { ListRemoteDir(); }});
}

void TFormMain::DownloadClick() {
    RunTransferCommand(*this, {ListView2, QStringLiteral("Recibiendo archivos"),
                               [this](const QStringList& names) { DownloadFiles(names); },
                               [this](const QString& name) { DownloadTree(name); },
                               [this] { ListLocalDir(); }});
}
