#pragma once

// Changes made the way the local side of a pass makes them: a local item read from the disk
// now and, optionally, the cache row it was matched with.

#include "dovaris/DVSyncableItem.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace PropagationFakes {

inline void writeFile(const std::string &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

/// The local item a scan of the path gives now.
inline std::unique_ptr<Sync::LocalSyncItem> scannedItem(const std::string &path)
{
    const QFileInfo info(QString::fromStdString(path));
    auto item = std::make_unique<Sync::LocalSyncItem>(
        info.isDir() ? Sync::ItemType::Dir : Sync::ItemType::File);
    item->setPath(path);
    item->setName(info.fileName().toStdString());
    if (!info.isDir())
        item->setSize(info.size());
    item->setModificationTime(info.lastModified().toSecsSinceEpoch());
    return item;
}

/// A change of kind {type, Local}: the item scanned at localPath (none when empty) and the
/// cache row (may be null).
inline std::unique_ptr<Sync::ChangeSyncItem> scannedChange(Sync::ChangeType type,
    Sync::ItemType itemType, const std::string &localPath,
    std::unique_ptr<Nembrik::DVSyncableItem> cacheRow = nullptr)
{
    std::unique_ptr<Sync::CacheSyncItem> cached;
    if (cacheRow != nullptr)
        cached = std::make_unique<Sync::CacheSyncItem>(itemType, std::move(cacheRow));
    std::unique_ptr<Sync::ChangeSyncItem> change;
    if (!localPath.empty())
        change = std::make_unique<Sync::ChangeSyncItem>(itemType, scannedItem(localPath),
            std::move(cached));
    else
        change = std::make_unique<Sync::ChangeSyncItem>(itemType,
            std::unique_ptr<Sync::LocalSyncItem>(), std::move(cached));
    change->setChangeKind({type, Sync::ChangeLocation::Local});
    return change;
}

} // namespace PropagationFakes
