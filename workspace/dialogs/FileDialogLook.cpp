#include "workspace/dialogs/FileDialogLook.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// The columns of Qt's file system model.
enum { NameColumn, SizeColumn, KindColumn, DateColumn };

// Qt words these columns after the desktop's language and the MIME database ("plain text
// document", "18 Dec 2026"); the program speaks Spanish wherever it runs.
class TSpanishFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() == NameColumn)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
        case SizeColumn:
            if (info.isDir())
                return QString();
            return QLocale(QLocale::Spanish)
                .formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
        case KindColumn:
            if (info.isRoot())
                return QStringLiteral("Unidad");
            if (info.isDir())
                return QStringLiteral("Carpeta");
            return info.suffix().isEmpty() ? QStringLiteral("Archivo")
                                           : QStringLiteral("Archivo ") + info.suffix();
        case DateColumn:
            return files->lastModified(source).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

void GiveFileDialogOurLook(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new TSpanishFileColumns(&dialog));
    // Room for the name beside the other columns, which take what their texts need.
    dialog.resize(720, 440);
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
        for (int column : {SizeColumn, KindColumn, DateColumn})
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}
