// The remote pane's folder: the path history and refilling the list from the server.

#include "workspace/window/FTPMain.h"

#include "workspace/panes/ListView.h"
#include "workspace/panes/RemoteDates.h"
#include "workspace/window/NameText.h"

#include <QComboBox>

#include <algorithm>

namespace {

constexpr int RemoteHistorySize = 12;

// The refill's end, whichever way it ends: the ready state first, then the list shows its
// rows again (which fires its one change).
class TRefillEnd {
public:
    explicit TRefillEnd(TFormMain& form) : Form(form) {}
    ~TRefillEnd() {
        Form.EndBusy();
        Form.ListView2->EndUpdate();
        Form.RefreshCompareMarks();
    }
    TRefillEnd(const TRefillEnd&) = delete;
    TRefillEnd& operator=(const TRefillEnd&) = delete;

private:
    TFormMain& Form;
};

} // namespace

void TFormMain::ListRemoteDir() {
    // The server closed the session: the pane goes on showing its folder until the next command
    // opens the session again.
    if (!Connected && SessionLost)
        return;
    BeginBusy(QStringLiteral("Listando"));
    ListView2->BeginUpdate();
    const TRefillEnd end(*this);
    const TListView::TPlace place = ListView2->Place();
    ListView2->Clear();
    RemotePaneEntries.clear();
    // "Desconectar" may come in any wait below; it empties the pane, which then stays empty.
    std::string path;
    if (Connected) {
        // Without the path the history is left as it is; the listing may still work.
        if (!RunEngineCall([&] { path = NMFTP1.CurrentRemoteDir(); }) || !LastCommandOk)
            path.clear();
        RememberRemotePath(path);
    }
    if (Connected)
        RunEngineCall([this] { NMFTP1.ListRemote(); });
    if (Connected)
        FillRemoteList();
    SortRemote();
    // The place is kept only in a folder known to be the same: the path as the server wrote it.
    ListView2->SetFolder(Connected ? QString::fromLatin1(path) : QString());
    if (!path.empty())
        ListView2->RestorePlace(place);
}

// Each entry keeps the path's bytes as its data: what going back to it sends.
void TFormMain::RememberRemotePath(const std::string& bytes) {
    if (bytes.empty())
        return;
    // Shown as every name is: a path the server reports may hold controls too.
    const QString path = IsolatedName(ShownName(bytes));
    int at = ComboBox2->findText(path, Qt::MatchFixedString); // letter case ignored
    if (at < 0) {
        ComboBox2->insertItem(0, path, QByteArray::fromStdString(bytes));
        at = 0;
        if (ComboBox2->count() > RemoteHistorySize)
            ComboBox2->removeItem(RemoteHistorySize);
    }
    ComboBox2->setCurrentIndex(at);
    ComboBox2->setToolTip(path);
}

// From whatever the listing model holds, also after a failed or aborted listing.
void TFormMain::FillRemoteList() {
    const TFTPDirectoryList* list = NMFTP1.DirectoryList.get();
    if (!list)
        return;
    RemotePaneEntries = RemoteEntriesOf(*list, Session.Charset);
    const std::size_t rows = std::min(
        {list->Names.size(), list->Attributes.size(), list->Dates.size(), list->Sizes.size()});
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string& name = list->Names[i];
        // Dot names are the server's own entries and hidden files; an empty name cannot be
        // addressed by any command.
        if (name.empty() || name.front() == '.')
            continue;
        const QString caption = ShownName(name);
        const bool folder = !list->Attributes[i].empty() && list->Attributes[i].front() == 'd';
        const int image = folder ? 0 : IsTextFile(caption) ? 2 : 1;
        ListView2->AddItem(caption, image,
                           {folder ? QString() : QString::fromStdString(list->Sizes[i]),
                            RemoteDateText(list->Dates[i], StartYear, StartMonth)},
                           name);
    }
}
