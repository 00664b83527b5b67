#pragma once

// Mount classification from /proc/self/mountinfo and sysfs: which mounts are network file
// systems and which sit on removable media. The parser takes the text, so tests can feed it.

#include <string>
#include <vector>

namespace Nembrik {

struct MountEntry
{
    std::string mountPoint; // octal escapes ("\040" for a space) decoded
    std::string fsType;     // e.g. "ext4", "nfs4", "fuse.sshfs"
    std::string source;     // e.g. "/dev/sdb1", "server:/export"
    unsigned int major = 0; // device number of the mounted file system
    unsigned int minor = 0;
};

class MountTable
{
public:
    /// Entries of a mountinfo text in its order; malformed lines are skipped.
    static std::vector<MountEntry> parse(const std::string &mountinfo);
    /// parse of /proc/self/mountinfo; empty when it cannot be read.
    static std::vector<MountEntry> readSystem();

    /// nfs, nfs4, cifs, smb3, smbfs, fuse.sshfs, 9p, afs, ceph, glusterfs, davfs.
    static bool isNetworkFileSystem(const std::string &fsType);

    /*
     * True for optical media (iso9660, udf) and for a block device that sysfs marks removable
     * ("removable" is 1 on the disk, looked up from a partition's parent) or that hangs off a USB
     * bus. sysfsRoot stands for "/sys" in tests.
     */
    static bool isRemovable(const MountEntry &entry, const std::string &sysfsRoot = "/sys");

    /// The deepest mount that the path lies strictly below (a later entry wins among equal
    /// mount points, as it is mounted on top); null when none.
    static const MountEntry *findContainingMount(const std::vector<MountEntry> &mounts,
                                                 const std::string &path);
};

} // namespace Nembrik
