#pragma once

// The configuration of one program (deskapp and syncproc each hold their own over the same
// registry tree "Software/" + context): login state, switches, user id, software version, the
// per-user settings, sources and folders, the selected folders and media extension lists, the
// key of the stored secrets, the user agent and the device identity.
//
// Threads: every operation takes the configuration's lock, so any thread may call any accessor
// while another one runs read or save. Records returned by getSyncSourceConfig stay owned here
// and are replaced at every read: copy values out, never keep the pointer.
//
// Persistence: setters change memory; save writes what changed since the last read or save, so
// values another process stored in between (session id, validation key, tokens, last sync times)
// are not overwritten by a save that did not change them. Exceptions, written at once: the
// selected folders, the extension lists, readProperty/setProperty and their variants, and the
// root-folder upgrade.
//
// Application node (context):  "isLoggedIn", "firstRun", "debugMode", "obfuscateFileNames",
//   "userId", "nembrik_swv", "loggedInEnd" (encrypted "1"), "lastLoggedInUser",
//   "selectedFolders", "audioExtensions", "pictureExtensions", "videoExtensions",
//   "magicFolderPath" (older versions' root folder).
// User node (context/users/<user folder>): "lastContactSync", "syncDisabled", "gracePeriod",
//   "previousUsedPercentage", "userQuota", "userUsedSpace", "userUnlimitedQuota",
//   "groupUsedSpace", "lastFolderLinksCheckTS", "rootFolderPath".
// Sources (…/<user folder>/sources/<name>): "media", "folder" and the contact source "contact"
//   with "sourceSyncMode", "folderPath", "useSubfolders".

#include "app/common/AppConfig.h"
#include "client/DMTClientConfig.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ClientConfig : public Nembrik::DMTClientConfig
{
public:
    /// The process's configuration, made on the first call: a tree without a device id gets
    /// default values (a new access record of authType, device id and name, first run) and is
    /// saved; then init reads it. Later calls return the same object whatever they pass. Null
    /// when the configuration cannot be stored or read. Deleting the object ends it, and the
    /// next call makes a new one.
    static ClientConfig *getInstance(const std::string &context, const std::string &authType);
    ~ClientConfig() override;

    /// Reads, then stores the built-in software version when it is newer than the stored one.
    /// False when the read failed.
    bool init();
    /// Reloads everything, the current user's node and sources included (creating the default
    /// sources when the user has none, then saving). False before init or when the tree cannot
    /// be read ("ClientConfig::read: error reading client config").
    bool read() override;
    /// Writes what changed; false when any write failed ("ClientConfig::save: error saving
    /// client config"); the failed values are written again at the next save.
    bool save() override;
    /// Default values for a new configuration, then save; false when the save failed.
    bool createDefaultConfig(const std::string &authType);

    // --- Generic properties: full node paths beginning with the context; written at once. ---
    std::string readProperty(const std::string &nodePath, const std::string &key);
    bool setProperty(const std::string &nodePath, const std::string &key, const std::string &value);
    std::string readAppProperty(const std::string &key);
    bool saveAppProperty(const std::string &key, const std::string &value);
    std::string readUserProperty(const std::string &key);
    bool setUserProperty(const std::string &key, const std::string &value);
    std::string readSourceProperty(const std::string &source, const std::string &key);
    bool setSourceProperty(const std::string &source, const std::string &key,
                           const std::string &value);
    std::string readContactSourceProperty(const std::string &key);
    bool setContactSourceProperty(const std::string &key, const std::string &value);

    // --- Login state. ---
    bool isLoggedIn();
    void setLoggedIn(bool loggedIn);
    /// True once the whole login sequence completed (the encrypted marker is set).
    bool isLoggedInEnd();
    void setLoggedInEnd(bool completed);
    /// Logout: not logged in, no marker, session id, validation key, password and user id
    /// emptied, sources released; then save. The user's node stays for the next login.
    void clearLoginData();
    std::string getLastLoggedInUser();
    void setLastLoggedInUser(const std::string &userId);
    std::string getUserId() override;

    // --- Switches (memory until save). ---
    bool isFirstRun();
    void setFirstRun(bool firstRun);
    bool isDebugMode();
    /// Also switches the Debug level of the loggers.
    void setDebugMode(bool debugMode);
    /// On unless stored "0".
    bool isObfuscateFileNames();
    /// Also switches the hashing of paths in log lines.
    void setObfuscateFileNames(bool obfuscate);
    bool isAutostartEnabled();
    /// Writes or removes the autostart entry at once; false when that failed.
    bool setAutostartEnabled(bool enabled);

    // --- Identity. ---
    void setClientVersion(const std::string &version);
    /// "zol windows client <client version> (<software version>)".
    std::string getUserAgent() override;
    std::string getDeviceId() override;
    void setDeviceId(const std::string &deviceId) override;
    /// Key text of the stored secrets: the key setting + ":" + getMachineId. The setting is the
    /// file "credential.key" in the configuration folder (see ClientConfig.cpp); never logged.
    std::string getEncryptionKey() override;
    AuthType getAuthTypeId();

    // --- Lists kept in the application node as compact JSON arrays, written at once. ---
    std::vector<std::string> getSelectedFolders() override;
    void setSelectedFolders(const std::vector<std::string> &folders);
    std::vector<std::string> getAudioExtensions() override;
    std::vector<std::string> getPictureExtensions() override;
    std::vector<std::string> getVideoExtensions() override;
    void setAudioExtensions(const std::vector<std::string> &extensions);
    void setPictureExtensions(const std::vector<std::string> &extensions);
    void setVideoExtensions(const std::vector<std::string> &extensions);

    // --- Constants. ---
    static std::string getPlatformName();                   // "windows"
    /// The characters a file name on this platform cannot hold: "/" (NUL cannot stand in a text).
    static std::string getInvalidFileNameCharsPattern();
    /// 8 to 32 characters without blanks, with a digit, a lower- and an upper-case letter.
    static std::string getPasswordRulePattern();
    std::string getLocalStorageLimit() override;            // "1024"

    // --- The current user. ---
    /// Makes userId current and reads its sources (creating "media" and "folder" when it has
    /// none; saved at the next save) and node. An empty id changes nothing.
    void setUpUser(const std::string &userId);
    /// The user id, or the lower-case hex MD5 of it when it is not a safe single name: empty,
    /// ".", "..", a leading ".", a trailing blank or dot, a control character, or a character of
    /// the invalid-file-name pattern. Names the user's node and cache folder.
    std::string getUserFolderName();
    static std::string userFolderNameFor(const std::string &userId);
    /// "/users/<user folder>" and that + "/sources", relative to the context.
    std::string getUserNodePath();
    std::string getUserSourcesNodePath();
    void readUserConfig();
    /// False when a write failed.
    bool saveUserConfig();
    void readUserSyncSources();
    void createDefaultSyncSources();
    /// Releases the sources node and deletes every source record.
    void clearSyncSources();
    /// Sources are read per user (setUpUser, read); true without reading.
    bool readSourcesConfig() override;

    /// <configuration folder>/cache/<user folder>, created when missing.
    std::string getCacheFolder() override;
    /// getCacheFolder() + "/thumb", created when missing.
    std::string getThumbFolder();

    /// The smaller last sync server time of "media" and "folder"; 0 when neither exists.
    int64_t getLastFsSyncTime() override;
    void setLastFsSyncTime(int64_t time) override;
    /// getLastFsSyncTime, or the last contact sync when contacts sync is "auto" and that is not
    /// later.
    int64_t getLastSyncTime();
    void setLastSyncTime(int64_t time);

    std::string getRootFolderPath() override;
    /// Keeps the path with a trailing "/".
    void setRootFolderPath(const std::string &path);
    /// Takes over "magicFolderPath" of older versions as the user's root folder.
    void performUpgradeForRootFolderPath();

    // --- Contacts (memory until save). ---
    bool isContactsSyncConfigured();   // mode "auto" or "disabled"
    bool isContactsSyncEnabled();      // mode "auto"
    void setContactsSyncEnabled(bool enabled);
    std::string getContactsFolderPath();
    void setContactsFolderPath(const std::string &path);
    bool getContactsUseSubfolders();
    void setContactsUseSubfolders(bool useSubfolders);

    // --- Account figures (memory until save). ---
    void setUserQuota(int64_t quota) override;
    int64_t getUserQuota() override;                        // -1 when unknown
    void setUserUsedSpace(uint64_t usedSpace) override;
    uint64_t getUserUsedSpace() override;
    void setUserUnlimitedQuota(bool unlimited) override;
    bool isUserUnlimitedQuota() override;
    void setGroupUsedSpace(uint64_t usedSpace) override;
    uint64_t getGroupUsedSpace() override;
    bool isSyncDisabled();
    void setSyncDisabled(bool disabled);
    bool isGracePeriod();
    void setGracePeriod(bool gracePeriod);
    double getPreviousUsedPercentage();
    void setPreviousUsedPercentage(double percentage);
    int64_t getLastFolderLinksCheckTime();
    void setLastFolderLinksCheckTime(int64_t time);
    std::string getUserFirstName();
    void setUserFirstName(const std::string &name);
    std::string getUserLastName();
    void setUserLastName(const std::string &name);

    // --- Access record and session (locked forms of the base's accessors). ---
    std::string getUsername() override;
    void setUsername(const std::string &username) override;
    std::string getPassword() override;
    void setPassword(const std::string &password) override;
    bool getUseProxy() override;
    std::string getProxyHost() override;
    int getProxyPort() override;
    std::string getProxyUsername() override;
    std::string getProxyPassword() override;
    void setProxyUsername(const std::string &username);
    void setProxyPassword(const std::string &password);
    std::string getSyncUrl() override;
    void setSyncUrl(const std::string &url) override;
    void setUploadUrl(const std::string &url) override;
    std::string getUploadUrl() override;
    std::string getSessionId() override;
    void setSessionId(const std::string &sessionId) override;
    std::string getValidationKey() override;
    void setValidationKey(const std::string &validationKey) override;
    void setAuthenticationType(const std::string &type) override;
    std::string getAuthenticationType() override;
    void setOAuth2AccessToken(const std::string &token) override;
    void setOAuth2AccessTokenLastRefreshDate(int64_t date) override;
    void setOAuth2RefreshToken(const std::string &token) override;
    void setOAuth2ClientType(const std::string &type) override;
    void setOAuth2ExpiresIn(const std::string &expiresIn) override;
    void setOAuth2Token(const std::string &token) override;
    std::string getOAuth2AccessToken() override;
    int64_t getOAuth2AccessTokenLastRefreshDate() override;
    std::string getOAuth2RefreshToken() override;
    std::string getOAuth2ExpiresIn() override;
    std::string getOAuth2ClientType() override;
    std::string getOAuth2Token() override;
    void setDeviceName(const std::string &deviceName) override;
    std::string getDeviceName() override;
    Nembrik::AbstractSyncSourceConfig *getSyncSourceConfig(unsigned int index,
                                                           bool refresh = false) override;
    Nembrik::AbstractSyncSourceConfig *getSyncSourceConfig(const std::string &name,
                                                           bool refresh = false) override;
    bool setSyncSourceConfig(Nembrik::SyncSourceConfig *record) override;
    void setAccessConfig(Nembrik::AccessConfig *record) override;

private:
    ClientConfig(Nembrik::DMTree *tree, const std::string &context);

    void readAppConfig();
    std::vector<StoredValue> appValues();
    std::vector<StoredValue> userValues();
    std::vector<StoredValue> contactValues();
    std::string appNodePath();
    std::string sourceNodePath(const std::string &source);
    std::vector<std::string> readListProperty(const char *key);
    void saveListProperty(const char *key, const std::vector<std::string> &list);
    /// Creates folder; logs method + error when it cannot.
    static void createFolderOrLog(const std::string &folder, const char *error);

    static std::atomic<ClientConfig *> s_instance;

    mutable std::recursive_mutex m_mutex;
    std::string m_context;
    std::string m_softwareVersion;
    bool m_initialized = false;
    bool m_saveNeeded = false;
    std::string m_rootFolderPath;
    bool m_loggedIn = false;
    std::string m_loggedInEnd;              // "1" or ""
    std::string m_userId;
    int64_t m_lastContactSync = 0;
    bool m_syncDisabled = false;
    bool m_firstRun = false;
    double m_previousUsedPercentage = 0;
    bool m_gracePeriod = false;
    bool m_debugMode = false;
    std::string m_contactsSyncMode = "disabled";
    bool m_contactsUseSubfolders = false;
    std::string m_contactsFolderPath;
    std::string m_userFirstName;
    std::string m_userLastName;
    std::string m_deviceId;
    std::string m_clientVersion;
    std::string m_lastLoggedInUser;
    int64_t m_userQuota = -1;
    uint64_t m_userUsedSpace = 0;
    bool m_userUnlimitedQuota = false;
    uint64_t m_groupUsedSpace = 0;
    int64_t m_lastFolderLinksCheckTime = 0;
    bool m_obfuscateFileNames = true;
};
