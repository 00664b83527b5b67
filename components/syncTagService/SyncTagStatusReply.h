#pragma once

#include "core/syncTagStatus/SyncTagItemStatus.h"

#include <QByteArray>

#include <cstdint>
#include <string>

/// The answer to one sync-tag query. The service fills only the status; the path stays empty.
struct SyncTagStatusReply
{
    int32_t status = static_cast<int32_t>(SyncTagItemStatus::Unknown);
    std::string path;

    /// Compact JSON, members in this order: {"sync-tag-item-path":"","sync-tag-item-status":4}.
    QByteArray serialize() const;
};
