/*
 * Plays the server for the action tests: each override first writes what it was asked into a log,
 * then answers from public fields that a test sets before handing the manager over. The log
 * belongs to the test and is held by reference, so it can still be read after the manager has been
 * moved into an action and destroyed with it. A request that is scripted to fail is logged like
 * one that succeeds. Deletes take their answers from a queue, while the other operations repeat
 * one status for every call.
 */
#pragma once

// A media request manager that answers the transfer and delete operations from scripts and
// records what it was asked, for the tests of the upload, update and remote delete actions.

#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVItemJsonParser.h"
#include "dovaris/DVMediaRequestManager.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/UploadDVSyncItem.h"
#include "http/HttpConnectionUploadObserver.h"
#include "ioStream/FileInputStream.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ClientConfig;

namespace PropagationFakes {

class FakeRequestManager : public Nembrik::DVMediaRequestManager
{
public:
    // dataStarts and dataOffsets grow together, one entry for each "data" call, so the same index
    // in both describes the same upload attempt.
    struct Log
    {
        std::vector<std::string> calls;       // "meta", "meta-only", "data", "resume", "items",
                                              // "delete-item <guid>", "delete-folder <guid>",
                                              // "save-folder"
        std::vector<int64_t> dataStarts;      // stream position at each data call
        std::vector<int64_t> dataOffsets;     // observer offset at each data call
        std::vector<std::string> savedFolders; // guid sent by each folder save
    };

    // The log must outlive the manager, as no copy of it is kept.
    FakeRequestManager(ClientConfig &config, Log &log)
        : DVMediaRequestManager("file", "files", new Nembrik::DVItemJsonParser, config), m_log(log)
    { }

    Nembrik::DVRequestStatus metaStatus = Nembrik::DVRequestStatus::Success;
    std::string assignedGuid = "srv-1";
    Nembrik::DVRequestStatus dataStatus = Nembrik::DVRequestStatus::Success;
    // Reaches the caller only when dataStatus is Success and a response object was passed.
    int32_t validation = 0;
    std::function<void()> duringData; // runs inside the data call
    Nembrik::DVRequestStatus resumeStatus = Nembrik::DVRequestStatus::Success;
    // Written to the caller's offset even when resumeStatus is a failure.
    int64_t resumeOffset = -1;
    Nembrik::DVRequestStatus itemsStatus = Nembrik::DVRequestStatus::Success;
    // With 0 the lookup still succeeds but returns an empty list, which is how a test scripts an
    // item that the server no longer has.
    int itemsCount = 1;
    std::deque<Nembrik::DVRequestStatus> deleteStatuses; // Success once empty
    Nembrik::DVRequestStatus folderStatus = Nembrik::DVRequestStatus::Success;

    Nembrik::DVRequestStatus uploadItemMetaData(Nembrik::UploadDVSyncItem *item,
        int64_t *lastUpdate, bool update) override
    {
        m_log.calls.push_back(update ? "meta-only" : "meta");
        // An item that already has a guid keeps it; a new one gets its guid only if the request
        // succeeds.
        if (metaStatus == Nembrik::DVRequestStatus::Success && item->getItem()->getGuid().empty())
            item->getItem()->setGuid(assignedGuid);
        if (lastUpdate != nullptr)
            *lastUpdate = 1700000000;
        return metaStatus;
    }

    Nembrik::DVRequestStatus uploadItemData(Nembrik::UploadDVSyncItem *item, int64_t *lastUpdate,
        EventSender *, Nembrik::HttpConnectionUploadObserver *observer,
        Nembrik::DVSyncItemInfo *response) override
    {
        m_log.calls.push_back("data");
        // -1 stands for a missing stream, so that it differs from 0, a start at the first byte.
        m_log.dataStarts.push_back(item->getStream() ? item->getStream()->getPosition() : -1);
        m_log.dataOffsets.push_back(observer ? observer->getOffset() : -1);
        // Runs after the positions are logged and before the response is filled, so the callback
        // cannot alter what was recorded for this call.
        if (duringData)
            duringData();
        if (dataStatus == Nembrik::DVRequestStatus::Success && response != nullptr) {
            response->setValidationStatus(validation);
            response->setRemoteItemEtag("etag-1");
        }
        if (lastUpdate != nullptr)
            *lastUpdate = 1700000100;
        return dataStatus;
    }

    Nembrik::DVRequestStatus getItemResumeInfo(Nembrik::UploadDVSyncItem *, int64_t &offset) override
    {
        m_log.calls.push_back("resume");
        offset = resumeOffset;
        return resumeStatus;
    }

    Nembrik::DVRequestStatus getFileItemsFromId(Nembrik::DVEntryList &items,
        const std::vector<std::string> &ids) override
    {
        m_log.calls.push_back("items");
        for (int i = 0; i < itemsCount; ++i) {
            auto *entry = new Nembrik::DVSyncItemInfo;
            // All entries carry the first requested id: asking for two ids with itemsCount 2 gives
            // the first one twice.
            entry->setGuid(ids.empty() ? std::string() : ids.front());
            entry->setValidationStatus(1);
            entry->setRemoteItemEtag("etag-server");
            entry->setServerLastUpdate(1700000200);
            items.push_back(entry);
        }
        return itemsStatus;
    }

    Nembrik::DVRequestStatus deleteItem(const std::string &guid) override
    {
        m_log.calls.push_back("delete-item " + guid);
        return nextDelete();
    }

    Nembrik::DVRequestStatus deleteFolder(const std::string &guid) override
    {
        m_log.calls.push_back("delete-folder " + guid);
        return nextDelete();
    }

    Nembrik::DVRequestStatus saveFolder(Nembrik::DVFolderItemInfo *folder, std::string &guid,
        uint64_t *serverTime) override
    {
        m_log.calls.push_back("save-folder");
        m_log.savedFolders.push_back(folder->getGuid());
        // A folder sent with a guid gets the same one back, whatever folderStatus says.
        guid = folder->getGuid().empty() ? assignedGuid : folder->getGuid();
        if (serverTime != nullptr)
            *serverTime = 1700000123456ULL;
        return folderStatus;
    }

private:
    // File and folder deletes share one queue, so answers are used up in call order. With
    // {ItemInTrash} the first delete gets ItemInTrash and the second Success.
    Nembrik::DVRequestStatus nextDelete()
    {
        if (deleteStatuses.empty())
            return Nembrik::DVRequestStatus::Success;
        const Nembrik::DVRequestStatus status = deleteStatuses.front();
        deleteStatuses.pop_front();
        return status;
    }

    Log &m_log;
};

} // namespace PropagationFakes
