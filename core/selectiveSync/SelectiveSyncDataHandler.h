#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One folder of the selective-sync list.
struct SelectiveSyncItemInfo
{
    enum State : int32_t { Enabled = 0, Disabled = 1, Invalid = 2 };

    std::string path;
    std::string name;
    int32_t state = Enabled;
};

/// Lists the cached folders with the user's selective-sync choice and writes a new choice back.
class SelectiveSyncDataHandler
{
public:
    virtual ~SelectiveSyncDataHandler() = default;
    /// Appends one row per listed folder; with override the account's root folder is listed too.
    virtual bool getItems(std::vector<SelectiveSyncItemInfo> &rows, bool override) = 0;
    /// Writes the rows' states as folder statuses; with override whatever the current status.
    virtual bool updateItems(const std::vector<SelectiveSyncItemInfo> &rows, bool override) = 0;
};
