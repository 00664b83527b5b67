/*
 * Turns one change into the action object that carries it out. getPropagateAction settles
 * selective-sync changes first, then hands over to folderAction or fileAction, which switch on the
 * change type and use the location to choose the direction. The new action receives references to
 * the stores and helpers the factory was given, plus request managers made for it alone where it
 * needs them. The factory keeps no record of what it made; a combination without an action gives
 * null, which is logged once in getPropagateAction.
 */
#include "sync/propagation/PropagateActionFactory.h"

#include "dovaris/DVMediaRequestManager.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/propagation/CreateLocalFolderAction.h"
#include "sync/propagation/DeleteLocalFileAction.h"
#include "sync/propagation/DeleteLocalFolderAction.h"
#include "sync/propagation/DeleteRemoteFileAction.h"
#include "sync/propagation/DeleteRemoteFolderAction.h"
#include "sync/propagation/DisableLocalFileAction.h"
#include "sync/propagation/DisableLocalFolderAction.h"
#include "sync/propagation/DownloadFileAction.h"
#include "sync/propagation/SelectiveSyncCacheUpdateAction.h"
#include "sync/propagation/UpdateCacheUploadStatusAction.h"
#include "sync/propagation/UpdateLocalFolderAction.h"
#include "sync/propagation/UpdateRemoteFileAction.h"
#include "sync/propagation/UpdateRemoteFolderAction.h"
#include "sync/propagation/UploadFileAction.h"
#include "sync/propagation/UploadFolderAction.h"
#include "utils/Logging.h"

namespace Sync {

PropagateActionFactory::PropagateActionFactory(Nembrik::FileSystemStore &cache,
    const std::string &spoolPath, EventSender &eventSender, QuotaHandler &quotaHandler,
    const MediaRequestManagerFactory &requestManagerFactory, SharedFolderHelper &sharedFolderHelper,
    IncomingItemsStore &incomingStore)
    : m_cache(cache), m_spoolPath(spoolPath), m_eventSender(eventSender),
      m_quotaHandler(quotaHandler), m_requestManagerFactory(requestManagerFactory),
      m_sharedFolderHelper(sharedFolderHelper), m_incomingStore(incomingStore)
{ }

PropagateActionFactory::~PropagateActionFactory() = default;

std::unique_ptr<PropagateAction>
PropagateActionFactory::getPropagateAction(const ChangeSyncItem &change) const
{
    // Must come before the kind is looked at: a selective-sync change of type Deleted, for
    // instance, would otherwise get an action that deletes the item.
    if (change.isSelectiveSyncChange())
        return std::make_unique<SelectiveSyncCacheUpdateAction>(m_cache, m_incomingStore);

    std::unique_ptr<PropagateAction> action =
        change.isFolder() ? folderAction(change) : fileAction(change);
    // The one place where a missing action is logged, so folderAction and fileAction can return
    // null silently. Callers take null as nothing to run and go on with the next change.
    if (!action) {
        const ChangeKind kind = change.getChangeKind();
        LOG(ERROR) << "Sync::PropagateActionFactory::getPropagateAction"
                   << ": no propagation action found for such changes: type = " << kind.type
                   << "; location = " << kind.location;
    }
    return action;
}

std::unique_ptr<PropagateAction>
PropagateActionFactory::folderAction(const ChangeSyncItem &change) const
{
    const ChangeKind kind = change.getChangeKind();
    // A Local change is one seen on this device and is mostly carried to the server; a Remote one
    // is applied here. So Deleted with Local gives the remote delete, and Deleted with Remote the
    // local delete.
    const bool local = kind.location == ChangeLocation::Local;
    switch (kind.type) {
    case ChangeType::Deleted:
        // This action alone takes two request managers, the plain one and the folder one, and also
        // the scan time. The time is copied in as it stands now, so setScanTime must be called
        // before the action is made.
        if (local)
            return std::make_unique<DeleteRemoteFolderAction>(m_cache, m_eventSender,
                m_requestManagerFactory.create(), m_requestManagerFactory.createForFolders(), m_scanTime);
        return std::make_unique<DeleteLocalFolderAction>(m_cache, m_eventSender, m_incomingStore);
    case ChangeType::Created:
        if (local)
            return std::make_unique<UploadFolderAction>(m_cache, m_eventSender,
                m_sharedFolderHelper, m_requestManagerFactory.createForFolders(), false);
        return std::make_unique<CreateLocalFolderAction>(m_cache, m_eventSender, m_incomingStore);
    // Local here does not mean an upload: the folder is made again on this device, by the same
    // action as for a folder created on the server.
    case ChangeType::ReDownload:
        if (local)
            return std::make_unique<CreateLocalFolderAction>(
                m_cache, m_eventSender, m_incomingStore);
        return nullptr;
    case ChangeType::Modified:
        if (!local)
            return std::make_unique<UpdateLocalFolderAction>(
                m_cache, m_eventSender, m_incomingStore);
        return std::make_unique<UpdateRemoteFolderAction>(m_cache, m_eventSender,
            m_sharedFolderHelper, m_requestManagerFactory.createForFolders(), false);
    // A retried add runs as an update, not as a second UploadFolderAction, with the same arguments
    // as a local modification.
    case ChangeType::RetryAdd:
        if (local)
            return std::make_unique<UpdateRemoteFolderAction>(m_cache, m_eventSender,
                m_sharedFolderHelper, m_requestManagerFactory.createForFolders(), false);
        return nullptr;
    case ChangeType::Disabled:
        if (local)
            return std::make_unique<DisableLocalFolderAction>(m_cache, m_eventSender);
        return nullptr;
    // The same action class as for Created; only the last argument differs, true here and false
    // there. The two disabled types exist for Local changes alone.
    case ChangeType::CreatedDisabled:
        if (local)
            return std::make_unique<UploadFolderAction>(m_cache, m_eventSender,
                m_sharedFolderHelper, m_requestManagerFactory.createForFolders(), true);
        return nullptr;
    case ChangeType::ModifiedDisabled:
        if (local)
            return std::make_unique<UpdateRemoteFolderAction>(m_cache, m_eventSender,
                m_sharedFolderHelper, m_requestManagerFactory.createForFolders(), true);
        return nullptr;
    // These two types carry no work. They are named instead of caught by a default label, so a
    // compiler that checks switches over enums can point out a type added later.
    case ChangeType::NotDefined:
    case ChangeType::NotChanged:
        break;
    }
    return nullptr;
}

std::unique_ptr<PropagateAction>
PropagateActionFactory::fileAction(const ChangeSyncItem &change) const
{
    const ChangeKind kind = change.getChangeKind();
    const bool local = kind.location == ChangeLocation::Local;
    // Uploads of new or disabled items pick their source by the name, downloads and updates of
    // known items by the path.
    const auto byName = [&] { return m_requestManagerFactory.createForItem(change.getName()); };
    // The lambdas delay the call: a request manager is made only in the branch that needs one, and
    // a local delete or disable makes none. They capture the change by reference, which is fine
    // because they run before this method returns.
    const auto byPath = [&] { return m_requestManagerFactory.createForItem(change.getPath()); };
    const auto download = [&] {
        return std::make_unique<DownloadFileAction>(m_cache, m_spoolPath, m_eventSender,
            m_quotaHandler, m_incomingStore, byPath());
    };
    switch (kind.type) {
    case ChangeType::Deleted:
        if (local)
            return std::make_unique<DeleteRemoteFileAction>(
                m_cache, m_eventSender, m_requestManagerFactory.create());
        return std::make_unique<DeleteLocalFileAction>(m_cache, m_eventSender, m_incomingStore);
    case ChangeType::Created:
        if (local)
            return std::make_unique<UploadFileAction>(
                m_cache, m_eventSender, m_quotaHandler, byName(), false);
        return download();
    // Local again means that the file is fetched: it gets the same download action as a file
    // created on the server.
    case ChangeType::ReDownload:
        if (local)
            return download();
        return nullptr;
    case ChangeType::Modified:
        if (local)
            return std::make_unique<UpdateRemoteFileAction>(
                m_cache, m_eventSender, m_quotaHandler, byPath(), false);
        // Asked only for Remote changes, before the download is chosen: when the content did not
        // change, the update action gets no request manager and no spool path, so no file is
        // transferred.
        if (SyncItemUtils::isMetadataOnlyRemoteChange(change))
            return std::make_unique<UpdateCacheUploadStatusAction>(
                m_cache, m_eventSender, m_incomingStore);
        return download();
    case ChangeType::RetryAdd:
        if (local)
            return std::make_unique<UpdateRemoteFileAction>(
                m_cache, m_eventSender, m_quotaHandler, byPath(), false);
        return nullptr;
    case ChangeType::Disabled:
        if (local)
            return std::make_unique<DisableLocalFileAction>(m_cache, m_eventSender);
        return nullptr;
    case ChangeType::CreatedDisabled:
        if (local)
            return std::make_unique<UploadFileAction>(
                m_cache, m_eventSender, m_quotaHandler, byName(), true);
        return nullptr;
    // Takes the source by name where Modified and RetryAdd take it by path; the true at the end
    // marks the item as disabled.
    case ChangeType::ModifiedDisabled:
        if (local)
            return std::make_unique<UpdateRemoteFileAction>(
                m_cache, m_eventSender, m_quotaHandler, byName(), true);
        return nullptr;
    case ChangeType::NotDefined:
    case ChangeType::NotChanged:
        break;
    }
    return nullptr;
}

} // namespace Sync
