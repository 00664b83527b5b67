#pragma once

#include "client/CustomConfig.h"

#include <cstdint>
#include <string>

namespace Nembrik {

/// Abstract source record.
class AbstractSyncSourceConfig
{
public:
    virtual ~AbstractSyncSourceConfig() = default;
    virtual std::string getName() const = 0;
    /// 0 here.
    virtual int64_t getLastSyncServerTime() const { return 0; }
    /// Does nothing here.
    virtual void setLastSyncServerTime(int64_t) {}
};

/// One sync source ("media", "folder", ...): name, server time of its last sync and free-form
/// properties.
class SyncSourceConfig : public AbstractSyncSourceConfig, public CustomConfig
{
public:
    SyncSourceConfig() = default;
    /// Copies name, time and (under the other's lock) the properties of other.
    explicit SyncSourceConfig(const AbstractSyncSourceConfig &other);

    std::string getName() const override { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    int64_t getLastSyncServerTime() const override { return m_lastSyncServerTime; }
    void setLastSyncServerTime(int64_t time) override { m_lastSyncServerTime = time; }

private:
    std::string m_name;
    int64_t m_lastSyncServerTime = 0;
};

} // namespace Nembrik
