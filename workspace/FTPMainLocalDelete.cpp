// The local delete command: the selected files, then the selected folders with everything in
// them, each file confirmed.

#include "workspace/FTPMain.h"

#include "platform/FileOps.h"
#include "workspace/ListView.h"

void TFormMain::EliminarLClick() {
    const QList<int> rows = ListView1->SelectedRows();
    if (rows.isEmpty())
        return;
    AbortRequested = false;
    YesToAll = false;
    // The names are taken before the first question: nothing refills the list under them.
    QStringList files;
    QStringList folders;
    for (int row : rows)
        (ListView1->ImageIndex(row) > 0 ? files : folders).append(ListView1->Caption(row));

    {
        // The window takes no input while the command runs, and takes it again however it ends.
        setEnabled(false);
        struct TEnableAgain {
            TFormMain* Form;
            ~TEnableAgain() { Form->setEnabled(true); }
        } enableAgain{this};

        for (const QString& file : files) {
            if (AbortRequested)
                break;
            if (ConfirmDelete(file))
                DeleteFileEntry(file);
        }
        for (const QString& folder : folders) {
            if (AbortRequested)
                break;
            DeleteLocalTree(folder);
        }
    }
    ListLocalDir();
}

void TFormMain::DeleteLocalTree(const QString& name) {
    DeleteTree(
        name, [this](const QString& file) { return ConfirmDelete(file); },
        [this] { return AbortRequested; });
}
