#pragma once

// The volumes a person browses, as the drive list shows them: the root first, then the other
// mounted volumes by mount point: disks, network shares and /tmp, without the system's virtual
// file systems, its own folders and what containers bind in.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Pictures of the drive list, by their place in its image list.
enum TVolumePicture { VolumeRemovable = 0, VolumeFixed = 1, VolumeDisc = 2 };

struct TVolume {
    QString MountPoint;
    int Picture = VolumeFixed;
};

// One line of the mount table.
struct TMountedFileSystem {
    QString MountPoint;
    QByteArray Type;   // "ext4", "iso9660", "proc" ...
    QByteArray Device; // "/dev/sdb1"
};

// The browsable volumes among `mounts`: "/" first (always, even when the table lacks it), then
// the others ordered by mount point, each once. `isRemovable` tells whether a device is
// removable media.
std::vector<TVolume> BrowsableVolumes(const std::vector<TMountedFileSystem>& mounts,
                                      const std::function<bool(const QByteArray&)>& isRemovable);

// The volumes of this machine, read from the mount table now.
std::vector<TVolume> ListVolumes();

// The position in `mountPoints` of the volume holding the absolute `path`: the mount point
// that is the longest leading part of it, whole path components compared. -1 when none is.
int VolumeOfPath(const QStringList& mountPoints, const QString& path);
