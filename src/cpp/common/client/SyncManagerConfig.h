#pragma once

#include "client/AccessConfig.h"
#include "client/SyncSourceConfig.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

/// Data-less base of the configuration.
class AbstractSyncConfig
{
public:
    virtual ~AbstractSyncConfig() = default;
};

/// The client configuration as the library sees it: the access record, the source records, the
/// sync-abort flag, the session and the device name. The pure operations are completed by the
/// configuration tree (save, read) and by ClientConfig.
///
/// Lifetime: the records returned by getSyncSourceConfig stay owned here and are deleted when
/// replaced, when the source records are cleared (every ClientConfig::read) or with the
/// configuration; keep values, never the pointer, across calls.
class SyncManagerConfig : public AbstractSyncConfig
{
public:
    SyncManagerConfig();
    ~SyncManagerConfig() override;

    SyncManagerConfig(const SyncManagerConfig &) = delete;
    SyncManagerConfig &operator=(const SyncManagerConfig &) = delete;

    virtual std::string getUserId() = 0;
    virtual std::string getUsername();
    virtual void setUsername(const std::string &username) = 0;
    virtual std::string getPassword();
    virtual void setPassword(const std::string &password) = 0;
    virtual bool getUseProxy();
    virtual std::string getProxyHost();
    virtual int getProxyPort();
    virtual std::string getProxyUsername();
    virtual std::string getProxyPassword();
    virtual std::string getSyncUrl();
    /// With the "https://" completion of AccessConfig::setSyncUrl.
    virtual void setSyncUrl(const std::string &url);
    virtual void setUploadUrl(const std::string &url);
    virtual std::string getUploadUrl();
    virtual std::string getUserAgent() = 0;
    virtual std::string getDeviceId() = 0;
    virtual void setDeviceId(const std::string &deviceId) = 0;
    /// True once an abort of the running sync pass was requested.
    virtual bool getStateFlag();
    virtual void setUserQuota(int64_t quota) = 0;
    virtual void setUserUsedSpace(uint64_t usedSpace) = 0;
    virtual void setUserUnlimitedQuota(bool unlimited) = 0;
    virtual int64_t getUserQuota() = 0;
    virtual uint64_t getUserUsedSpace() = 0;
    virtual bool isUserUnlimitedQuota() = 0;
    virtual std::string getLocalStorageLimit() = 0;
    virtual std::string getSessionId();
    virtual void setSessionId(const std::string &sessionId);
    virtual std::string getValidationKey();
    virtual void setValidationKey(const std::string &validationKey);
    virtual void setAuthenticationType(const std::string &type);
    virtual std::string getAuthenticationType();
    virtual void setOAuth2AccessToken(const std::string &token);
    virtual void setOAuth2AccessTokenLastRefreshDate(int64_t date);
    virtual void setOAuth2RefreshToken(const std::string &token);
    virtual void setOAuth2ClientType(const std::string &type);
    virtual void setOAuth2ExpiresIn(const std::string &expiresIn);
    virtual void setOAuth2Token(const std::string &token);
    virtual std::string getOAuth2AccessToken();
    virtual int64_t getOAuth2AccessTokenLastRefreshDate();
    virtual std::string getOAuth2RefreshToken();
    virtual std::string getOAuth2ExpiresIn();
    virtual std::string getOAuth2ClientType();
    virtual std::string getOAuth2Token();
    virtual void setDeviceName(const std::string &deviceName);
    virtual std::string getDeviceName();
    virtual std::string getRootFolderPath() = 0;
    /// The user's cache folder (spool folders, download version records).
    virtual std::string getCacheFolder() = 0;
    /// The folders chosen for the first pass (selective sync).
    virtual std::vector<std::string> getSelectedFolders() = 0;
    /// The server time of the last pass's remote scan (Unix seconds); 0 before the first pass.
    virtual int64_t getLastFsSyncTime() = 0;
    virtual void setLastFsSyncTime(int64_t time) = 0;
    virtual void setGroupUsedSpace(uint64_t usedSpace) = 0;
    virtual uint64_t getGroupUsedSpace() = 0;
    virtual bool save() = 0;
    virtual bool read() = 0;
    virtual std::vector<std::string> getAudioExtensions() = 0;
    virtual std::vector<std::string> getPictureExtensions() = 0;
    virtual std::vector<std::string> getVideoExtensions() = 0;
    /// The record at index (below the source count), else null; refresh is ignored here.
    virtual AbstractSyncSourceConfig *getSyncSourceConfig(unsigned int index, bool refresh = false);
    /// The first record named exactly name, else null (also for ""); refresh is ignored here.
    virtual AbstractSyncSourceConfig *getSyncSourceConfig(const std::string &name,
                                                          bool refresh = false);
    /// Takes ownership of record: a copy replaces the record of the same name (case-sensitive) in
    /// place or is appended; record itself is deleted. False only for null.
    virtual bool setSyncSourceConfig(SyncSourceConfig *record);
    /// Takes ownership of record and deletes the one it replaces; null is ignored.
    virtual void setAccessConfig(AccessConfig *record);
    /// Sets the state flag and returns its previous value.
    virtual bool testAndSetStateFlag();

    AccessConfig &getAccessConfig() { return *m_accessConfig; }
    unsigned int getSyncSourceCount() const { return m_sourceCount; }

protected:
    /// Deletes every source record.
    void clearSyncSources();

    std::unique_ptr<AccessConfig> m_accessConfig;
    std::vector<std::unique_ptr<AbstractSyncSourceConfig>> m_sourceConfigs;
    unsigned int m_sourceCount = 0;
    std::atomic<bool> m_stateFlag{false};
    std::string m_sessionId;
    std::string m_validationKey;
    std::string m_deviceName;
};

} // namespace Nembrik
