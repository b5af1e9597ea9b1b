// Local file operations against real files in a temporary folder: a rename never replaces, a
// tree delete never follows a link, sizes past 4 GiB, and which volume holds a path.

#include "platform/FileOps.h"
#include "platform/FolderListing.h"
#include "platform/LocalTarget.h"
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A failed ASSERT_TRUE leaves only this helper, so the calling test goes on with the failure
// recorded. QFile closes and flushes on return, so the content is on disk before the caller's next
// step.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Gives "<missing>" for a file that cannot be opened, so a lost file does not pass for an empty
// one in a comparison.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs each test inside a fresh temporary folder, as the program runs inside the folder the
// user has chosen.
class LocalFilesTest : public testing::Test {
protected:
    QTemporaryDir Dir;
    // Read while the fixture is constructed, before SetUp changes folder, so it holds the folder
    // to go back to.
    QString Previous = QDir::currentPath();

    // The current folder belongs to the whole process. Setting it here makes the bare names passed
    // to RenameNoReplace and DeleteTree resolve inside Dir.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    }
    // Leaves the temporary folder before Dir's destructor deletes it, so the next test does not
    // start in a folder that is gone.
    void TearDown() override { QDir::setCurrent(Previous); }
    // Full path, so the checks look in the right place even if the code under test changes the
    // current folder.
    QString Path(const QString& name) const { return Dir.filePath(name); }
};

TEST_F(LocalFilesTest, RenameOntoAnExistingEntryIsRefusedAndBothStayIntact) {
    WriteFile(Path("a.txt"), "first");
    WriteFile(Path("b.txt"), "second");
    QDir().mkdir(Path("folder"));

    // File onto file, file onto folder and folder onto file are each refused, so the kind of the
    // entry in the way makes no difference.
    EXPECT_FALSE(RenameNoReplace("a.txt", "b.txt"));
    EXPECT_FALSE(RenameNoReplace("a.txt", "folder"));
    EXPECT_FALSE(RenameNoReplace("folder", "b.txt"));
    // Nothing exists at folder/a.txt, yet the call is refused: a new name that leads into another
    // folder does not count as a free name.
    EXPECT_FALSE(RenameNoReplace("a.txt", "folder/a.txt"));
    EXPECT_FALSE(RenameNoReplace("a.txt", ""));

    EXPECT_EQ(ReadFile(Path("a.txt")), "first");
    EXPECT_EQ(ReadFile(Path("b.txt")), "second");
    EXPECT_FALSE(QFile::exists(Path("folder/a.txt")));
}

TEST_F(LocalFilesTest, RenameToAFreeNameMovesFilesAndFolders) {
    WriteFile(Path("a.txt"), "first");
    QDir().mkdir(Path("folder"));
    EXPECT_TRUE(RenameNoReplace("a.txt", "c.txt"));
    EXPECT_TRUE(RenameNoReplace("folder", "carpeta nueva"));
    EXPECT_EQ(ReadFile(Path("c.txt")), "first");
    EXPECT_TRUE(QFileInfo(Path("carpeta nueva")).isDir());
    EXPECT_FALSE(QFile::exists(Path("a.txt")));
}

TEST_F(LocalFilesTest, TreeDeleteRemovesALinkToAnOutsideFolderAndLeavesThatFolder) {
    QTemporaryDir outside;
    WriteFile(outside.filePath("keep.txt"), "outside");
    QDir().mkpath(Path("tree/sub"));
    WriteFile(Path("tree/one.txt"), "1");
    WriteFile(Path("tree/sub/two.txt"), "2");
    // The link sits two levels down, so the walk meets it while recursing and not as the name it
    // was given.
    ASSERT_TRUE(QFile::link(outside.path(), Path("tree/sub/link")));

    QStringList asked;
    // The first callback is asked about an entry by name and answers whether to delete it; the
    // second is polled for a request to stop. The comma expression records the name and then
    // yields true.
    DeleteTree(
        "tree", [&](const QString& name) { return asked.append(name), true; },
        [] { return false; });

    EXPECT_FALSE(QFileInfo::exists(Path("tree")));
    EXPECT_EQ(ReadFile(outside.filePath("keep.txt")), "outside");
    // The order in which a folder is read is not fixed, so the names are sorted before comparing.
    std::sort(asked.begin(), asked.end());
    // The link is asked about like a file, and keep.txt is absent because the walk did not enter
    // the link. The folders tree and sub raise no question, and names come without their path.
    EXPECT_EQ(asked, QStringList({"link", "one.txt", "two.txt"}));
    // The delete must leave the current folder as it found it. The temporary path may itself run
    // through a link, hence the canonical form.
    EXPECT_EQ(QDir::currentPath(), QDir(Dir.path()).canonicalPath());
}

TEST_F(LocalFilesTest, TreeDeleteOfALinkAsksAboutItAndRemovesOnlyTheLink) {
    QTemporaryDir outside;
    WriteFile(outside.filePath("keep.txt"), "outside");
    ASSERT_TRUE(QFile::link(outside.path(), Path("link")));

    QStringList asked;
    DeleteTree(
        "link", [&](const QString& name) { return asked.append(name), true; },
        [] { return false; });

    EXPECT_EQ(asked, QStringList({"link"}));
    // isSymLink looks at the link itself, whereas an existence check would follow it and judge the
    // target.
    EXPECT_FALSE(QFileInfo(Path("link")).isSymLink());
    EXPECT_EQ(ReadFile(outside.filePath("keep.txt")), "outside");
}

TEST_F(LocalFilesTest, TreeDeleteStopsWhenAskedAndKeepsWhatWasRefused) {
    QDir().mkpath(Path("tree/sub"));
    WriteFile(Path("tree/keep.txt"), "k");
    WriteFile(Path("tree/sub/later.txt"), "l");
    WriteFile(Path("tree/.hidden"), "h");
    bool stop = false;
    // The first question sets stop and also answers no. Whichever entry is read first, it is
    // refused and the rest are not reached, so all three files must survive in any reading order.
    DeleteTree(
        "tree", [&](const QString&) { return stop = true, false; }, [&] { return stop; });
    EXPECT_EQ(ReadFile(Path("tree/keep.txt")), "k");
    EXPECT_EQ(ReadFile(Path("tree/sub/later.txt")), "l");
    EXPECT_EQ(ReadFile(Path("tree/.hidden")), "h");
}

TEST_F(LocalFilesTest, FolderListingHidesDotNamesAndGivesFullSizesAndUtcTimes) {
    WriteFile(Path(".hidden"), "h");
    QDir().mkdir(Path(".git"));
    QDir().mkdir(Path("docs"));
    {
        QFile big(Path("big.iso"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 5 GiB is 5368709120 bytes, more than 32 bits hold; a size cut to 32 bits would come back
        // as 1073741824.
        ASSERT_TRUE(big.resize(5LL * 1024 * 1024 * 1024)); // sparse: no space taken
    }
    const std::time_t written = 1700000000;
    utimbuf times{written, written};
    // Set after the block above has closed the file, because resizing it would stamp the current
    // time over this one.
    ASSERT_EQ(utime(QFile::encodeName(Path("big.iso")).constData(), &times), 0);

    std::vector<TFolderEntry> entries;
    ASSERT_TRUE(ReadFolder(Dir.path(), entries));
    // Sorted by name so that the indexes below do not depend on the order in which the folder was
    // read.
    std::sort(entries.begin(), entries.end(),
              [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
    // Must be an ASSERT, since the lines below index both entries. Two also proves that .hidden
    // and .git were left out.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "big.iso");
    EXPECT_FALSE(entries[0].Folder);
    EXPECT_EQ(entries[0].Size, 5368709120LL);
    // Compared as plain seconds since the epoch, so a shift by the local time zone would show
    // here.
    EXPECT_EQ(entries[0].Modified, written);
    EXPECT_EQ(entries[1].Name, "docs");
    EXPECT_TRUE(entries[1].Folder);

    EXPECT_FALSE(ReadFolder(Path("missing"), entries));
}

TEST_F(LocalFilesTest, LargeFolderIsListedWhole) {
    constexpr int count = 5000;
    // Each size follows from the number in the name, from 0 to 6 bytes: f7 is empty and f13 holds
    // 6. An entry given another file's size is then noticed.
    for (int i = 0; i < count; ++i)
        WriteFile(Path(QStringLiteral("f%1").arg(i)), QByteArray(i % 7, 'x'));
    std::vector<TFolderEntry> entries;
    ASSERT_TRUE(ReadFolder(Dir.path(), entries));
    ASSERT_EQ(entries.size(), static_cast<size_t>(count));
    std::vector<bool> seen(count, false);
    for (const TFolderEntry& entry : entries) {
        // Drops the leading "f", so "f4999" gives 4999, which is both the index into seen and the
        // source of the expected size.
        const int i = entry.Name.mid(1).toInt();
        EXPECT_EQ(entry.Size, i % 7) << entry.Name.toStdString();
        seen[static_cast<size_t>(i)] = true;
    }
    // With exactly 5000 entries, 5000 marked numbers mean that none is missing and none is listed
    // twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), count);
}

struct TVolumeRow {
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
    // digits and underscores.
    const char* Name;
    // Each mount is given as mount point, file system type and device.
    std::vector<TMountedFileSystem> Mounts;
    // Mount point and picture in the order they must be listed; the comparison is sensitive to
    // order.
    std::vector<std::pair<QString, int>> Expected;
};

class VolumeListTest : public testing::TestWithParam<TVolumeRow> {};

TEST_P(VolumeListTest, ListsWhatAPersonBrowses) {
    // Answers yes for /dev/sdb1 alone, which gives /mnt/stick its removable picture. The sticks
    // under /media and /run/media get the same picture although the answer for their devices is
    // no, so there the mount point decides.
    const auto removable = [](const QByteArray& device) { return device == "/dev/sdb1"; };
    std::vector<std::pair<QString, int>> got;
    for (const TVolume& volume : BrowsableVolumes(GetParam().Mounts, removable))
        got.emplace_back(volume.MountPoint, volume.Picture);
    EXPECT_EQ(got, GetParam().Expected);
}

// Type alone does not decide: tmpfs is listed at /tmp but not at /opt/cache, and overlay at / but
// not under /var/lib/docker. A real disk at /boot/efi is left out too, while network shares stay.
// The root comes first even when the mount list is empty.
INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeListTest,
    testing::Values(
        TVolumeRow{"RootFirstOthersByMountPoint",
                   {{"/mnt/data", "ext4", "/dev/sda3"},
                    {"/home", "ext4", "/dev/sda2"},
                    {"/", "ext4", "/dev/sda1"}},
                   {{"/", VolumeFixed}, {"/home", VolumeFixed}, {"/mnt/data", VolumeFixed}}},
        TVolumeRow{"RootAlwaysThere", {}, {{"/", VolumeFixed}}},
        TVolumeRow{"SystemFileSystemsLeftOut",
                   {{"/", "overlay", "overlay"},
                    {"/proc", "proc", "proc"},
                    {"/sys/fs/cgroup", "tmpfs", "tmpfs"},
                    {"/dev/shm", "tmpfs", "tmpfs"},
                    {"/run/user/1000", "tmpfs", "tmpfs"},
                    {"/snap/core/1", "squashfs", "/dev/loop0"},
                    {"/mnt/auto", "autofs", "systemd-1"},
                    {"/tmp", "tmpfs", "tmpfs"}},
                   {{"/", VolumeFixed}, {"/tmp", VolumeFixed}}},
        TVolumeRow{"UserMountsOnlyDisksAndShares",
                   {{"/", "ext4", "/dev/vda"},
                    {"/mnt/sandbox/tools", "tmpfs", "unavailable"},
                    {"/opt/cache", "tmpfs", "tmpfs"},
                    {"/var/lib/docker/overlay2/a/merged", "overlay", "overlay"},
                    {"/boot/efi", "vfat", "/dev/vda15"},
                    {"/work", "ext4", "/dev/vdb"},
                    {"/srv/compartido", "nfs4", "nas:/export"},
                    {"/home/ana/remoto", "fuse.sshfs", "ana@host:"}},
                   {{"/", VolumeFixed},
                    {"/home/ana/remoto", VolumeFixed},
                    {"/srv/compartido", VolumeFixed},
                    {"/work", VolumeFixed}}},
        TVolumeRow{"PicturesByMedia",
                   {{"/", "ext4", "/dev/sda1"},
                    {"/media/ana/USB", "vfat", "/dev/sdc1"},
                    {"/run/media/ana/STICK", "exfat", "/dev/sdd1"},
                    {"/mnt/stick", "vfat", "/dev/sdb1"},
                    {"/media/cdrom", "iso9660", "/dev/sr0"},
                    {"/mnt/dvd", "udf", "/dev/sr1"}},
                   {{"/", VolumeFixed},
                    {"/media/ana/USB", VolumeRemovable},
                    {"/media/cdrom", VolumeDisc},
                    {"/mnt/dvd", VolumeDisc},
                    {"/mnt/stick", VolumeRemovable},
                    {"/run/media/ana/STICK", VolumeRemovable}}}),
    [](const testing::TestParamInfo<TVolumeRow>& info) { return std::string(info.param.Name); });

// A partial file's name fits the file system's limit, near it and at it, stays the same for the
// same target, differs between targets, and never ends inside a character.
TEST(PartialNames, FitTheLimitAndStayRecognisable) {
    constexpr std::size_t Max = 255;
    const std::string accented = "\xc3\xa9"; // two bytes
    // The suffix ".part" takes 5 bytes, so 250 is the longest target that fits whole (250 + 5 =
    // 255) and 251 the first that must be shortened.
    for (const std::size_t length : {1u, 249u, 250u, 251u, 253u, 255u}) {
        for (const int tryNo : {0, 1, 9}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, try " + std::to_string(tryNo));
            const std::string target(length, 'a');
            const std::string name = PartialName(target, tryNo, Max);
            EXPECT_LE(name.size(), Max);
            EXPECT_TRUE(name.ends_with(".part"));
            EXPECT_EQ(PartialName(target, tryNo, Max), name);
            // At 255 bytes both targets share everything that could be kept, so the name must
            // depend on the whole target and not just on its beginning.
            EXPECT_NE(PartialName(target + "b", tryNo, Max), name);
            EXPECT_NE(PartialName(target, tryNo + 1, Max), name);
            if (length + 5 <= Max && tryNo == 0) {
                EXPECT_EQ(name, target + ".part");
            }
        }
    }
    std::string wide;
    // Stops at 254 bytes, 127 characters of two bytes each; with the suffix that would be 259, so
    // the name has to be cut.
    while (wide.size() < 254)
        wide += accented;
    const std::string cut = PartialName(wide, 0, Max);
    EXPECT_LE(cut.size(), Max);
    // What stands before the "~" is the part kept from the target.
    const std::string kept = cut.substr(0, cut.find('~'));
    // Every character here takes two bytes, so an odd length would mean half a character was kept.
    EXPECT_EQ(kept.size() % 2, 0u) << "cut inside a character";
    EXPECT_TRUE(wide.starts_with(kept));
}

TEST(VolumeOfPath, LongestMountPointByWholeComponents) {
    // The result is an index into this list. The last entry ends in a slash on purpose: /mnt/data
    // must still match it.
    const QStringList mounts = {"/", "/home", "/home/ana/usb", "/mnt/data/"};
    EXPECT_EQ(VolumeOfPath(mounts, "/etc"), 0);
    EXPECT_EQ(VolumeOfPath(mounts, "/"), 0);
    EXPECT_EQ(VolumeOfPath(mounts, "/home"), 1);
    EXPECT_EQ(VolumeOfPath(mounts, "/home/ana"), 1);
    // "/home2" begins with the text "/home" but is another component, so the root holds it. In the
    // same way usbstick below falls back to /home and not to /home/ana/usb.
    EXPECT_EQ(VolumeOfPath(mounts, "/home2/x"), 0);
    EXPECT_EQ(VolumeOfPath(mounts, "/home/ana/usb/fotos"), 2);
    EXPECT_EQ(VolumeOfPath(mounts, "/home/ana/usbstick"), 1);
    EXPECT_EQ(VolumeOfPath(mounts, "/mnt/data"), 3);
    // Without a root in the list, a path may belong to no volume, which gives -1.
    EXPECT_EQ(VolumeOfPath(QStringList({"/home"}), "/etc"), -1);
}

} // namespace
