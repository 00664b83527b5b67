// Mountinfo texts: parsing, classification and the containing-mount lookup.

#include "FuzzSupport.h"

#include "platform/filesystem/MountTable.h"

using Nembrik::MountTable;

// Runs the lookup for each parsed entry, on a path just below its mount point, and once on a fixed
// path, so an empty table is searched too.
FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto mounts = MountTable::parse(fuzz::text(data, size));
    for (const auto &entry : mounts) {
        MountTable::isNetworkFileSystem(entry.fsType);
        MountTable::findContainingMount(mounts, entry.mountPoint + "/x");
    }
    MountTable::findContainingMount(mounts, "/home/user/Sync/a");
    return 0;
}
