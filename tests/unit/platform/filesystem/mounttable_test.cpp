/*
 * Checks how mount information is read and used: text is parsed into entries, the entry a path
 * lies on is looked up, and an entry is judged as network or removable. Parsing and lookup work on
 * a fixed text and the removable check on a small sysfs built in a temporary folder, so the
 * results do not depend on the machine's own mounts.
 */
#include "platform/filesystem/MountTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using Nembrik::MountEntry;
using Nembrik::MountTable;

namespace {

// Nine lines, of which seven are valid: one has too few fields and the last has no major:minor
// pair. The order matters, because the tests use indexes (2 is the nas line, 3 the usb line) and
// /data is mounted twice.
const char *const kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 28 0:45 / /home/u/nas rw,relatime shared:5 - nfs4 srv:/export rw,vers=4.2\n"
    "41 40 8:17 / /home/u/nas/usb\\040stick rw master:1 - vfat /dev/sdb1 rw\n"
    "42 28 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "43 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
    "44 28 0:50 / /data rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "45 28 bad / /x rw - ext4 /dev/x rw\n";

TEST(MountTableTest, ParsesFieldsAndDecodesEscapes)
{
    const std::vector<MountEntry> mounts = MountTable::parse(kMountInfo);
    ASSERT_EQ(mounts.size(), 7u) << "malformed lines are skipped";
    EXPECT_EQ(mounts[2].mountPoint, "/home/u/nas");
    EXPECT_EQ(mounts[2].fsType, "nfs4") << "optional fields before \"-\" must not shift the type";
    EXPECT_EQ(mounts[2].source, "srv:/export");
    // The text holds \040, the octal code of a space (32), because a plain space would end the
    // field.
    EXPECT_EQ(mounts[3].mountPoint, "/home/u/nas/usb stick");
    EXPECT_EQ(mounts[3].major, 8u);
    EXPECT_EQ(mounts[3].minor, 17u);
}

TEST(MountTableTest, DeepestContainingMountDecides)
{
    const std::vector<MountEntry> mounts = MountTable::parse(kMountInfo);
    struct Case { const char *path; const char *mountPoint; };
    for (const Case &c : {Case{"/home/u/nas/docs/a.txt", "/home/u/nas"},
                          Case{"/home/u/nas", "/"},          // equal to a mount point: not on it
                          Case{"/home/u/nas/", "/"},
                          Case{"/home/u/nas/usb stick/f", "/home/u/nas/usb stick"},
                          Case{"/home/u/nasty/f", "/"},      // a prefix is not a parent
                          Case{"/data/f", "/data"}}) {
        // Matching has to stop at a slash: /home/u/nasty/f begins with /home/u/nas but lies on the
        // root mount. A mount point itself belongs to the mount above it, with or without a slash
        // at the end.
        const MountEntry *mount = MountTable::findContainingMount(mounts, c.path);
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.path;
    }
    EXPECT_EQ(MountTable::findContainingMount(mounts, "/data/f")->fsType, "tmpfs")
        << "the later of two mounts on one point is the visible one";
    // The root has no mount above it, and a relative path cannot be placed at all, so both give
    // null.
    EXPECT_EQ(MountTable::findContainingMount(mounts, "/"), nullptr);
    EXPECT_EQ(MountTable::findContainingMount(mounts, "relative/path"), nullptr);
}

TEST(MountTableTest, NetworkTypes)
{
    for (const char *type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs",
                             "ceph", "glusterfs", "davfs"})
        EXPECT_TRUE(MountTable::isNetworkFileSystem(type)) << type;
    // Near misses are included: nfsd begins like nfs, and plain fuse names no network type, so
    // comparing prefixes would be wrong.
    for (const char *type : {"ext4", "tmpfs", "fuse", "nfsd", "vfat", ""})
        EXPECT_FALSE(MountTable::isNetworkFileSystem(type)) << type;
}

class RemovableTest : public ::testing::Test {
protected:
    // A small sysfs: dev/block/<maj:min> links to device folders as the kernel lays them out.
    void SetUp() override
    {
        ASSERT_TRUE(m_sys.isValid());
        // The flag says 0, but the device path runs through usb2; only the path shows that this
        // disk can be unplugged.
        addDisk("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "0", "sdb1");
        addDisk("8:1", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "0", "sda1");
        addDisk("179:1", "devices/platform/mmc/mmc0/block/mmcblk0", "1", "mmcblk0p1");
        addDisk("8:32", "devices/pci0000:00/0000:00:17.0/ata2/host1/block/sdc", "1", "");
    }

    // Builds one disk folder with its flag and the link from its device number. With a partition
    // name the link leads to the partition's folder, which has no flag of its own; with an empty
    // one it leads to the disk.
    void addDisk(const std::string &devNumber, const std::string &diskPath, const char *removable,
                 const std::string &partition)
    {
        const QString root = m_sys.path() + "/";
        const QString disk = root + QString::fromStdString(diskPath);
        QString device = disk;
        ASSERT_TRUE(QDir().mkpath(disk));
        writeFile(disk + "/removable", QByteArray(removable) + "\n");
        if (!partition.empty()) {
            device = disk + "/" + QString::fromStdString(partition);
            ASSERT_TRUE(QDir().mkpath(device));
            writeFile(device + "/partition", "1\n");
        }
        ASSERT_TRUE(QDir().mkpath(root + "dev/block"));
        const QString link = root + "dev/block/" + QString::fromStdString(devNumber);
        // The link is relative, as in the real sysfs: ../../ climbs from dev/block to the
        // temporary root, and the device path goes on from there.
        ASSERT_EQ(::symlink(("../../" + QDir(root).relativeFilePath(device)).toUtf8().constData(),
                            link.toUtf8().constData()), 0);
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    bool removable(const char *type, unsigned int major, unsigned int minor) const
    {
        MountEntry entry;
        entry.fsType = type;
        entry.major = major;
        entry.minor = minor;
        return MountTable::isRemovable(entry, m_sys.path().toStdString());
    }

    QTemporaryDir m_sys;
};

TEST_F(RemovableTest, ClassifiesBySysfsAndMediaType)
{
    EXPECT_TRUE(removable("ext4", 8, 17)) << "a USB disk that reports as fixed is removable";
    EXPECT_FALSE(removable("ext4", 8, 1)) << "an internal SATA disk is not";
    EXPECT_TRUE(removable("vfat", 179, 1)) << "the flag is read from the partition's disk";
    EXPECT_TRUE(removable("ext4", 8, 32)) << "a whole disk carries its own flag";
    // No device 0:0 exists in the tree, so for optical media the file system type alone decides.
    EXPECT_TRUE(removable("iso9660", 0, 0));
    EXPECT_TRUE(removable("udf", 0, 0));
    EXPECT_FALSE(removable("tmpfs", 0, 50)) << "no block device behind it";
    EXPECT_FALSE(removable("ext4", 9, 9)) << "unknown device";
}

} // namespace
