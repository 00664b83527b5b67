/*
 * Builds two groups of objects from one borrowed ClientConfig. Those that work on the item cache
 * first fetch the shared SourcePluginManager, give a null result when it or a store they check for
 * is absent, and are otherwise wrapped in WithStores, which ties the manager's lifetime to theirs.
 * The others, such as the request managers, the authentication handler and the scanners, touch no
 * stores and are made without a login check here. Apart from that manager nothing is cached, so a
 * repeated call makes a new object.
 */
#include "core/CoreFactory.h"

#include "core/ClientConfig.h"
#include "core/CoreUtils.h"
#include "core/SourcePluginManager.h"
#include "core/auth/OAuth2AuthenticationHandler.h"
#include "core/auth/SapiAuthenticationHandler.h"
#include "core/remoteChanges/SapiRemoteChangesProvider.h"
#include "core/selectiveSync/FoldersStoreDataHandler.h"
#include "sync/pass/FileSystemSync.h"
#include "core/syncTagStatus/CachedSyncTagStatusProvider.h"
#include "core/toolsOptions/ToolsOptionsProvider.h"
#include "dovaris/DVMediaRequestManager.h"
#include "sapi/profile/ProfileRequestManager.h"
#include "sync/store/IncomingItemsStore.h"
#include "sync/scan/LocalScanner.h"
#include "sync/utils/MediaRequestManagerFactory.h"
#include "sync/scan/RemoteScanner.h"
#include "sync/items/SyncConstants.h"
#include "sync/filters/ExcludedFilter.h"
#include "sync/filters/FileSizeFilter.h"
#include "sync/filters/FileTypeFilter.h"
#include "sync/filters/HiddenItemsFilter.h"
#include "sync/filters/InvalidCharsFilter.h"
#include "sync/validation/ValidationStatusHandler.h"
#include "utils/Logging.h"


namespace KEP {

using Nembrik::SourcePluginManager;
using Nembrik::SyncConstants;

namespace {

// Lower bound handed to FileSizeFilter; with 1, a file of size 0 falls below it.
const int64_t kMinFileSize = 1;
// Linux file systems take files of any size the service accepts.
const int64_t kMaxFileSize = 4294967296LL;

// Has to be a base and not a member of WithStores: members of a derived class are destroyed before
// its bases, so a member would let go of the stores while T still held pointers into them.
struct StoreReference
{
    std::shared_ptr<SourcePluginManager> stores;
};

// A product that keeps the stores it was made over. The reference is the first base, so it is
// released only after the product itself is gone.
template <class T>
class WithStores : private StoreReference, public T
{
public:
    // The manager comes in by value and is moved into the base, so the caller's own copy stays
    // usable while the other arguments are computed. The product is handed out as a pointer to T
    // or to a base of T, and that type needs a virtual destructor for the reference to be released
    // on deletion.
    template <class... Args>
    explicit WithStores(std::shared_ptr<SourcePluginManager> stores, Args &&...args)
        : StoreReference{std::move(stores)}, T(std::forward<Args>(args)...)
    {
    }
};


} // namespace

// Keeps only a reference, so config has to live at least as long as the factory.
CoreFactory::CoreFactory(ClientConfig &config) : m_config(config) {}

// Gives up the factory's own reference only; the stores stay open while a product made over them
// is alive.
CoreFactory::~CoreFactory() = default;

std::shared_ptr<SourcePluginManager> CoreFactory::getSourcePluginManager()
{
    // Checked on every call, not just the first: after a logout a manager made earlier is no
    // longer handed out, though the factory still holds it until releaseSourcePluginManager().
    if (!m_config.isLoggedIn() || m_config.getRootFolderPath().empty()) {
        LOG(ERROR) << "try to get SourcePluginManger when user not logged in or root folder is unavailable";
        return nullptr;
    }
    // Once made, the same instance is returned until it is released; a later change of the
    // configuration does not replace it here.
    if (!m_sourcePluginManager)
        m_sourcePluginManager = std::make_shared<SourcePluginManager>(m_config);
    return m_sourcePluginManager;
}

std::shared_ptr<SourcePluginManager> CoreFactory::getStoresFor(const char *getter)
{
    auto stores = getSourcePluginManager();
    // Testing the file system store here lets the getters below dereference it without a check of
    // their own. While logged out two errors are logged, one by getSourcePluginManager() and one
    // here with the getter's name.
    if (!stores || !stores->getFileSystemStore()) {
        LOG(ERROR) << getter << "plugins are not initialized";
        return nullptr;
    }
    return stores;
}

std::unique_ptr<CoreUtils> CoreFactory::getCoreUtils()
{
    const auto stores = getSourcePluginManager();
    if (!stores) {
        LOG(ERROR) << "Cannot create coreUtils: plugins are not initialized";
        return nullptr;
    }
    // The store pointer is passed on unchecked, unlike in the getters that use getStoresFor():
    // CoreUtils accepts null and tests for it in each cache operation.
    return std::make_unique<WithStores<CoreUtils>>(stores, stores->getFileSystemStore());
}

std::unique_ptr<Nembrik::FileSystemSyncManagerInterface> CoreFactory::getFileSystemSync()
{
    const char *const name = "KEP::CoreFactory::getFileSystemSync";
    const auto stores = getSourcePluginManager();
    if (!stores) {
        LOG(ERROR) << name << "plugins are not initialized";
        return nullptr;
    }
    // Both are plain pointers with no ownership; the WithStores wrapper in the return statement is
    // what keeps them valid for the sync object.
    Nembrik::FileSystemStore *itemStore = stores->getFileSystemStore();
    Nembrik::FileSystemStore *remoteStore = stores->getRemoteChangesCacheStore();
    if (!itemStore || !remoteStore) {
        LOG(ERROR) << name << ": Cannot access items store";
        return nullptr;
    }
    // A store object can exist although its database failed to open, so a non-null pointer alone
    // is not enough to start a sync.
    if (itemStore->isInitFailed() || remoteStore->isInitFailed()) {
        LOG(ERROR) << name << ": DB error in items store";
        return nullptr;
    }
    const std::vector<std::string> pictures = m_config.getPictureExtensions();
    const std::vector<std::string> videos = m_config.getVideoExtensions();
    const std::vector<std::string> audios = m_config.getAudioExtensions();
    // One empty list is enough to refuse: with pictures and videos filled but audios empty, no
    // sync object is made. CoreUtils::pollServer() is the place that replaces these lists from the
    // server's answer.
    if (pictures.empty() || videos.empty() || audios.empty()) {
        LOG(ERROR) << name << ": Error in supported extensions configuration: " << pictures
                   << " " << videos << " " << audios;
        return nullptr;
    }
    // front() needs getFolderSyncSourceInfos() to hold at least one entry; only the first is used.
    const Sync::MediaRequestManagerFactory requestManagerFactory(
        SyncConstants::getMediaSyncSourceInfos(pictures, videos, audios),
        SyncConstants::getFolderSyncSourceInfos().front(), &m_config);
    Sync::FileSystemSyncParts parts;
    parts.localScanner = getLocalScanner();
    // The makers capture nothing and call static functions, so the sync object can run them after
    // this factory is gone. They let it build fresh filters itself, the last one for a root path
    // that is known only when it is called.
    parts.makeFileSizeFilter = [] { return std::unique_ptr<Sync::Filter>(getFileSizeFilter()); };
    parts.makeFileTypeFilter = [] { return std::unique_ptr<Sync::Filter>(getFileTypeFilter()); };
    parts.makeInvalidCharsFilter = [](const std::string &rootPath) { return getInvalidCharsFilter(rootPath); };
    return std::make_unique<WithStores<Sync::FileSystemSync>>(
        stores, m_config, itemStore, std::make_unique<Sync::IncomingItemsStore>(remoteStore),
        requestManagerFactory, std::move(parts));
}

std::unique_ptr<SelectiveSyncDataHandler> CoreFactory::getSelectiveSyncDataHandler()
{
    const auto stores = getStoresFor("KEP::CoreFactory::getSelectiveSyncDataHandler");
    if (!stores)
        return nullptr;
    // The folder store is reached through the file system store, so the same manager reference
    // covers both.
    return std::make_unique<WithStores<FoldersStoreDataHandler>>(
        stores, stores->getFileSystemStore()->getFolderStore());
}

std::unique_ptr<SyncTagStatusProviderInterface> CoreFactory::getSyncTagStatusProvider(const std::string &rootPath)
{
    const auto stores = getStoresFor("KEP::CoreFactory::getSyncTagStatusProvider");
    if (!stores)
        return nullptr;
    // The provider gets a scanner of its own, with the same filters that getFileSystemSync() gives
    // to its scanner.
    return std::make_unique<WithStores<CachedSyncTagStatusProvider>>(
        stores, stores->getFileSystemStore(), std::unique_ptr<Sync::LocalScannerInterface>(getLocalScanner()),
        rootPath);
}

std::unique_ptr<ToolsOptionsProvider> CoreFactory::getToolsOptionsProvider()
{
    const auto stores = getStoresFor("KEP::CoreFactory::getToolsOptionsProvider");
    if (!stores)
        return nullptr;
    return std::make_unique<WithStores<ToolsOptionsProvider>>(stores, stores->getFileSystemStore(), m_config);
}

std::unique_ptr<Nembrik::ValidationStatusHandler> CoreFactory::getValidationStatusHandler()
{
    const auto stores = getStoresFor("KEP::CoreFactory::getValidationStatusHandler");
    if (!stores)
        return nullptr;
    return std::make_unique<WithStores<Nembrik::ValidationStatusHandler>>(
        stores, stores->getFileSystemStore(), getMediaRequestManager());
}

std::unique_ptr<AuthenticationRequestHandler> CoreFactory::getAuthenticationHandler()
{
    // Any type other than OAuth2 falls through to the Sapi handler, including one added to
    // AuthType later.
    if (m_config.getAuthTypeId() == AuthType::OAuth2)
        return std::make_unique<OAuth2AuthenticationHandler>(&m_config, getMediaRequestManager());
    return std::make_unique<SapiAuthenticationHandler>(&m_config, getMediaRequestManager());
}

std::unique_ptr<Nembrik::DVMediaRequestManager> CoreFactory::getMediaRequestManager()
{
    // Needs neither a login nor a root folder, which lets CoreUtils call it on a temporary factory
    // just to send one request.
    return std::make_unique<Nembrik::DVMediaRequestManager>(m_config);
}

std::unique_ptr<Sapi::ProfileRequestManagerInterface> CoreFactory::getProfileRequestManager()
{
    return std::make_unique<Sapi::ProfileRequestManager>(getMediaRequestManager());
}

std::unique_ptr<RemoteChangesProviderInterface> CoreFactory::getRemoteChangesProvider()
{
    return std::make_unique<SapiRemoteChangesProvider>(m_config, getMediaRequestManager(),
                                                       SyncConstants::getAllSourceNames(),
                                                       SyncConstants::getContactSourceName());
}

std::unique_ptr<Sync::RemoteScanner> CoreFactory::getRemoteScanner()
{
    return std::make_unique<Sync::RemoteScanner>(m_config);
}

std::unique_ptr<Sync::LocalScanner> CoreFactory::getLocalScanner()
{
    auto scanner = std::make_unique<Sync::LocalScanner>();
    std::vector<std::unique_ptr<Sync::LocalItemFilter>> skipFilters;
    // Hidden items go into the separate skip list, not among the filters set below.
    skipFilters.push_back(std::make_unique<Sync::HiddenItemsFilter>());
    scanner->setSkipFilters(std::move(skipFilters));
    std::vector<std::unique_ptr<Sync::Filter>> filters;
    // One ExcludedFilter per item type, because folders and files have different pattern lists.
    // The invalid-characters filter is not among these: it needs a root path, which this function
    // does not receive.
    filters.push_back(std::make_unique<Sync::ExcludedFilter>(Sync::ItemType::Dir,
                                                             SyncConstants::getExcludedFolderPatterns()));
    filters.push_back(std::make_unique<Sync::ExcludedFilter>(Sync::ItemType::File,
                                                             SyncConstants::getExcludedFilePatterns()));
    filters.push_back(getFileSizeFilter());
    filters.push_back(getFileTypeFilter());
    scanner->setFilters(std::move(filters));
    return scanner;
}

std::unique_ptr<Sync::FileSizeFilter> CoreFactory::getFileSizeFilter()
{
    return std::make_unique<Sync::FileSizeFilter>(kMinFileSize, getMaxFileSize());
}

std::unique_ptr<Sync::FileTypeFilter> CoreFactory::getFileTypeFilter()
{
    return std::make_unique<Sync::FileTypeFilter>(SyncConstants::getExcludedFileExtensions());
}

std::unique_ptr<Sync::InvalidCharsFilter> CoreFactory::getInvalidCharsFilter(const std::string &rootPath)
{
    // The pattern comes from a static function of ClientConfig, so no configuration object is
    // needed.
    return std::make_unique<Sync::InvalidCharsFilter>(ClientConfig::getInvalidFileNameCharsPattern(), rootPath);
}

int64_t CoreFactory::getMaxFileSize()
{
    // 4294967296 is 4 * 1024 * 1024 * 1024, one more than an unsigned 32-bit integer can hold, so
    // callers have to keep the result in 64 bits.
    return kMaxFileSize;
}

} // namespace KEP
