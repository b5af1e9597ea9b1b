// The questions asked before a delete command deletes a file or a folder.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/DeleteF.h"
#include "workspace/window/NameText.h"

#include <QLabel>

#include <utility>

namespace {

// Turns the dialog's answer into whether this one item is deleted; a to-all answer also leaves a
// flag on the form that outlasts the dialog.
bool TakeAnswer(TFormMain& form, int answer) {
    switch (answer) {
    case TDeleteForm::Yes:
        return true;
    case TDeleteForm::YesToAll:
        form.YesToAll = true;
        return true;
    case TDeleteForm::NoToAll:
        // EliminarLClick tests this flag before each item, so the answer ends the whole run, not
        // just this item.
        form.AbortRequested = true;
        return false;
    default:
        return false;
    }
}

} // namespace

bool TFormMain::ConfirmDelete(const QString& name) {
    if (YesToAll)
        return true;
    TDeleteForm form(this);
    form.Label1->setText(QString::fromUtf8("¿Borrar el archivo ") + IsolatedName(name) +
                         QStringLiteral(" ?"));
    return TakeAnswer(*this, form.exec());
}

bool TFormMain::ConfirmDeleteFolder(const QString& name,
                                    const std::optional<TFolderContents>& inside) {
    if (YesToAll)
        return true;
    TDeleteForm form(this);
    form.AskAboutFolder(name, inside);
    return TakeAnswer(*this, form.exec());
}

void TFormMain::DeleteFolderIfConfirmed(const QString& name,
                                        const std::optional<TFolderContents>& inside,
                                        const std::function<void()>& deleteTree) {
    if (!ConfirmDeleteFolder(name, inside))
        return;
    // The user agreed to the folder with all it holds: nothing inside is asked about again.
    struct TRestore {
        bool& Flag;
        bool Value;
        // Runs also when deleteTree throws. The old value is taken after the question: a plain Yes
        // puts false back, so the next folder is asked about, while after YesToAll the flag was
        // already true and stays so.
        ~TRestore() { Flag = Value; }
    } restore{YesToAll, std::exchange(YesToAll, true)};
    deleteTree();
}
