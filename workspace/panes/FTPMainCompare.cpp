// "Comparar carpetas": both panes mark what is only on one side, differs or is newer, by the
// colour behind the row and a legend in the status bar. The marks are worked out from what the
// panes were filled from, again after every refill of either pane: a folder change and the end
// of a transfer refill them too.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/CompareMarks.h"
#include "workspace/panes/ListView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>

#include <string>
#include <unordered_map>

namespace {

// The legend's picture of a mark: a square of its colour, framed like a row's edge.
QPixmap MarkSwatch(TCompareMark mark) {
    QPixmap swatch(12, 12);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setPen(QColor(0x60, 0x60, 0x60));
    painter.setBrush(MarkColour(mark));
    painter.drawRect(0, 0, 11, 11);
    return swatch;
}

std::vector<uint8_t> AsBytes(const std::vector<TCompareMark>& marks) {
    std::vector<uint8_t> bytes;
    bytes.reserve(marks.size());
    for (const TCompareMark mark : marks)
        bytes.push_back(static_cast<uint8_t>(mark));
    return bytes;
}

} // namespace

void TFormMain::CreateCompareLegend() {
    CompareLegend = new QWidget(StatusBar1);
    CompareLegend->setObjectName(QStringLiteral("CompareLegend"));
    auto* layout = new QHBoxLayout(CompareLegend);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    for (const TCompareMark mark :
         {TCompareMark::OnlyHere, TCompareMark::Differs, TCompareMark::Newer}) {
        auto* picture = new QLabel(CompareLegend);
        picture->setPixmap(MarkSwatch(mark));
        auto* text = new QLabel(MarkText(mark), CompareLegend);
        text->setObjectName(QStringLiteral("CompareLegend%1").arg(static_cast<int>(mark)));
        layout->addWidget(picture);
        layout->addWidget(text);
        layout->addSpacing(6);
    }
    StatusBar1->addPermanentWidget(CompareLegend);
    CompareLegend->hide();
    connect(CompararCarpetas, &QAction::toggled, this,
            Guarded([this] { CompararCarpetasClick(); }));
}

void TFormMain::CompararCarpetasClick() {
    CompareLegend->setVisible(CompararCarpetas->isChecked());
    RefreshCompareMarks();
}

void TFormMain::RefreshCompareMarks() {
    if (!ListView1 || !ListView2 || !CompararCarpetas)
        return;
    // Without a session there is no remote folder to compare with: every local row would be
    // "only here", which says nothing.
    if (!CompararCarpetas->isChecked() || !SessionAvailable()) {
        ListView1->SetMarks({});
        ListView2->SetMarks({});
        return;
    }
    QHash<QString, const TFolderEntry*> localOf;
    for (const TFolderEntry& entry : LocalPaneEntries)
        localOf.insert(entry.Name, &entry);
    std::vector<TMarkEntry> local;
    local.reserve(static_cast<std::size_t>(ListView1->Count()));
    for (int row = 0; row < ListView1->Count(); ++row) {
        const TFolderEntry* entry = localOf.value(ListView1->Caption(row));
        local.push_back(entry
                            ? TMarkEntry{entry->Name, entry->Folder,
                                         entry->Folder ? -1 : entry->Size, entry->Modified}
                            : TMarkEntry{ListView1->Caption(row), ListView1->ImageIndex(row) == 0});
    }
    std::unordered_map<std::string, const TRemoteEntry*> remoteOf;
    for (const TRemoteEntry& entry : RemotePaneEntries)
        remoteOf.emplace(entry.Bytes, &entry);
    std::vector<TMarkEntry> remote;
    remote.reserve(static_cast<std::size_t>(ListView2->Count()));
    for (int row = 0; row < ListView2->Count(); ++row) {
        const auto found = remoteOf.find(ListView2->NameBytes(row));
        const TRemoteEntry* entry = found == remoteOf.end() ? nullptr : found->second;
        const bool folder = ListView2->ImageIndex(row) == 0;
        remote.push_back(
            entry ? TMarkEntry{ListView2->Caption(row), folder, entry->Size, entry->Modified}
                  : TMarkEntry{ListView2->Caption(row), folder});
    }
    const TCompareMarks marks = CompareMarks(local, remote);
    ListView1->SetMarks(AsBytes(marks.Local));
    ListView2->SetMarks(AsBytes(marks.Remote));
}
