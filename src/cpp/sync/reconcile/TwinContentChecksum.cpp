/*
 * Gets the checksum of a server file by way of a temporary spool file: clear the path, download,
 * close, hash, remove. The steps depend on that order, and an empty result makes isTwin reject the
 * pair.
 */
#include "sync/reconcile/TwinContentChecksum.h"

#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/DownloadDVSyncItem.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/store/StoreItemsUtils.h"
#include "utils/FileSystem.h"
#include "utils/Logging.h"

namespace Sync {

ReconcileChanges::RemoteChecksumProvider
makeSpoolChecksumProvider(const MediaRequestManagerFactory &factory, std::string spoolFolder)
{
    // The returned function outlives this call, so it keeps its own copy of the folder path but
    // only a reference to the factory.
    return [&factory, spoolFolder](const Nembrik::DVSyncItemInfo &record) -> std::string {
        const std::string spool = StoreItemsUtils::getSpoolFilePath(record, spoolFolder);
        if (spool.empty())
            return std::string();
        // Start from nothing: a partial file of an earlier attempt is of no use here.
        Nembrik::FileSystem::removeFile(spool);
        std::unique_ptr<Nembrik::DownloadDVSyncItem> download =
            StoreItemsUtils::createDownloadItem(record, nullptr, spoolFolder);
        std::unique_ptr<Nembrik::DVMediaRequestManager> manager =
            factory.createForItem(record.getName());
        if (!download || !manager)
            return std::string();
        const Nembrik::DVRequestStatus status = manager->downloadItem(download.get(), nullptr);
        download.reset();   // closes the spool file
        std::string checksum;
        // Only a complete download is hashed, as the sum of a partial file would say nothing about
        // the server's content.
        if (status == Nembrik::DVRequestStatus::Success)
            checksum = Nembrik::FileSystem::getFileChecksum(spool);
        else
            LOG(WARNING) << "Cannot fetch the server copy of twin candidate GUID: "
                         << record.getGuid() << ": " << status;
        // Runs after a failed download too, so no partial file is left behind.
        Nembrik::FileSystem::removeFile(spool);
        return checksum;
    };
}

} // namespace Sync
