#pragma once

#include "client/SyncManagerConfig.h"
#include "dovaris/DVRequestStatus.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/items/RemoteSyncItem.h"
#include "sync/items/SyncItemList.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

class ClientConfig;
class EventSender;

namespace Sync {

/*
 * Finds what changed on the server since the last pass: one pending-changes request for the
 * media sources and the folder source, then the folder records (300 ids per request) and the
 * file records (1000 per request) of the new and updated items, and a deletion placeholder for
 * every deleted item (locked files count as deleted; locked folders are only logged). The items
 * have empty paths. After every request the scan stops when the request was cancelled or the
 * configuration's abort flag is set, returning the request's status.
 *
 * One scanner per pass, on the caller's thread.
 */
class RemoteScanner
{
public:
    /// Ids of the pending changes, by source name.
    using SourceIdsMap = std::map<std::string, std::vector<std::string>>;

    static constexpr std::size_t kFolderPageSize = 300;
    static constexpr std::size_t kFilePageSize = 1000;

    /// Over the configuration (borrowed), which the request managers read too.
    template <class Config,
              std::enable_if_t<std::is_base_of<Nembrik::SyncManagerConfig, Config>::value, int> = 0>
    explicit RemoteScanner(Config &config)
        : RemoteScanner(config, makeRequestFactory(config, &config))
    {
    }
    /// Requests go through the managers of requestFactory.
    RemoteScanner(Nembrik::SyncManagerConfig &config, MediaRequestManagerFactory requestFactory);
    virtual ~RemoteScanner();

    RemoteScanner(const RemoteScanner &) = delete;
    RemoteScanner &operator=(const RemoteScanner &) = delete;

    /// Progress goes to eventSender (borrowed; null: none) during a first sync only.
    void setEventSender(EventSender *eventSender) { m_eventSender = eventSender; }
    /// A first sync makes no deletion placeholders and reports its progress.
    void setFirstSync(bool firstSync) { m_firstSync = firstSync; }

    /// The server items changed since since (Unix seconds); serverTime receives the server's
    /// time of the answer. out holds nothing, the folders, or folders and files.
    Nembrik::DVRequestStatus scan(int64_t since, SyncItemMultiList<RemoteSyncItem> &out,
                                  int64_t &serverTime);
    /// Every folder of the account (whole history, no deletions).
    Nembrik::DVRequestStatus getFolders(SyncItemMultiList<RemoteSyncItem> &out);

    Nembrik::DVRequestStatus getFolderItems(std::vector<std::string> newIds,
                                            const std::vector<std::string> &updatedIds,
                                            const std::vector<std::string> &deletedIds,
                                            const std::vector<std::string> &lockedIds,
                                            SyncItemMultiList<RemoteSyncItem> &out);
    Nembrik::DVRequestStatus getFileItems(std::vector<std::string> newIds,
                                          const std::vector<std::string> &updatedIds,
                                          const std::vector<std::string> &deletedIds,
                                          const std::vector<std::string> &lockedIds,
                                          SyncItemMultiList<RemoteSyncItem> &out);
    /// Records of ids, page by page; records of pages already read stay in out on failure.
    Nembrik::DVRequestStatus getFolderItemsByIds(const std::vector<std::string> &ids,
                                                 SyncItemMultiList<RemoteSyncItem> &out);
    Nembrik::DVRequestStatus getFileItemsByIds(const std::vector<std::string> &ids,
                                               SyncItemMultiList<RemoteSyncItem> &out);

    /// Adds count to the ids fetched; reports fetched of total during a first sync.
    void addProgress(int64_t count);

    /// The lists of sourceNames in map, appended in the given order; they are moved out of map
    /// (a first pass's lists hold every id of the account).
    static std::vector<std::string> takeIds(const std::vector<std::string> &sourceNames,
                                            SourceIdsMap &map);

    /// The factory of the scanner's request managers over the configuration's sources.
    static MediaRequestManagerFactory makeRequestFactory(Nembrik::SyncManagerConfig &config,
                                                         Nembrik::SyncManagerConfig *requestConfig);

private:
    /// The request was cancelled or the abort flag is set; logs the interruption under operation.
    bool isCancelled(Nembrik::DVRequestStatus status, const char *operation);
    Nembrik::DVRequestStatus getItemsByIds(const std::vector<std::string> &ids, bool folders,
                                           SyncItemMultiList<RemoteSyncItem> &out);

    std::string m_folderSourceName;
    std::vector<std::string> m_mediaSourceNames;
    Nembrik::SyncManagerConfig &m_config;
    MediaRequestManagerFactory m_requestFactory;
    EventSender *m_eventSender = nullptr;
    bool m_firstSync = false;
    int64_t m_fetched = 0;
    int64_t m_total = 0;
};

} // namespace Sync
