// Drag and drop between the panes: a selection dragged from one pane onto the other is sent
// there by the transfer command of its side, into the folder item it was dropped on.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>

#include <exception>
#include <functional>

namespace {

// Takes every drag event that reaches a pane, its views or their viewports, so the views'
// own drop handling (which would hand the data to the item model) never runs.
class TPaneDropTarget : public QObject {
public:
    using TAccepts = std::function<bool(const QMimeData*)>;
    using TDrop = std::function<void(const QMimeData*, int row)>;

    TPaneDropTarget(TListView* pane, TAccepts accepts, TDrop drop)
        : QObject(pane), Pane(pane), Accepts(std::move(accepts)), Drop(std::move(drop)) {
        pane->setAcceptDrops(true);
        for (QWidget* widget :
             {static_cast<QWidget*>(pane), static_cast<QWidget*>(pane->DetailsView()),
              pane->DetailsView()->viewport(), static_cast<QWidget*>(pane->IconsView()),
              pane->IconsView()->viewport()})
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            Answer(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (Answer(drop))
                Drop(drop->mimeData(), RowAt(static_cast<QWidget*>(watched), drop->position()));
            return true;
        }
        default:
            return false;
        }
    }

private:
    TListView* Pane;
    TAccepts Accepts;
    TDrop Drop;

    bool Answer(QDropEvent* event) const {
        const bool accepted = Accepts(event->mimeData());
        if (accepted) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return accepted;
    }

    int RowAt(QWidget* watched, const QPointF& position) const {
        const QPoint inPane = watched->mapTo(Pane, position.toPoint());
        QAbstractItemView* view = Pane->ActiveView();
        return view->indexAt(view->viewport()->mapFrom(Pane, inPane)).row();
    }
};

bool ComesFrom(const QMimeData* data, const QString& source) {
    const QString format = QString::fromLatin1(TListView::PaneMimeType);
    return data && data->hasFormat(format) && QString::fromUtf8(data->data(format)) == source;
}

// The folder item under the drop point, empty for a file item or empty space.
QString FolderAt(const TListView* pane, int row) {
    if (row < 0 || row >= pane->Count() || pane->ImageIndex(row) != 0)
        return {};
    return pane->Caption(row);
}

} // namespace

void TFormMain::WireDragDrop() {
    ListView1->SetDragSource(PaneDragSource(QStringLiteral("local")));
    ListView2->SetDragSource(PaneDragSource(QStringLiteral("remote")));
    new TPaneDropTarget(
        ListView1, [this](const QMimeData* data) { return ListView1DragOver(data); },
        [this](const QMimeData* data, int row) { ListView1DragDrop(data, row); });
    new TPaneDropTarget(
        ListView2, [this](const QMimeData* data) { return ListView2DragOver(data); },
        [this](const QMimeData* data, int row) { ListView2DragDrop(data, row); });
}

// The side, then what tells this window from any other: a drag from another window or
// program names no pane of this one, and a drop of it would transfer this window's selection.
QString TFormMain::PaneDragSource(const QString& side) const {
    return QStringLiteral("%1 %2 %3")
        .arg(side)
        .arg(QCoreApplication::applicationPid())
        .arg(reinterpret_cast<quintptr>(this), 0, 16);
}

bool TFormMain::ListView1DragOver(const QMimeData* data) const {
    return SessionAvailable() && !EngineCallRunning() &&
           ComesFrom(data, PaneDragSource(QStringLiteral("remote")));
}

bool TFormMain::ListView2DragOver(const QMimeData* data) const {
    return SessionAvailable() && !EngineCallRunning() &&
           ComesFrom(data, PaneDragSource(QStringLiteral("local")));
}

// The transfer runs after the drop has returned, so the drag that brought it ends first.
void TFormMain::ListView1DragDrop(const QMimeData* data, int row) {
    if (!ListView1DragOver(data))
        return;
    const QString folder = FolderAt(ListView1, row);
    QTimer::singleShot(0, this, Guarded([this, folder] { DownloadDropped(folder); }));
}

void TFormMain::ListView2DragDrop(const QMimeData* data, int row) {
    if (!ListView2DragOver(data))
        return;
    const QString folder = FolderAt(ListView2, row);
    QTimer::singleShot(0, this, Guarded([this, folder] { UploadDropped(folder); }));
}

// Nothing changes folder for a drag whose selection is gone: the command would end without
// refreshing the pane that changed.
void TFormMain::DownloadDropped(const QString& folder) {
    if (!SessionAvailable() || EngineCallRunning() || ListView2->SelCount() == 0)
        return;
    // A folder that cannot be entered leaves the download in the current folder.
    if (!folder.isEmpty() && QDir::setCurrent(folder))
        ChangeLocalDir(QDir::currentPath());
    DownloadClick();
}

void TFormMain::UploadDropped(const QString& folder) {
    if (!SessionAvailable() || EngineCallRunning() || ListView1->SelCount() == 0)
        return;
    if (!folder.isEmpty()) {
        if (!EnsureSession())
            return;
        // Not dropped: the user is told the server's reply and nothing is sent.
        std::exception_ptr failure;
        RunEngineCall([&] {
            try {
                NMFTP1.ChangeRemoteDir(folder.toStdString());
            } catch (const std::exception&) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        if (!LastCommandOk)
            return;
        // The listing held describes the folder above: the targets in this one are looked up
        // on the server instead.
        NMFTP1.DirectoryList.reset();
    }
    UploadClick();
}
