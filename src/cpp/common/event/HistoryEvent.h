#pragma once

#include "event/Event.h"

#include <cstdint>
#include <string>

namespace Nembrik {

/*
 * One entry of the transfer history: an upload, download, delete, update or check of one item.
 * Message form (compact, keys sorted):
 *   {"x-body":{"guid":"...","isFolder":false,"operation":2,"path":"...","result":1,
 *    "time":1700000000},"x-category":"HISTORY"}
 * "time" is in seconds since 1970 UTC and is read back as a 64-bit number.
 */
class HistoryEvent : public Event
{
public:
    /// Operation codes, set by the engine.
    enum Operation {
        LocalAdd = 1,
        RemoteAdd = 2,
        LocalUpdate = 3,
        RemoteUpdate = 4,
        LocalDelete = 5,
        RemoteDelete = 6,
        Excluded = 7,
        Validated = 8,
        TwinMerged = 9,
    };

    /// An empty, invalid event (what a queued signal's copy starts from).
    HistoryEvent() = default;
    /// A valid event stamped with the current time; result 0, not a folder.
    HistoryEvent(std::string guid, std::string path, int operation);
    /// Parses a "HISTORY" message; isValid() tells whether it could be read.
    explicit HistoryEvent(const std::string &message);

    bool isValid() const override { return m_valid; }
    std::string serialize() const override;
    /// Checks the category, the JSON and the six body fields. Log lines carry no unobfuscated path.
    bool deserialize(const std::string &message) override;

    const std::string &getGuid() const { return m_guid; }
    const std::string &getPath() const { return m_path; }
    int getOperation() const { return m_operation; }
    int getResult() const { return m_result; }
    void setResult(int result) { m_result = result; }
    int64_t getTime() const { return m_time; }
    void setTime(int64_t time) { m_time = time; }
    bool isFolder() const { return m_folder; }
    void setFolder() { m_folder = true; }

private:
    std::string m_guid;
    std::string m_path;
    int m_operation = 0;
    int m_result = 0;
    int64_t m_time = 0;
    bool m_valid = false;
    bool m_folder = false;
};

} // namespace Nembrik
