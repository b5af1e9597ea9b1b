// The local pane's folder: the drive list, changing folders and refilling the list.

#include "workspace/window/FTPMain.h"

#include "platform/Volumes.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/ListView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHash>

#include <ctime>

namespace {

// dd/mm/yy hh:mm of the last write, in UTC as the file system keeps it.
QString DateText(std::time_t modified) {
    // gmtime_r writes into this local struct, so no static buffer is shared between calls.
    std::tm utc{};
    gmtime_r(&modified, &utc);
    const int fields[] = {utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100, utc.tm_hour, utc.tm_min};
    const char separators[] = {'/', '/', ' ', ':'};
    // Five two-digit fields and four separators fill exactly 14 characters. For 7 March 2024 at
    // 09:05 tm_year is 124, so the year field is 24 and the text reads 07/03/24 09:05.
    QString text(14, QLatin1Char('0'));
    QChar* out = text.data();
    for (int i = 0; i < 5; ++i) {
        *out++ = QLatin1Char(static_cast<char>('0' + fields[i] / 10));
        *out++ = QLatin1Char(static_cast<char>('0' + fields[i] % 10));
        if (i < 4)
            *out++ = QLatin1Char(separators[i]);
    }
    return text;
}

// Held as a local: the destructor takes the wait cursor off on every way out, exceptions included.
// Qt stacks override cursors, so each set needs its own restore.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Fills CBDrives and DriveDirs in step, so one index names the same volume in both. Each DriveDirs
// entry starts as the mount point; ChangeLocalDir later replaces it with the folder reached on
// that volume.
void TFormMain::LoadLocalDrives() {
    CBDrives->clear();
    DriveDirs.clear();
    int widest = 0;
    for (const TVolume& volume : ListVolumes()) {
        CBDrives->addItem(ImageList4.Icon(volume.Picture), volume.MountPoint, volume.Picture);
        DriveDirs.append(volume.MountPoint);
        widest = std::max(widest, CBDrives->fontMetrics().horizontalAdvance(volume.MountPoint));
    }
    // Mount points are longer than drive letters: the open list shows them whole.
    CBDrives->view()->setMinimumWidth(widest + 48);
    // Qt selects the first item by itself when an empty combo box is filled. This undoes that, and
    // ChangeLocalDir then picks the volume that holds the current folder.
    CBDrives->setCurrentIndex(-1);
}

// Keeps the order of CBDrives, so that the index VolumeOfPath finds in this list can be used on
// the combo box and on DriveDirs.
QStringList TFormMain::LocalMountPoints() const {
    QStringList mountPoints;
    for (int i = 0; i < CBDrives->count(); ++i)
        mountPoints.append(CBDrives->itemText(i));
    return mountPoints;
}

// The process's working directory is the pane's folder: this sets it and ListLocalDir reads it
// back. If dir cannot be entered, the root of the chosen volume is tried. If that fails too, a
// message appears, the working directory stays as it was and that folder is listed again.
void TFormMain::ChangeLocalDir(const QString& dir) {
    if (!QDir::setCurrent(dir)) {
        int drive = CBDrives->currentIndex();
        if (drive < 0 && CBDrives->count() > 0)
            drive = 0; // nothing chosen yet: the root volume
        if (drive >= 0 && drive < DriveDirs.size()) {
            const QString root = CBDrives->itemText(drive);
            // Drops the folder remembered for this volume, even if the root cannot be entered
            // either.
            DriveDirs[drive] = root;
            if (!QDir::setCurrent(root))
                ShowPlainMessage(
                    this, QStringLiteral("La unidad no esta preparada o la ruta no es valida"));
        }
    }
    // Read back instead of using dir, which may be relative or may have given way to the root
    // above.
    const QString current = QDir::currentPath();
    const int drive = VolumeOfPath(LocalMountPoints(), current);
    // A negative index means no listed volume holds the folder; the selection and the remembered
    // folders then stay as they are.
    if (drive >= 0) {
        CBDrives->setCurrentIndex(drive);
        if (drive < DriveDirs.size())
            DriveDirs[drive] = current;
    }
    ListLocalDir();
}

// Puts a new path on top of the history. A path already there is selected where it stands and not
// moved up, so the order is that of first visits.
void TFormMain::RememberLocalPath(const QString& path) {
    // Paths differing only in letter case are different folders here.
    int at = ComboBox1->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) {
        ComboBox1->insertItem(0, path);
        at = 0;
        // With 16 entries held, the insertion makes 17 and pushes the oldest to index 16, which is
        // dropped.
        if (ComboBox1->count() > 16)
            ComboBox1->removeItem(16);
    }
    ComboBox1->setCurrentIndex(at);
    ComboBox1->setEditText(path); // also when the entry was current already
    ComboBox1->setToolTip(path);
}

void TFormMain::ListLocalDir() {
    TWaitCursor waiting;
    const QString path = QDir::currentPath();
    RememberLocalPath(path);
    std::vector<TFolderEntry> entries;
    // A folder that cannot be read shows empty rather than the previous folder's items.
    ReadFolder(path, entries);
    // Taken while the old rows still stand, since FillLocalList clears them.
    const TListView::TPlace place = ListView1->Place();
    ListView1->SetFolder(path);
    // FillLocalList opens and closes an update of its own inside this one; the outer pair also
    // covers RestorePlace.
    ListView1->BeginUpdate();
    FillLocalList(entries);
    ListView1->RestorePlace(place);
    ListView1->EndUpdate();
}

void TFormMain::FillLocalList(const std::vector<TFolderEntry>& entries) {
    if (!LocalFileIcons)
        LocalFileIcons = std::make_unique<TFileIcons>();
    // A row carries one image index for both icon sizes, so the two lists must be cleared and
    // extended together. A picture added to one alone would shift all later ones.
    LocalSmallIcons.Clear();
    LocalLargeIcons.Clear();
    // Index 0 is the folder picture and has to go in first: files then get 1 or more.
    LocalSmallIcons.Add(ImageList3.Pixmap(0));
    LocalLargeIcons.Add(ImageList5.Pixmap(0));
    // One picture per distinct icon; the index names it in both lists.
    QHash<QString, int> pictureOf;
    // Returns the image index for a file name, adding a picture only for an icon key not met
    // before in this fill. With 300 files sharing 4 keys, 4 pictures are added, at indices 1 to 4.
    const auto pictureFor = [&](const QString& name) {
        const TFileIcon icon = LocalFileIcons->For(name);
        auto known = pictureOf.constFind(icon.Key);
        if (known != pictureOf.constEnd())
            return *known;
        int index = 0;
        // Without an icon for the file, the program's own picture is used: 2 for text, 1 for
        // anything else.
        if (icon.Icon.isNull()) {
            const int own = icon.Text ? 2 : 1;
            index = LocalSmallIcons.Add(ImageList3.Pixmap(own));
            LocalLargeIcons.Add(ImageList5.Pixmap(own));
        } else {
            index = LocalSmallIcons.AddIcon(icon.Icon);
            LocalLargeIcons.AddIcon(icon.Icon);
        }
        pictureOf.insert(icon.Key, index);
        return index;
    };

    ListView1->BeginUpdate();
    ListView1->Clear();
    for (const TFolderEntry& entry : entries) {
        const int picture = entry.Folder ? 0 : pictureFor(entry.Name);
        ListView1->AddItem(
            entry.Name, picture,
            {entry.Folder ? QString() : QString::number(entry.Size), DateText(entry.Modified)});
    }
    SortLocal();
    ListView1->EndUpdate();
    // Kept in the order read, not the sorted one: after SortLocal, entry 5 here need not be row 5
    // of the list.
    LocalPaneEntries = entries;
    RefreshCompareMarks();
}
