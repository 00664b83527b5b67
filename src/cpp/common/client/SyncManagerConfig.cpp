/*
 * Keeps the client's settings in two places: login, proxy, URL, authentication and OAuth2 values
 * live in one owned access record and are forwarded to it, while session id, validation key,
 * device name and the state flag are plain members. Source records sit in a vector beside
 * m_sourceCount; setSyncSourceConfig and clearSyncSources change both together, and the lookups
 * test both. Only the state flag is atomic. The other members have no lock here, so calls that
 * change them must not overlap with other use.
 */
#include "client/SyncManagerConfig.h"

#include "utils/Logging.h"

namespace Nembrik {

// An access record exists from construction on, because the forwarding methods and getAccessConfig
// dereference m_accessConfig without a test. setAccessConfig keeps this rule by ignoring null.
SyncManagerConfig::SyncManagerConfig() : m_accessConfig(std::make_unique<AccessConfig>()) {}

SyncManagerConfig::~SyncManagerConfig() = default;

// The forwarders look up m_accessConfig at each call, so after setAccessConfig the next call is
// answered by the new record.
std::string SyncManagerConfig::getUsername() { return m_accessConfig->getUsername(); }
std::string SyncManagerConfig::getPassword() { return m_accessConfig->getPassword(); }
bool SyncManagerConfig::getUseProxy() { return m_accessConfig->getUseProxy(); }
std::string SyncManagerConfig::getProxyHost() { return m_accessConfig->getProxyHost(); }
int SyncManagerConfig::getProxyPort() { return m_accessConfig->getProxyPort(); }
std::string SyncManagerConfig::getProxyUsername() { return m_accessConfig->getProxyUsername(); }
std::string SyncManagerConfig::getProxyPassword() { return m_accessConfig->getProxyPassword(); }
std::string SyncManagerConfig::getSyncUrl() { return m_accessConfig->getSyncUrl(); }
void SyncManagerConfig::setSyncUrl(const std::string &url) { m_accessConfig->setSyncUrl(url); }
void SyncManagerConfig::setUploadUrl(const std::string &url) { m_accessConfig->setUploadUrl(url); }
std::string SyncManagerConfig::getUploadUrl() { return m_accessConfig->getUploadUrl(); }
// The atomic load lets a running pass poll the flag while another thread raises it through
// testAndSetStateFlag.
bool SyncManagerConfig::getStateFlag() { return m_stateFlag.load(); }
std::string SyncManagerConfig::getSessionId() { return m_sessionId; }
void SyncManagerConfig::setSessionId(const std::string &sessionId) { m_sessionId = sessionId; }
std::string SyncManagerConfig::getValidationKey() { return m_validationKey; }
void SyncManagerConfig::setValidationKey(const std::string &validationKey) { m_validationKey = validationKey; }
void SyncManagerConfig::setAuthenticationType(const std::string &type) { m_accessConfig->setAuthenticationType(type); }
std::string SyncManagerConfig::getAuthenticationType() { return m_accessConfig->getAuthenticationType(); }
void SyncManagerConfig::setOAuth2AccessToken(const std::string &token) { m_accessConfig->setOAuth2AccessToken(token); }
void SyncManagerConfig::setOAuth2AccessTokenLastRefreshDate(int64_t date) { m_accessConfig->setOAuth2AccessTokenLastRefreshDate(date); }
void SyncManagerConfig::setOAuth2RefreshToken(const std::string &token) { m_accessConfig->setOAuth2RefreshToken(token); }
void SyncManagerConfig::setOAuth2ClientType(const std::string &type) { m_accessConfig->setOAuth2ClientType(type); }
void SyncManagerConfig::setOAuth2ExpiresIn(const std::string &expiresIn) { m_accessConfig->setOAuth2ExpiresIn(expiresIn); }
void SyncManagerConfig::setOAuth2Token(const std::string &token) { m_accessConfig->setOAuth2Token(token); }
std::string SyncManagerConfig::getOAuth2AccessToken() { return m_accessConfig->getOAuth2AccessToken(); }
int64_t SyncManagerConfig::getOAuth2AccessTokenLastRefreshDate() { return m_accessConfig->getOAuth2AccessTokenLastRefreshDate(); }
std::string SyncManagerConfig::getOAuth2RefreshToken() { return m_accessConfig->getOAuth2RefreshToken(); }
std::string SyncManagerConfig::getOAuth2ExpiresIn() { return m_accessConfig->getOAuth2ExpiresIn(); }
std::string SyncManagerConfig::getOAuth2ClientType() { return m_accessConfig->getOAuth2ClientType(); }
std::string SyncManagerConfig::getOAuth2Token() { return m_accessConfig->getOAuth2Token(); }
void SyncManagerConfig::setDeviceName(const std::string &deviceName) { m_deviceName = deviceName; }
std::string SyncManagerConfig::getDeviceName() { return m_deviceName; }

AbstractSyncSourceConfig *SyncManagerConfig::getSyncSourceConfig(unsigned int index, bool)
{
    // Both limits must hold: the count decides which records are visible, and the vector size
    // keeps the access in range. With two records, index 1 gives the second and index 2 gives
    // null.
    if (index >= m_sourceCount || index >= m_sourceConfigs.size())
        return nullptr;
    return m_sourceConfigs[index].get();
}

AbstractSyncSourceConfig *SyncManagerConfig::getSyncSourceConfig(const std::string &name, bool)
{
    // A default-constructed SyncSourceConfig has an empty name; returning here keeps such a record
    // from being found by "".
    if (name.empty())
        return nullptr;
    for (unsigned int i = 0; i < m_sourceCount && i < m_sourceConfigs.size(); ++i) {
        if (m_sourceConfigs[i]->getName() == name)
            return m_sourceConfigs[i].get();
    }
    return nullptr;
}

bool SyncManagerConfig::setSyncSourceConfig(SyncSourceConfig *record)
{
    if (!record) {
        LOG(ERROR) << "Nembrik::SyncManagerConfig::setSyncSourceConfig: null record";
        return false;
    }
    // Ownership is taken before anything else can fail, so record is deleted on every way out. It
    // must therefore come from new and have no other owner.
    std::unique_ptr<SyncSourceConfig> argument(record);
    const std::string name = argument->getName();
    for (unsigned int i = 0; i < m_sourceCount && i < m_sourceConfigs.size(); ++i) {
        if (m_sourceConfigs[i]->getName() == name) {
            // The cast selects the constructor that takes the abstract base; a plain *argument
            // would match the implicit copy constructor instead. The assignment deletes the old
            // record, so pointers handed out for it end here, but the index stays the same.
            m_sourceConfigs[i] = std::make_unique<SyncSourceConfig>(static_cast<const AbstractSyncSourceConfig &>(*argument));
            return true;
        }
    }
    m_sourceConfigs.push_back(std::make_unique<SyncSourceConfig>(static_cast<const AbstractSyncSourceConfig &>(*argument)));
    // Growing the vector moves only the owning pointers, so records handed out earlier keep their
    // addresses.
    m_sourceCount = static_cast<unsigned int>(m_sourceConfigs.size());
    return true;
}

void SyncManagerConfig::setAccessConfig(AccessConfig *record)
{
    if (!record) {
        LOG(ERROR) << "Nembrik::SyncManagerConfig::setAccessConfig: null record";
        return;
    }
    // Deletes the previous record, which also ends references obtained from getAccessConfig.
    m_accessConfig.reset(record);
}

bool SyncManagerConfig::testAndSetStateFlag()
{
    // Reading and setting are one atomic step: if several threads call this while the flag is
    // false, exactly one of them gets false.
    return m_stateFlag.exchange(true);
}

void SyncManagerConfig::clearSyncSources()
{
    // The count must drop with the vector; the next record stored then gets index 0.
    m_sourceConfigs.clear();
    m_sourceCount = 0;
}

} // namespace Nembrik
