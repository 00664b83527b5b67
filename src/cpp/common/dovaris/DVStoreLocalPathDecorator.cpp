/*
 * Converts the path field of entries on their way into and out of a wrapped store, so callers see
 * absolute paths and the table holds root-relative ones. Writes convert first and then forward,
 * reads forward first and then convert what came back, and operations that go by key pass straight
 * through. The two set-based updates convert folder prefixes instead of entries and hand them to
 * DVStorePathUpdate, which works on the wrapped table directly. They therefore need that store to
 * be a DVStore, while the other operations accept any implementation of the interface.
 */
#include "dovaris/DVStoreLocalPathDecorator.h"

#include "dovaris/DVStore.h"
#include "dovaris/DVStorePathUpdate.h"
#include "utils/Logging.h"
#include "utils/PathUtils.h"
#include "utils/SharedRoots.h"

#include <utility>

namespace Nembrik {

namespace {

const char *const LocalItemPath = "local_item_path";

} // namespace

// The body reads m_store because the parameter is empty after the move. Headroom is set only for a
// table store whose root could not be shared: with a root of 20 bytes, each stored path may grow
// by 20 when it is made absolute.
DVStoreLocalPathDecorator::DVStoreLocalPathDecorator(std::unique_ptr<DVStoreInterface> store,
                                                     const std::string &rootFolderPath,
                                                     std::string pathField)
    : m_store(std::move(store)), m_paths(rootFolderPath), m_pathField(std::move(pathField))
{
    // The records of a pass, by the hundred thousand, hold their paths below the root without
    // it: a path read then shrinks. Below a root that cannot be shared it grows by the root.
    if (auto *table = dynamic_cast<DVStore *>(m_store.get());
        table != nullptr && !SharedRoots::share(m_paths.getRootFolderPath()))
        table->setReadHeadroom(m_paths.getRootFolderPath().size());
}

DVStoreLocalPathDecorator::~DVStoreLocalPathDecorator() = default;

// The caller's own entry goes to the store, not a clone, because the store writes the new row id
// into it. The path is turned back whatever the result, so a failed insert does not leave a
// relative path with the caller.
bool DVStoreLocalPathDecorator::addEntry(DVStoreEntry *entry)
{
    makeEntryPathRelative(entry);
    const bool result = m_store->addEntry(entry);
    makeEntryPathAbsolute(entry);
    return result;
}

bool DVStoreLocalPathDecorator::addEntries(const std::vector<DVStoreEntry *> &entries)
{
    makeEntriesPathRelative(entries);
    const bool result = m_store->addEntries(entries);
    // This runs over the whole list without looking at the result, as entries that were not stored
    // were made relative as well.
    for (DVStoreEntry *entry : entries)
        makeEntryPathAbsolute(entry);
    return result;
}

bool DVStoreLocalPathDecorator::addEntries(const std::vector<DVStoreEntry *> &entries,
                                           std::vector<uint64_t> &ids)
{
    makeEntriesPathRelative(entries);
    const bool result = m_store->addEntries(entries, ids);
    for (DVStoreEntry *entry : entries)
        makeEntryPathAbsolute(entry);
    return result;
}

// The entry is const and gets nothing back from an update, so a temporary clone carries the
// relative path. A null entry skips the cloning and leaves the result to the wrapped store.
bool DVStoreLocalPathDecorator::updateEntry(const DVStoreEntry *entry)
{
    if (!entry)
        return m_store->updateEntry(entry);
    std::unique_ptr<DVStoreEntry> copy(entry->clone());
    makeEntryPathRelative(copy.get());
    return m_store->updateEntry(copy.get());
}

bool DVStoreLocalPathDecorator::updateEntries(const std::vector<DVStoreEntry *> &entries)
{
    DVStoreEntryList copies;
    // A null entry stays a null in the copied list, so the wrapped store sees the same positions
    // and count as the caller passed.
    for (const DVStoreEntry *entry : entries)
        copies.push_back(entry ? entry->clone() : nullptr);
    makeEntriesPathRelative(copies.items());
    return m_store->updateEntries(copies.items());
}

// No conversion is needed, as the row is found by the entry's key and not by its path.
bool DVStoreLocalPathDecorator::removeEntry(const DVStoreEntry *entry)
{
    return m_store->removeEntry(entry);
}

bool DVStoreLocalPathDecorator::removeEntries(const std::vector<uint32_t> &keys)
{
    return m_store->removeEntries(keys);
}

bool DVStoreLocalPathDecorator::removeAllEntries()
{
    return m_store->removeAllEntries();
}

// Only the returned entries are converted. The filter is forwarded as it stands, so a condition on
// the path field has to be given in the stored, relative form.
bool DVStoreLocalPathDecorator::getAllEntries(const std::vector<std::string> &columns,
                                              const std::string &orderColumn, bool descending,
                                              const QueryFilter *filter, DVStoreEntryList &out)
{
    // Remembers where the appended entries begin. If out held 3 entries and the read adds 2,
    // positions 3 and 4 are converted and the caller's first three are left alone. The conversion
    // also runs after a failed read, covering whatever was appended before the failure.
    const std::size_t first = out.size();
    const bool result = m_store->getAllEntries(columns, orderColumn, descending, filter, out);
    makeEntriesPathAbsolute(out, first);
    return result;
}

bool DVStoreLocalPathDecorator::getAllEntries(DVStoreEntryList &out, const std::string &orderColumn,
                                              bool descending, const QueryFilter *filter)
{
    const std::size_t first = out.size();
    const bool result = m_store->getAllEntries(out, orderColumn, descending, filter);
    makeEntriesPathAbsolute(out, first);
    return result;
}

std::unique_ptr<DVStoreEntry> DVStoreLocalPathDecorator::getEntry(const std::string &column,
                                                                  const std::string &value)
{
    // The table holds relative paths, so an absolute lookup value would match no row below the
    // root. Values for other columns must not be altered.
    std::unique_ptr<DVStoreEntry> entry =
        m_store->getEntry(column, column == m_pathField ? m_paths.toRelativePath(value) : value);
    makeEntryPathAbsolute(entry.get());
    return entry;
}

std::unique_ptr<DVStoreEntry> DVStoreLocalPathDecorator::getEntry(uint32_t key)
{
    std::unique_ptr<DVStoreEntry> entry = m_store->getEntry(key);
    makeEntryPathAbsolute(entry.get());
    return entry;
}

bool DVStoreLocalPathDecorator::getEntries(const std::vector<uint32_t> &keys, DVStoreEntryList &out)
{
    const std::size_t first = out.size();
    const bool result = m_store->getEntries(keys, out);
    makeEntriesPathAbsolute(out, first);
    return result;
}

// The path is made relative before the read so that both outcomes end alike: if a row matched, the
// entry holds the stored path, and if none did, it still holds its own relative one. The last
// conversion then suits either case.
bool DVStoreLocalPathDecorator::reloadEntry(DVStoreEntry *entry)
{
    makeEntryPathRelative(entry);
    const bool result = m_store->reloadEntry(entry);
    makeEntryPathAbsolute(entry);
    return result;
}

std::unique_ptr<QueryFilter> DVStoreLocalPathDecorator::createQueryFilter() const
{
    return m_store->createQueryFilter();
}

bool DVStoreLocalPathDecorator::isReadOnly() const
{
    return m_store->isReadOnly();
}

bool DVStoreLocalPathDecorator::isInitFailed() const
{
    return m_store->isInitFailed();
}

// Looks at the directly wrapped object only: a decorator wrapped in another decorator is not a
// DVStore, so the outer one answers false.
bool DVStoreLocalPathDecorator::supportsSetUpdates() const
{
    return dynamic_cast<const DVStore *>(m_store.get()) != nullptr;
}

bool DVStoreLocalPathDecorator::updateChildPaths(const std::string &oldFolder,
                                                 const std::string &newFolder,
                                                 const int32_t *status, int64_t &changed,
                                                 std::vector<std::string> *changedPaths)
{
    // Set before any check, so the caller reads 0 after each early return.
    changed = 0;
    const auto *store = dynamic_cast<const DVStore *>(m_store.get());
    const std::string oldPath = PathUtils::removeTrailingSlashes(oldFolder);
    const std::string newPath = PathUtils::removeTrailingSlashes(newFolder);
    if (!store || oldPath.empty() || newPath.empty()) {
        LOG(ERROR) << "Nembrik::DVStoreLocalPathDecorator::updateChildPaths: invalid parameter";
        return false;
    }
    // The children's prefixes in stored form: "<root>A/" is "./A/", the root's own is "./".
    const std::string oldPrefix = m_paths.toRelativePath(oldPath + '/');
    // The "/" is added before the conversion so that only whole folder names match: "./A/" covers
    // "./A/x" but not the sibling "./AB/x", nor the row "./A" itself.
    const std::string newPrefix = m_paths.toRelativePath(newPath + '/');
    const std::size_t first = changedPaths ? changedPaths->size() : 0;
    const bool result = DVStorePathUpdate::replacePathPrefix(*store, m_pathField, oldPrefix,
                                                             newPrefix, status, changed,
                                                             changedPaths);
    // The update appends paths in stored form. Only those from first on are made absolute, since
    // the list may already hold paths from earlier calls.
    if (changedPaths) {
        for (std::size_t i = first; i < changedPaths->size(); ++i)
            (*changedPaths)[i] = m_paths.toAbsolutePath((*changedPaths)[i]);
    }
    return result;
}

bool DVStoreLocalPathDecorator::setStatusAtOrBelow(const std::vector<std::string> &folders,
                                                   int32_t status, int64_t &changed)
{
    changed = 0;
    const auto *store = dynamic_cast<const DVStore *>(m_store.get());
    if (!store) {
        LOG(ERROR) << "Nembrik::DVStoreLocalPathDecorator::setStatusAtOrBelow: invalid parameter";
        return false;
    }
    std::vector<DVStorePathUpdate::Folder> stored;
    stored.reserve(folders.size());
    for (const std::string &folder : folders) {
        const std::string path = PathUtils::removeTrailingSlashes(folder);
        if (path.empty())
            continue;
        // Each folder needs two forms: one without the slash to match its own row, and one with it
        // to match the rows below. If every folder was empty, the list stays empty and the call
        // succeeds with changed at 0.
        stored.push_back({m_paths.toRelativePath(path), m_paths.toRelativePath(path + '/')});
    }
    return DVStorePathUpdate::setStatusAtOrBelow(*store, m_pathField, "status", stored, status,
                                                 changed);
}

// Accepts null, so lists with null entries can be passed on. An entry without the path field is
// left as it is, and the field is not added to it.
void DVStoreLocalPathDecorator::makeEntryPathRelative(DVStoreEntry *entry) const
{
    if (!entry)
        return;
    if (const auto path = entry->findStringProperty(m_pathField))
        entry->setStringProperty(m_pathField, m_paths.toRelativePath(std::string(*path)));
}

void DVStoreLocalPathDecorator::makeEntriesPathRelative(const std::vector<DVStoreEntry *> &entries) const
{
    for (DVStoreEntry *entry : entries)
        makeEntryPathRelative(entry);
}

// The null check also serves the single reads, which pass the result of a lookup that may have
// found no row.
void DVStoreLocalPathDecorator::makeEntryPathAbsolute(DVStoreEntry *entry) const
{
    if (!entry)
        return;
    if (const auto path = entry->findStringProperty(m_pathField))
        entry->setStringProperty(m_pathField, m_paths.toAbsolutePath(std::string(*path)));
}

void DVStoreLocalPathDecorator::makeEntriesPathAbsolute(const DVStoreEntryList &out,
                                                        std::size_t first) const
{
    for (std::size_t i = first; i < out.size(); ++i)
        makeEntryPathAbsolute(out[i]);
}

// This depends on the handler being the first base in the class declaration: it takes the raw
// pointer before the second base moves the store away. With the bases swapped it would get null.
// The pointer leads to the wrapped store itself, so entries read through it keep their relative
// paths. It must not be used in the handler's destructor, as the store is destroyed before that.
DVFolderItemsStoreLocalPathDecorator::DVFolderItemsStoreLocalPathDecorator(
    std::unique_ptr<DVStoreInterface> store, const std::string &rootFolderPath)
    : FolderItemsStoreHandler(store.get()),
      DVStoreLocalPathDecorator(std::move(store), rootFolderPath, LocalItemPath)
{
}

// The same base order is required here: the items handler copies the pointer before ownership
// moves to the decorator.
DVItemsStoreLocalPathDecorator::DVItemsStoreLocalPathDecorator(
    std::unique_ptr<DVStoreInterface> store, const std::string &rootFolderPath)
    : ItemsStoreHandler(store.get()),
      DVStoreLocalPathDecorator(std::move(store), rootFolderPath, LocalItemPath)
{
}

}  // namespace Nembrik
