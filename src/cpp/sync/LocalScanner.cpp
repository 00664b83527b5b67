#include "sync/LocalScanner.h"

#include "utils/PathUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Sync {

std::unique_ptr<LocalSyncItem> createLocalSyncItem(const std::string &path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists() && !info.isSymLink())
        return nullptr;
    auto item = std::make_unique<LocalSyncItem>(info.isDir() ? ItemType::Dir : ItemType::File);
    if (!info.isDir())
        item->setSize(info.size());
    item->setPath(Nembrik::PathUtils::removeTrailingSlashes(info.absoluteFilePath().toStdString()));
    item->setName(info.fileName().toStdString());
    item->setModificationTime(static_cast<int64_t>(info.lastModified().toTime_t()));
    item->setCreationTime(static_cast<int64_t>(info.birthTime().toTime_t()));
    item->setHidden(info.isHidden());
    return item;
}

void LocalScanner::setFilters(std::vector<std::unique_ptr<Filter>> filters)
{
    m_filters = std::move(filters);
}

void LocalScanner::setSkipFilters(std::vector<std::unique_ptr<LocalItemFilter>> filters)
{
    m_skipFilters = std::move(filters);
}

bool LocalScanner::rejects(const LocalSyncItem &item) const
{
    for (const auto &filter : m_skipFilters) {
        if (filter->filterItem(item))
            return true;
    }
    for (const auto &filter : m_filters) {
        if (filter->filterItem(item))
            return true;
    }
    return false;
}

bool LocalScanner::isFiltered(const std::string &path)
{
    const std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(path);
    if (!item)
        throw FileNotFoundException();
    return rejects(*item);
}

void LocalScanner::walk(const std::string &path, SyncItemList<LocalSyncItem> &out) const
{
    const QDir dir(QString::fromStdString(path));
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        std::unique_ptr<LocalSyncItem> item = createLocalSyncItem(entry.absoluteFilePath().toStdString());
        if (!item || rejects(*item))
            continue;
        const bool folder = item->getType() == ItemType::Dir;
        const std::string itemPath = item->getPath();
        out.add(itemPath, std::move(item));
        if (folder)
            walk(itemPath, out);
    }
}

SyncItemList<LocalSyncItem> LocalScanner::scanFolder(const std::string &path)
{
    SyncItemList<LocalSyncItem> out;
    std::unique_ptr<LocalSyncItem> root = createLocalSyncItem(path);
    if (!root || rejects(*root))
        return out;
    const bool folder = root->getType() == ItemType::Dir;
    const std::string rootPath = root->getPath();
    out.add(rootPath, std::move(root));
    if (folder)
        walk(rootPath, out);
    return out;
}

SyncItemList<LocalSyncItem> LocalScanner::scanPaths(const std::vector<std::string> &paths) const
{
    SyncItemList<LocalSyncItem> out;
    for (const std::string &path : paths)
        out.merge(const_cast<LocalScanner *>(this)->scanFolder(path));
    return out;
}

std::vector<std::string> LocalScanner::scanSubfolders(const std::string &path) const
{
    std::vector<std::string> folders;
    const SyncItemList<LocalSyncItem> items = const_cast<LocalScanner *>(this)->scanFolder(path);
    for (LocalSyncItem *item : items.getAllItems()) {
        if (item->getType() == ItemType::Dir)
            folders.push_back(item->getPath());
    }
    return folders;
}

} // namespace Sync
