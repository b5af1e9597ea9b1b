/*
 * Reduces the mount table to the volumes worth showing and finds which of them holds a path. The
 * live table is copied into plain records, which then pass through a filter on type, place and
 * device; the survivors get a picture, are sorted, and the root goes in front. The filtering takes
 * its records and its removable-media test as arguments, so it does not touch the machine itself.
 * The path lookup works on its own, from a list of mount points.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <set>

namespace {

// Kernel and service file systems that hold nothing a person browses.
bool IsVirtualType(const QByteArray& type) {
    static const std::set<QByteArray> types = {
        "proc",        "sysfs",      "devtmpfs",  "devpts",   "cgroup",
        "cgroup2",     "securityfs", "debugfs",   "tracefs",  "pstore",
        "bpf",         "mqueue",     "hugetlbfs", "configfs", "fusectl",
        "binfmt_misc", "autofs",     "efivarfs",  "nsfs",     "rpc_pipefs",
        "nfsd",        "selinuxfs",  "squashfs",  "ramfs",    "fuse.gvfsd-fuse",
        "fuse.portal"};
    return types.count(type) > 0;
}

// The added slash keeps whole components: "/media/usb" is below "/media", "/media2" is not. The
// folder must come without a trailing slash, or the comparison would look for two.
bool IsBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Folders of the system's own mounts; removable media mounted by the desktop under
// /run/media stay.
bool IsSystemPlace(const QString& mountPoint) {
    // Has to come before the loop, whose "/run" entry would reject these mounts too.
    if (IsBelow(mountPoint, QStringLiteral("/run/media")))
        return false;
    for (const char* folder :
         {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker", "/boot", "/efi"})
        if (IsBelow(mountPoint, QString::fromLatin1(folder)))
            return true;
    return false;
}

bool IsNetworkType(const QByteArray& type) {
    static const std::set<QByteArray> types = {"nfs",   "nfs4",  "cifs",       "smb3",
                                               "smbfs", "davfs", "fuse.sshfs", "fuse.rclone",
                                               "afs",   "ceph",  "glusterfs",  "9p"};
    return types.count(type) > 0;
}

// A person's files live on disks (a device under /dev), on network shares, and in /tmp. A
// memory file system or a folder bound in by a container or a sandbox elsewhere is the
// system's own.
bool IsUserFileSystem(const TMountedFileSystem& mount) {
    // Comes first because a device under /dev is not enough: a squashfs image on a loop device, or
    // a disk partition mounted at /boot, would pass the test below.
    if (IsVirtualType(mount.Type) || IsSystemPlace(mount.MountPoint))
        return false;
    return mount.Device.startsWith("/dev/") || IsNetworkType(mount.Type) ||
           mount.MountPoint == QLatin1String("/tmp");
}

bool IsDesktopMediaPlace(const QString& mountPoint) {
    return IsBelow(mountPoint, QStringLiteral("/media")) ||
           IsBelow(mountPoint, QStringLiteral("/run/media"));
}

// The file system type decides before the place, so a disc mounted under /media is still shown as
// a disc. The device is only asked about when the place has not settled it.
int PictureOf(const TMountedFileSystem& mount,
              const std::function<bool(const QByteArray&)>& isRemovable) {
    if (mount.Type == "iso9660" || mount.Type == "udf")
        return VolumeDisc;
    if (IsDesktopMediaPlace(mount.MountPoint) || isRemovable(mount.Device))
        return VolumeRemovable;
    return VolumeFixed;
}

// The kernel's flag for the device's disk (a partition's flag is its disk's).
bool DeviceIsRemovable(const QByteArray& device) {
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QFileInfo(QFile::decodeName(device)).fileName();
    // The entry in /sys/class/block is a link into the device tree, where a partition's folder
    // lies inside its disk's: sdb1 resolves to a path ending in "sdb/sdb1". The result is empty
    // when there is no such entry.
    const QString block = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (block.isEmpty())
        return false;
    // A whole disk has the flag in its own folder; a partition has none there, so the parent
    // folder is tried next. The first file that opens decides.
    for (const QString& folder : {block, QFileInfo(block).path()}) {
        QFile flag(folder + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

} // namespace

std::vector<TVolume> BrowsableVolumes(const std::vector<TMountedFileSystem>& mounts,
                                      const std::function<bool(const QByteArray&)>& isRemovable) {
    std::vector<TVolume> volumes;
    TVolume root{QStringLiteral("/"), VolumeFixed};
    for (const TMountedFileSystem& mount : mounts) {
        // The root skips the filter, so it is listed whatever its type or device, and only its
        // picture comes from the table.
        if (mount.MountPoint == QLatin1String("/")) {
            root.Picture = PictureOf(mount, isRemovable);
            continue;
        }
        if (!mount.MountPoint.startsWith(QLatin1Char('/')) || !IsUserFileSystem(mount))
            continue;
        const TVolume volume{mount.MountPoint, PictureOf(mount, isRemovable)};
        auto same = std::find_if(volumes.begin(), volumes.end(), [&](const TVolume& v) {
            return v.MountPoint == volume.MountPoint;
        });
        // A mount point mounted over again shows the last mount.
        if (same != volumes.end())
            *same = volume;
        else
            volumes.push_back(volume);
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const TVolume& a, const TVolume& b) { return a.MountPoint < b.MountPoint; });
    // Put in after the sort, so the result has the root first and is never empty.
    volumes.insert(volumes.begin(), root);
    return volumes;
}

std::vector<TVolume> ListVolumes() {
    std::vector<TMountedFileSystem> mounts;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        // Files bound into place (a container's /etc/hosts) are not volumes.
        if (!QFileInfo(storage.rootPath()).isDir())
            continue;
        mounts.push_back({storage.rootPath(), storage.fileSystemType(), storage.device()});
    }
    return BrowsableVolumes(mounts, DeviceIsRemovable);
}

// With "/" and "/media/usb", the path "/media/usb/a" gives 1 and "/media/usb2/a" gives 0.
int VolumeOfPath(const QStringList& mountPoints, const QString& path) {
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < mountPoints.size(); ++i) {
        QString mount = mountPoints[i];
        // Trailing slashes would defeat the comparison and add to the length; the size check keeps
        // "/" itself whole.
        while (mount.size() > 1 && mount.endsWith(QLatin1Char('/')))
            mount.chop(1);
        // The root needs its own case, since IsBelow would look for a path starting with "//".
        const bool holds =
            mount == QLatin1String("/") ? path.startsWith(QLatin1Char('/')) : IsBelow(path, mount);
        // Strictly longer, so of two equal mount points the earlier one wins.
        if (holds && mount.size() > bestLength) {
            best = i;
            bestLength = mount.size();
        }
    }
    return best;
}
