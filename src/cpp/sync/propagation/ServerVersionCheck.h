#pragma once

#include "dovaris/DVRequestStatus.h"

#include <cstdint>
#include <map>
#include <string>

namespace Nembrik {
class DVMediaRequestManager;
class FileSystemStore;
} // namespace Nembrik

namespace Sync {

/*
 * The service has no conditional upload or delete: before a change replaces or deletes server
 * content, the server is asked for the items' current version tags, and the change goes ahead
 * only when each one is still the version this device last synced. The window left is the time
 * between that read and the upload's or delete's own request (one round trip on an idle
 * connection). An item the server no longer returns (deleted, trashed) holds nothing this
 * device has not seen. A folder delete also asks the change feed for what reached the folder
 * since the pass's scan (items new to this device would go with the folder); its window is the
 * time from that read to the first delete request.
 */
class ServerVersionCheck
{
public:
    /// seen: server id -> version tag ("remote_item_etag") that this device last synced; an
    /// empty tag (no version known, as in rows of older caches) is not asked for.
    /// Returns Success and sets movedOn to the first id whose server version differs; a failed
    /// read returns its status (logged) and the change must not go ahead.
    static Nembrik::DVRequestStatus findNewerVersion(Nembrik::DVMediaRequestManager &requestManager,
        const std::map<std::string, std::string> &seen, std::string &movedOn);

    /// Whether the server holds below the folder folderGuid (cached at folderPath) an item that
    /// reached it since `since` (server time in seconds, as the change feed takes it) and that
    /// this device has not seen: a folder or file the cache does not hold below folderPath, or a
    /// file in another version. Asks the change feed once and reads the changed items (files
    /// through requestManager, folders through folderReader). Returns Success and sets unseen to
    /// the first such id; a failed read returns its status and the folder must not be deleted.
    static Nembrik::DVRequestStatus findUnseenBelow(Nembrik::DVMediaRequestManager &requestManager,
        Nembrik::DVMediaRequestManager &folderReader, Nembrik::FileSystemStore &cache,
        const std::string &folderGuid, const std::string &folderPath, int64_t since, std::string &unseen);

    /// The files cached below the folder at folderPath (its cached local path): id -> version.
    static std::map<std::string, std::string> cachedFilesBelow(Nembrik::FileSystemStore &cache,
        const std::string &folderPath);
};

} // namespace Sync
