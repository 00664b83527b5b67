#pragma once

#include "sync/propagation/UploadFileAction.h"

namespace Sync {

/*
 * Carries a changed local file to the server item it already has; keeps the base's propagate.
 * Minimal version: only the announcing line differs from the base; upload and sendResultEvent
 * do nothing. Replace this file with the full action.
 */
class UpdateRemoteFileAction : public UploadFileAction
{
public:
    using UploadFileAction::UploadFileAction;
    ~UpdateRemoteFileAction() override;

    void logAction(const ChangeSyncItem &change) const override;
    Nembrik::DVRequestStatus upload(const ChangeSyncItem &change) const override;
    void sendResultEvent(const Nembrik::DVSyncItemInfo &entry,
        Nembrik::DVRequestStatus status) const override;
};

} // namespace Sync
