/*
 * Keeps string properties in a sorted map behind one mutex that every method here holds for its
 * whole body, so a reader sees finished updates and not half-written ones.
 */
#include "client/CustomConfig.h"

namespace Nembrik {

CustomConfig::~CustomConfig()
{
    // Waits for a walk or write still running on another thread.
    std::lock_guard<std::mutex> lock(m_lock);
}

void CustomConfig::setProperty(const std::string &key, const std::string &value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_properties[key] = value;
}

void CustomConfig::iterateProperties(iteratorCallbackAbstract &callback) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &property : m_properties) {
        const std::pair<std::string, std::string> copy = property;
        callback(copy);
    }
}

std::map<std::string, std::string> CustomConfig::copyProperties() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_properties;
}

// Copying and replacing take the lock separately, so an entry set between copyProperties and this
// call is lost.
void CustomConfig::replaceProperties(std::map<std::string, std::string> properties)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_properties = std::move(properties);
}

} // namespace Nembrik
