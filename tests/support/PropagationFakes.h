#pragma once

// Doubles for the propagation tests: a configuration with settable quota figures and abort flag,
// change builders, an event sender that records what it is given, and an action factory whose
// actions record the order in which they run.

#include "client/SyncManagerConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "dovaris/DVRequestStatus.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/FileSystemStore.h"
#include "event/EventSender.h"
#include "event/HistoryEvent.h"
#include "sync/items/CacheSyncItem.h"
#include "sync/items/ChangeSyncItem.h"
#include "sync/items/LocalSyncItem.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/propagation/PropagateAction.h"
#include "sync/propagation/PropagateActionFactoryInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace PropagationFakes {

class FakeConfig : public Nembrik::SyncManagerConfig
{
public:
    int64_t quota = -1;
    bool unlimited = false;
    uint64_t userUsed = 0;
    uint64_t groupUsed = 0;
    std::string storageLimit = "1024";
    std::string rootFolder = "/r/";

    void requestAbort() { testAndSetStateFlag(); }

    std::string getUserId() override { return "user"; }
    void setUsername(const std::string &) override { }
    void setPassword(const std::string &) override { }
    std::string getUserAgent() override { return {}; }
    std::string getDeviceId() override { return {}; }
    void setDeviceId(const std::string &) override { }
    void setUserQuota(int64_t value) override { quota = value; }
    void setUserUsedSpace(uint64_t value) override { userUsed = value; }
    void setUserUnlimitedQuota(bool value) override { unlimited = value; }
    int64_t getUserQuota() override { return quota; }
    uint64_t getUserUsedSpace() override { return userUsed; }
    bool isUserUnlimitedQuota() override { return unlimited; }
    std::string getLocalStorageLimit() override { return storageLimit; }
    std::string getRootFolderPath() override { return rootFolder; }
    std::string getCacheFolder() override { return {}; }
    std::vector<std::string> getSelectedFolders() override { return {}; }
    int64_t getLastFsSyncTime() override { return 0; }
    void setLastFsSyncTime(int64_t) override {}
    void setGroupUsedSpace(uint64_t value) override { groupUsed = value; }
    uint64_t getGroupUsedSpace() override { return groupUsed; }
    bool save() override { return true; }
    bool read() override { return true; }
    std::vector<std::string> getAudioExtensions() override { return {}; }
    std::vector<std::string> getPictureExtensions() override { return {}; }
    std::vector<std::string> getVideoExtensions() override { return {}; }
};

/// A cache over real SQLite files in folder (paths stored as they are given).
inline std::unique_ptr<Nembrik::FileSystemStore> makeCache(const std::string &folder)
{
    return std::make_unique<Nembrik::FileSystemStore>(
        std::make_unique<Nembrik::DVFolderItemsStore>("folder_items", folder + "/folders.db"),
        std::make_unique<Nembrik::DVItemsStore>("media_items", folder + "/items.db"));
}

/// A cache over real SQLite files in folder that keeps paths relative to root, as the client's
/// store set-up builds it; prefix keeps several caches apart in one folder.
inline std::unique_ptr<Nembrik::FileSystemStore> makeRootedCache(const std::string &folder,
    const std::string &root, const std::string &prefix = {})
{
    return std::make_unique<Nembrik::FileSystemStore>(
        std::make_unique<Nembrik::DVFolderItemsStoreLocalPathDecorator>(
            std::make_unique<Nembrik::DVFolderItemsStore>(prefix + "folder_items",
                folder + "/" + prefix + "folders.db"),
            root),
        std::make_unique<Nembrik::DVItemsStoreLocalPathDecorator>(
            std::make_unique<Nembrik::DVItemsStore>(prefix + "media_items",
                folder + "/" + prefix + "items.db"),
            root));
}

inline std::string nameOf(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

inline std::unique_ptr<Nembrik::DVSyncableItem> entry(Sync::ItemType type, const std::string &path,
    int64_t size, const std::string &guid, int32_t id = -1)
{
    std::unique_ptr<Nembrik::DVSyncableItem> e;
    if (type == Sync::ItemType::Dir)
        e = std::make_unique<Nembrik::DVFolderItemInfo>();
    else
        e = std::make_unique<Nembrik::DVSyncItemInfo>();
    e->setLocalItemPath(path);
    e->setName(nameOf(path));
    e->setSize(size);
    e->setGuid(guid);
    e->setStatus(1);
    if (id > 0)
        e->setId(id);
    return e;
}

inline std::unique_ptr<Sync::CacheSyncItem> cacheItem(Sync::ItemType type, const std::string &path,
    int64_t size, int32_t id = -1)
{
    return std::make_unique<Sync::CacheSyncItem>(type,
        entry(type, path, size, "g-" + nameOf(path), id));
}

/// A change of kind {type, location} seen on the local side (a local item of size bytes; a
/// cache item when cachedSize is not negative).
inline std::unique_ptr<Sync::ChangeSyncItem> localChange(Sync::ChangeType type,
    Sync::ChangeLocation location, Sync::ItemType itemType, const std::string &path,
    int64_t size = 0, int64_t cachedSize = -1, int32_t cacheId = -1)
{
    auto local = std::make_unique<Sync::LocalSyncItem>(itemType);
    local->setPath(path);
    local->setName(nameOf(path));
    local->setSize(size);
    auto change = std::make_unique<Sync::ChangeSyncItem>(itemType, std::move(local),
        cachedSize >= 0 ? cacheItem(itemType, path, cachedSize, cacheId)
                        : std::unique_ptr<Sync::CacheSyncItem>());
    change->setChangeKind({type, location});
    return change;
}

/// A change that carries a remote item of size bytes (and a cache item when cachedSize >= 0).
inline std::unique_ptr<Sync::ChangeSyncItem> remoteChange(Sync::ChangeType type,
    Sync::ChangeLocation location, Sync::ItemType itemType, const std::string &path,
    int64_t size = 0, int64_t cachedSize = -1, int32_t cacheId = -1)
{
    auto remote = std::make_unique<Sync::RemoteSyncItem>(itemType,
        entry(itemType, path, size, "g-" + nameOf(path)));
    auto change = std::make_unique<Sync::ChangeSyncItem>(itemType, std::move(remote),
        cachedSize >= 0 ? cacheItem(itemType, path, cachedSize, cacheId)
                        : std::unique_ptr<Sync::CacheSyncItem>());
    change->setChangeKind({type, location});
    return change;
}

/// Records every event it is given; nothing leaves the process.
class RecordingEventSender : public EventSender
{
public:
    struct Notification
    {
        std::string id;
        int code;
        std::string name;
    };

    RecordingEventSender() : EventSender("FileSystem", nullptr) { }

    bool sendSourceChanges(const std::vector<std::string> &changes) override
    {
        sourceChanges.push_back(changes);
        return true;
    }
    bool sendSyncItemNotification(const std::string &id, int code, const std::string &name) override
    {
        notifications.push_back({id, code, name});
        return true;
    }
    bool sendHistoryEvent(const Nembrik::HistoryEvent &event) override
    {
        history.push_back({event.getPath(), event.getOperation(), event.getResult()});
        return true;
    }

    struct History
    {
        std::string path;
        int operation;
        int result;
    };
    std::vector<std::vector<std::string>> sourceChanges;
    std::vector<Notification> notifications;
    std::vector<History> history;
};

/*
 * Makes actions that append the change's path to calls and return the status set for that path
 * (Success by default); hook, when set, runs inside propagate first. Paths in noAction get no
 * action at all.
 */
class RecordingFactory : public Sync::PropagateActionFactoryInterface
{
public:
    std::unique_ptr<Sync::PropagateAction>
    getPropagateAction(const Sync::ChangeSyncItem &change) const override
    {
        if (noAction.count(change.getPath()) != 0)
            return nullptr;
        return std::make_unique<Action>(*this);
    }

    mutable std::vector<std::string> calls;
    std::map<std::string, Nembrik::DVRequestStatus> statuses;
    std::set<std::string> noAction;
    std::function<void(const Sync::ChangeSyncItem &)> hook;

private:
    class Action : public Sync::PropagateAction
    {
    public:
        explicit Action(const RecordingFactory &owner) : m_owner(owner) { }
        Nembrik::DVRequestStatus propagate(const Sync::ChangeSyncItem &change) const override
        {
            m_owner.calls.push_back(change.getPath());
            if (m_owner.hook)
                m_owner.hook(change);
            const auto it = m_owner.statuses.find(change.getPath());
            return it == m_owner.statuses.end() ? Nembrik::DVRequestStatus::Success : it->second;
        }

    private:
        const RecordingFactory &m_owner;
    };
};

} // namespace PropagationFakes
