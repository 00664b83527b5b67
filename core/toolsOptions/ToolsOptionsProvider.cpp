/*
 * Joins two sources to decide the sharing actions for a local path: the item's record, looked up
 * in the store on each request, and the shared-folder permissions that updateToolsOptions puts
 * into the helper. A request first asks the disk whether the path is a folder or a file, and each
 * branch starts with all flags false and leaves them so when the store is null, the item is
 * unknown or its status refuses. A changed status therefore shows at the next request, a changed
 * permission only after the next updateToolsOptions.
 */
#include "core/toolsOptions/ToolsOptionsProvider.h"

#include "core/ClientConfig.h"
#include "dovaris/DVFolderItemInfo.h"
#include "dovaris/DVSyncItemInfo.h"
#include "dovaris/EItemInfoStatus.h"
#include "dovaris/FileSystemStoreInterface.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"
#include "utils/StringUtils.h"

#include <QFileInfo>
#include <QString>

using Nembrik::EItemInfoStatus;
using Nembrik::LogUtils;

namespace {

// Items kept local, excluded or with an invalid name have no sharing actions.
bool refusesPermissions(int32_t status)
{
    return status == static_cast<int32_t>(EItemInfoStatus::LocalOnly)
           || status == static_cast<int32_t>(EItemInfoStatus::Excluded)
           || status == static_cast<int32_t>(EItemInfoStatus::InvalidChars);
}

} // namespace

ToolsOptionsProvider::ToolsOptionsProvider(Nembrik::FileSystemStoreInterface *store,
                                           ClientConfig &config)
    : m_store(store), m_config(config)
{
}

void ToolsOptionsProvider::updateToolsOptions()
{
    // With a null store the helper keeps what it held before.
    if (m_store)
        m_sharedFolderHelper = m_store->getSharedFoldersPermissions();
}

ToolsOptions ToolsOptionsProvider::getToolsOptions(const std::string &path)
{
    const QFileInfo info(QString::fromStdString(path));
    // QFileInfo follows symbolic links, so a link whose target is gone counts as missing too.
    if (!info.exists())
        return ToolsOptions();
    if (info.isDir())
        return getToolsOptionsForFolder(path);
    return getToolsOptionsForFile(path);
}

ToolsOptions ToolsOptionsProvider::getToolsOptionsForFile(const std::string &path)
{
    ToolsOptions options;
    auto entry = m_store ? m_store->getItemByPath(path) : nullptr;
    if (!entry) {
        LOG(DEBUG) << "ToolsOptionsProvider::getToolsOptionsForFile"
                   << ": No such file in cache: " << LogUtils::obfuscatePath(path);
        return options;
    }
    const int32_t status = entry->getStatus();
    // A file also needs a remote etag before a link is offered; the folder branch has no such
    // condition.
    if (refusesPermissions(status) || entry->getRemoteItemEtag().empty()) {
        LOG(DEBUG) << "ToolsOptionsProvider::getToolsOptionsForFile"
                   << ": No permissions for file: " << LogUtils::obfuscatePath(path)
                   << " because of status: " << status;
        return options;
    }
    options.linkAllowed = !isAudioFile(path) && m_sharedFolderHelper.isLinkAllowed(path);
    return options;
}

ToolsOptions ToolsOptionsProvider::getToolsOptionsForFolder(const std::string &path)
{
    ToolsOptions options;
    auto entry = m_store ? m_store->getFolderByPath(path) : nullptr;
    if (!entry) {
        LOG(DEBUG) << "ToolsOptionsProvider::getToolsOptionsForFolder"
                   << ": No such folder in cache: " << LogUtils::obfuscatePath(path);
        return options;
    }
    const int32_t status = entry->getStatus();
    if (refusesPermissions(status)) {
        LOG(DEBUG) << "ToolsOptionsProvider::getToolsOptionsForFolder"
                   << ": No permissions for folder: " << LogUtils::obfuscatePath(path)
                   << " because of status: " << status;
        return options;
    }
    options.linkAllowed = m_sharedFolderHelper.isLinkAllowed(path);
    // A share type of 0 stands for an unshared folder; any other value counts as shared.
    options.shared = m_sharedFolderHelper.getPermissionsForPath(path).shareType != 0;
    options.shareAllowed = m_sharedFolderHelper.isShareAllowed(path);
    // Only -1 means that there is no link, so an id of 0 still sets hasLink.
    options.hasLink = entry->getLinkId() != -1;
    return options;
}

bool ToolsOptionsProvider::isAudioFile(const std::string &path)
{
    for (const std::string &extension : m_config.getAudioExtensions()) {
        // An empty extension is skipped because every path ends with the empty string, which would
        // turn all files into audio files and take away their links.
        if (!extension.empty() && Nembrik::StringUtils::endsWith(path, extension))
            return true;
    }
    return false;
}
