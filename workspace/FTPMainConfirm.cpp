// The question asked before each file of a delete command is deleted.

#include "workspace/FTPMain.h"

#include "workspace/DeleteF.h"

#include <QLabel>

bool TFormMain::ConfirmDelete(const QString& name) {
    if (YesToAll)
        return true;
    TDeleteForm form(this);
    form.Label1->setText(QString::fromUtf8("¿Borrar el archivo ") + name + QStringLiteral(" ?"));
    switch (form.exec()) {
    case TDeleteForm::Yes:
        return true;
    case TDeleteForm::YesToAll:
        YesToAll = true;
        return true;
    case TDeleteForm::NoToAll:
        AbortRequested = true;
        return false;
    default:
        return false;
    }
}
