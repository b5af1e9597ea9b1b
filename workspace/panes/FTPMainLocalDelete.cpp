// The local delete command: the selected files, each confirmed, then the selected folders with
// everything in them, each folder confirmed as a whole. A long command shows its progress and
// can be cancelled there.

#include "workspace/window/FTPMain.h"

#include "platform/FileOps.h"
#include "workspace/dialogs/DeleteF.h"
#include "workspace/panes/ListView.h"
#include "workspace/window/WindowInput.h"

#include <QDirIterator>

namespace {

// What the folder holds as the delete will find it: names that begin with "." are left alone
// and links are not entered. Not known past a bound, so a huge tree is not walked twice.
std::optional<TFolderContents> CountLocalFolder(const QString& name) {
    constexpr int Bound = 100000;
    TFolderContents inside;
    QDirIterator walk(name, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo entry = walk.fileInfo();
        ++(entry.isDir() && !entry.isSymLink() ? inside.Folders : inside.Files);
        if (inside.Files + inside.Folders > Bound)
            return std::nullopt;
    }
    return inside;
}

} // namespace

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

    std::vector<std::optional<TFolderContents>> insides;
    bool totalKnown = true;
    int total = static_cast<int>(files.size());
    for (const QString& folder : folders) {
        insides.push_back(CountLocalFolder(folder));
        totalKnown = totalKnown && insides.back();
        total += insides.back() ? insides.back()->Files : 0;
    }

    {
        // The window takes no input while the command runs, and takes it again however it ends.
        const TFocusKept focusKept(*this);
        setEnabled(false);
        TDeleteProgressForm progress(this, [this] { AbortRequested = true; });
        progress.SetTotal(totalKnown ? total : 0);
        struct TEnableAgain {
            TFormMain* Form;
            ~TEnableAgain() {
                Form->DeleteProgress = nullptr;
                Form->setEnabled(true);
            }
        } enableAgain{this};
        DeleteProgress = &progress;

        for (const QString& file : files) {
            if (AbortRequested)
                break;
            if (ConfirmDelete(file)) {
                progress.Deleting(file);
                DeleteFileEntry(file);
            }
        }
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (AbortRequested)
                break;
            DeleteFolderIfConfirmed(folders[i], insides[i], [&] { DeleteLocalTree(folders[i]); });
        }
    }
    ListLocalDir();
}

void TFormMain::DeleteLocalTree(const QString& name) {
    DeleteTree(
        name,
        [this](const QString& file) {
            if (!ConfirmDelete(file))
                return false;
            if (DeleteProgress)
                DeleteProgress->Deleting(file);
            return true;
        },
        [this] { return AbortRequested; });
}
