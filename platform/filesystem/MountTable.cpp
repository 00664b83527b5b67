/*
 * Turns the kernel's mount list into entries and answers which mount holds a path and whether that
 * mount is a network or removable one. The text read from /proc goes through the parser, which
 * drops lines it cannot understand, and the resulting list is searched for the deepest match. The
 * network check needs just the type name, while the removable check also looks the device number
 * up in sysfs. Nothing is cached, so each read of the system table shows the mounts of that
 * moment.
 */
#include "platform/filesystem/MountTable.h"

#include "utils/PathUtils.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Nembrik {

namespace {

// mountinfo escapes space, tab, newline and backslash as "\ooo".
std::string unescapeOctal(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: "\377" gives 3*64 + 7*8 + 7 =
        // 255. A backslash without three such digits after it is copied as it stands.
        const bool escape = text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0'
                            && text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7'
                            && text[i + 3] >= '0' && text[i + 3] <= '7';
        if (escape) {
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space.
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8
                                     + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool readFirstLine(const std::string &path, std::string &line)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, line);
    return true;
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::vector<MountEntry> MountTable::parse(const std::string &mountinfo)
{
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    std::vector<MountEntry> entries;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        std::size_t separator = 0;
        // The optional fields from index 6 on vary in number, so the type can be found only
        // relative to the "-" that ends them. In the sample line "-" is at 7, the type "ext3" at 8
        // and the source "/dev/root" at 9.
        for (std::size_t i = 6; i < parts.size(); ++i) {
            if (parts[i] == "-") {
                separator = i;
                break;
            }
        }
        // 0 means no "-" was found, as the search starts at 6. Past this check the fixed fields 2
        // and 4 exist.
        if (separator == 0 || separator + 1 >= parts.size())
            continue;
        MountEntry entry;
        unsigned int major = 0, minor = 0;
        char colon = 0;
        std::istringstream device(parts[2]);
        if (!(device >> major >> colon >> minor) || colon != ':')
            continue;
        entry.major = major;
        entry.minor = minor;
        // Unescaped only after the split at white space, so a mount point with a space in its name
        // stays one field.
        entry.mountPoint = unescapeOctal(parts[4]);
        entry.fsType = unescapeOctal(parts[separator + 1]);
        if (separator + 2 < parts.size())
            entry.source = unescapeOctal(parts[separator + 2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountEntry> MountTable::readSystem()
{
    // /proc files report size 0, so read until the end rather than by size.
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

bool MountTable::isNetworkFileSystem(const std::string &fsType)
{
    static const char *const kNetworkTypes[] = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs", "ceph",
        "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs",
    };
    for (const char *type : kNetworkTypes) {
        if (fsType == type)
            return true;
    }
    return false;
}

bool MountTable::isRemovable(const MountEntry &entry, const std::string &sysfsRoot)
{
    if (entry.fsType == "iso9660" || entry.fsType == "udf")
        return true;
    if (entry.major == 0)
        return false; // no block device behind it (tmpfs, proc, network, most FUSE)

    const std::string link = sysfsRoot + "/dev/block/" + std::to_string(entry.major) + ":"
                             + std::to_string(entry.minor);
    char resolved[PATH_MAX];
    // The resolved path shows the chain of parent devices, which the search for a USB controller
    // below needs.
    if (::realpath(link.c_str(), resolved) == nullptr)
        return false;
    const std::string devicePath(resolved);

    // A device below a USB host controller ("/usb1/1-1/...") is removable even when the disk
    // itself reports as fixed, as USB hard disks do.
    std::size_t pos = 0;
    // Goes on after a "/usb" without a digit behind it, since a later part of the path may still
    // match.
    while ((pos = devicePath.find("/usb", pos)) != std::string::npos) {
        const std::size_t next = pos + 4;
        if (next < devicePath.size() && devicePath[next] >= '0' && devicePath[next] <= '9')
            return true;
        pos = next;
    }

    std::string flag;
    std::string disk = devicePath;
    // The "removable" flag belongs to the whole disk, so for a partition such as ".../sda/sda1" it
    // is read from ".../sda".
    if (pathExists(devicePath + "/partition"))
        disk = PathUtils::getParentPath(devicePath);
    return readFirstLine(disk + "/removable", flag) && flag == "1";
}

const MountEntry *MountTable::findContainingMount(const std::vector<MountEntry> &mounts,
                                                  const std::string &path)
{
    const MountEntry *best = nullptr;
    for (const MountEntry &entry : mounts) {
        if (!PathUtils::isSubPath(entry.mountPoint, path))
            continue;
        // With equal lengths the later entry wins, because a mount made over the same folder hides
        // the earlier one.
        if (best == nullptr
            || PathUtils::removeTrailingSlashes(entry.mountPoint).size()
                   >= PathUtils::removeTrailingSlashes(best->mountPoint).size())
            best = &entry;
    }
    // Points into the caller's vector, which must outlive it unchanged; null when no mount
    // contains the path.
    return best;
}

} // namespace Nembrik
