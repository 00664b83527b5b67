#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace Nembrik {

/// Callback of CustomConfig::iterateProperties; its result is ignored.
class iteratorCallbackAbstract
{
public:
    virtual bool operator()(const std::pair<std::string, std::string> &property) = 0;
    virtual ~iteratorCallbackAbstract() = default;
};

/// A string map guarded by its own lock: filled with setProperty, read back only by walking it.
class CustomConfig
{
public:
    CustomConfig() = default;
    CustomConfig(const CustomConfig &) = delete;
    CustomConfig &operator=(const CustomConfig &) = delete;
    virtual ~CustomConfig();

    /// Inserts the key or overwrites its value.
    virtual void setProperty(const std::string &key, const std::string &value);
    /// Calls callback once per entry, in key order, with a copy of the pair, under the lock (so
    /// the callback must not call back into this object).
    void iterateProperties(iteratorCallbackAbstract &callback) const;

protected:
    /// A copy of the map, taken under the lock.
    std::map<std::string, std::string> copyProperties() const;
    void replaceProperties(std::map<std::string, std::string> properties);

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_properties;
};

} // namespace Nembrik
