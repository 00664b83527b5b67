#include "core/SourcePluginManager.h"

#include "core/ClientConfig.h"
#include "dovaris/DVFolderItemsStore.h"
#include "dovaris/DVItemsStore.h"
#include "dovaris/DVStoreLocalPathDecorator.h"
#include "platform/filesystem/FileSystemOS.h"
#include "utils/FileSystem.h"
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <QFile>

#include <sqlite3.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <future>
#include <map>
#include <utility>
#include <vector>

namespace Nembrik {

namespace {

const char *const FolderItems = "folder_items";
const char *const MediaItems = "media_items";
const char *const IncomingFolderItems = "incoming_folder_items";
const char *const IncomingMediaItems = "incoming_media_items";

// The files SQLite keeps beside a database; they belong to that file and move with it.
const char *const Companions[] = {"-wal", "-shm", "-journal"};

bool removeDatabase(const std::string &path)
{
    bool ok = FileSystem::removeFile(path) == 0 || !FileSystem::pathExists(path);
    for (const char *suffix : Companions) {
        const std::string companion = path + suffix;
        if (FileSystem::pathExists(companion) && FileSystem::removeFile(companion) != 0)
            ok = false;
    }
    return ok;
}

// Moves a database file with its companions; a companion the source lacks is removed at the
// target, so the moved file never pairs with someone else's journal.
bool moveDatabase(const std::string &from, const std::string &to)
{
    if (!FileSystem::renameFile(from, to))
        return false;
    bool ok = true;
    for (const char *suffix : Companions) {
        const std::string source = from + suffix;
        const std::string target = to + suffix;
        if (FileSystem::pathExists(source)) {
            if (!FileSystem::renameFile(source, target))
                ok = false;
        } else if (FileSystem::pathExists(target) && FileSystem::removeFile(target) != 0) {
            ok = false;
        }
    }
    return ok;
}

// The cache folder's record of the files that passed the damage check: one line per table, its
// name and the file's state when it passed ("<table> <device> <inode> <size> <mtime> <ctime>").
const char *const CheckRecord = "caches.checked";

// A file's identity, size and times as the kernel keeps them; "" when it cannot be read. Every
// write to a file and every change of its times sets its change time anew, which nobody can set
// back, so an equal state means the bytes were not touched since.
std::string fileState(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    char text[160];
    std::snprintf(text, sizeof text, "%" PRIuMAX " %" PRIuMAX " %" PRIdMAX " %" PRIdMAX ".%09ld %" PRIdMAX ".%09ld",
                  static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino),
                  static_cast<intmax_t>(st.st_size), static_cast<intmax_t>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec, static_cast<intmax_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return text;
}

// Rows a closed database holds beyond its own file: a log that was not folded into it.
bool hasPendingLog(const std::string &path)
{
    for (const char *suffix : {"-wal", "-journal"}) {
        struct stat st;
        if (::stat((path + suffix).c_str(), &st) == 0 && st.st_size > 0)
            return true;
    }
    return false;
}

std::map<std::string, std::string> readCheckRecord(const std::string &path)
{
    std::map<std::string, std::string> record;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return record;
    while (!file.atEnd()) {
        const std::string line = file.readLine(4096).trimmed().toStdString();
        const std::string::size_type space = line.find(' ');
        if (space != std::string::npos)
            record[line.substr(0, space)] = line.substr(space + 1);
    }
    return record;
}

void writeCheckRecord(const std::string &path, const std::map<std::string, std::string> &record)
{
    std::string text;
    for (const auto &entry : record)
        text += entry.first + " " + entry.second + "\n";
    std::string reason;
    if (FileSystemOS::replaceFileContent(path, text, reason))
        return;
    // Without the record the next start checks every file again.
    LOG(WARNING) << "Nembrik::SourcePluginManager: cannot write " << LogUtils::obfuscatePath(path)
                 << ": " << reason;
}

// How long the check waits for a writer of another process before it leaves the file alone.
constexpr int kCheckBusyTimeoutMs = 5000;

// True when SQLite finds the file damaged: not a database, or pages that do not read. A file
// that is missing, empty, locked or cannot be opened is not damaged.
bool isDamaged(const std::string &path)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string verdict = "ok";
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kCheckBusyTimeoutMs);
        sqlite3_stmt *stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const unsigned char *text = sqlite3_column_text(stmt, 0);
                verdict = text ? reinterpret_cast<const char *>(text) : "";
            }
        }
        sqlite3_finalize(stmt);
    }
    const int primary = rc & 0xff;
    const bool damaged = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || verdict != "ok";
    if (damaged)
        LOG(ERROR) << "Nembrik::SourcePluginManager: " << LogUtils::obfuscatePath(path) << ": "
                   << (verdict != "ok" ? verdict : std::string(sqlite3_errstr(rc)));
    sqlite3_close(db);
    return damaged;
}

} // namespace

SourcePluginManager::SourcePluginManager(ClientConfig &config)
    : m_config(config), m_cacheFolder(config.getCacheFolder())
{
    LOG(DEBUG) << "Nembrik::SourcePluginManager::SourcePluginManager" << ": initializing plugins";
    const bool movedAside = checkForDamage();
    m_fileSystemStore = createFileSystemStore(FolderItems, MediaItems);
    m_remoteChangesStore = createRemoteChangesCacheStore();
    if (movedAside) {
        // The tables describe one state together: with one of them new, the others are
        // emptied as well, and the next pass matches both sides again as a first sync.
        LOG(WARNING) << "Nembrik::SourcePluginManager::SourcePluginManager: emptying the caches";
        m_fileSystemStore->clear();
        if (m_remoteChangesStore)
            m_remoteChangesStore->clear();
    }
}

bool SourcePluginManager::checkForDamage()
{
    // A file is checked unless it is as it was when it last passed. Each check reads its whole
    // file: they run at once, each on a connection of its own. A file that passes is recorded
    // only when its state held from before the check to after it, with no log beside it.
    struct Verdict
    {
        bool damaged = false;
        std::string passedState; // "" when not to be recorded
    };
    struct Check
    {
        const char *table;
        std::string path;
        std::future<Verdict> verdict;
    };
    const std::string recordPath = m_cacheFolder + "/" + CheckRecord;
    const std::map<std::string, std::string> passed = readCheckRecord(recordPath);
    std::map<std::string, std::string> record;
    std::vector<Check> checks;
    for (const char *table : {FolderItems, MediaItems, IncomingFolderItems, IncomingMediaItems}) {
        std::string path = getDatabasePath(table);
        const std::string before = fileState(path);
        if (before.empty())
            continue;
        const bool settled = !hasPendingLog(path);
        const auto known = passed.find(table);
        if (settled && known != passed.end() && known->second == before) {
            record[table] = before;
            continue;
        }
        std::future<Verdict> verdict = std::async(std::launch::async | std::launch::deferred, [=] {
            Verdict result;
            result.damaged = isDamaged(path);
            if (!result.damaged && settled && !hasPendingLog(path) && fileState(path) == before)
                result.passedState = before;
            return result;
        });
        checks.push_back({table, std::move(path), std::move(verdict)});
    }
    bool movedAside = false;
    for (Check &check : checks) {
        const Verdict verdict = check.verdict.get();
        if (verdict.damaged)
            movedAside = moveAside(check.path) || movedAside;
        else if (!verdict.passedState.empty())
            record[check.table] = verdict.passedState;
    }
    if (record != passed)
        writeCheckRecord(recordPath, record);
    return movedAside;
}

bool SourcePluginManager::moveAside(const std::string &path)
{
    const std::string backup = getBackupPath(path);
    LOG(ERROR) << "Nembrik::SourcePluginManager: " << LogUtils::obfuscatePath(path)
               << " is damaged, moving it aside: " << LogUtils::obfuscatePath(backup);
    if (moveDatabase(path, backup))
        return true;
    LOG(ERROR) << "Nembrik::SourcePluginManager: cannot move " << LogUtils::obfuscatePath(path)
               << " --> " << LogUtils::obfuscatePath(backup);
    return false;
}

SourcePluginManager::~SourcePluginManager()
{
    m_remoteChangesStore.reset();
    m_fileSystemStore.reset();
}

std::string SourcePluginManager::getDatabasePath(const std::string &table) const
{
    return m_cacheFolder + "/" + table + ".db";
}

std::string SourcePluginManager::getBackupPath(const std::string &path)
{
    const std::string base = path + ".back";
    std::string candidate = base;
    for (int n = 1;; ++n) {
        if (!FileSystem::pathExists(candidate) || removeDatabase(candidate))
            return candidate;
        candidate = base + std::to_string(n);
    }
}

std::unique_ptr<DVStoreInterface> SourcePluginManager::createStore(const std::string &table,
                                                                   const std::string &path,
                                                                   bool folders) const
{
    const std::string root = m_config.getRootFolderPath();
    if (folders)
        return std::make_unique<DVFolderItemsStoreLocalPathDecorator>(
            std::make_unique<DVFolderItemsStore>(table, path), root);
    return std::make_unique<DVItemsStoreLocalPathDecorator>(
        std::make_unique<DVItemsStore>(table, path), root);
}

std::unique_ptr<FileSystemStore> SourcePluginManager::createFileSystemStore(
    const std::string &folderTable, const std::string &itemsTable)
{
    std::unique_ptr<DVStoreInterface> folders =
        createStore(folderTable, getDatabasePath(folderTable), true);
    std::unique_ptr<DVStoreInterface> items =
        createStore(itemsTable, getDatabasePath(itemsTable), false);
    return std::make_unique<FileSystemStore>(std::move(folders), std::move(items));
}

bool SourcePluginManager::makeWritable(const std::string &path) const
{
    bool changed = false;
    std::vector<std::string> files{path};
    for (const char *suffix : Companions)
        files.push_back(path + suffix);
    for (const std::string &file : files) {
        QFile qfile(QString::fromStdString(file));
        if (!qfile.exists())
            continue;
        const QFile::Permissions permissions = qfile.permissions();
        if (!(permissions & QFile::WriteOwner) && qfile.setPermissions(permissions | QFile::WriteOwner))
            changed = true;
    }
    return changed;
}

bool SourcePluginManager::rebuild(const std::string &table, bool folders,
                                  const DVStoreEntryList &saved)
{
    const char *method = "Nembrik::SourcePluginManager::createRemoteChangesCacheStore";
    const std::string path = getDatabasePath(table);
    const std::string fresh = path + ".rebuild";
    removeDatabase(fresh);
    {
        std::unique_ptr<DVStoreInterface> store = createStore(table, fresh, folders);
        const bool written = !store->isInitFailed() && store->isReadOnly() == false
                             && (saved.empty() || store->addEntries(saved.items()));
        if (!written) {
            LOG(ERROR) << method << ": cannot write the saved entries of " << table
                       << " back, keeping " << LogUtils::obfuscatePath(path);
            store.reset();
            removeDatabase(fresh);
            return false;
        }
    }   // closing the only connection folds the new file's WAL into it

    const std::string backup = getBackupPath(path);
    LOG(INFO) << method << ": moving " << LogUtils::obfuscatePath(path) << " --> "
              << LogUtils::obfuscatePath(backup);
    if (!moveDatabase(path, backup)) {
        LOG(ERROR) << method << ": cannot move " << LogUtils::obfuscatePath(path) << " --> "
                   << LogUtils::obfuscatePath(backup);
        if (!FileSystem::pathExists(path))
            moveDatabase(backup, path);
        removeDatabase(fresh);
        return false;
    }
    if (!moveDatabase(fresh, path)) {
        LOG(ERROR) << method << ": cannot move " << LogUtils::obfuscatePath(fresh) << " --> "
                   << LogUtils::obfuscatePath(path);
        removeDatabase(path);
        moveDatabase(backup, path);
        removeDatabase(fresh);
        return false;
    }
    return true;
}

std::unique_ptr<FileSystemStore> SourcePluginManager::createRemoteChangesCacheStore()
{
    const char *method = "Nembrik::SourcePluginManager::createRemoteChangesCacheStore";
    std::unique_ptr<FileSystemStore> store =
        createFileSystemStore(IncomingFolderItems, IncomingMediaItems);
    const auto readOnly = [&store](bool folders) {
        DVStoreInterface *part = folders ? store->getFolderStore() : store->getItemsStore();
        return part->isReadOnly();
    };
    bool itemsReadOnly = readOnly(false);
    bool foldersReadOnly = readOnly(true);
    if (!itemsReadOnly && !foldersReadOnly)
        return store;

    // Lost write permission is the usual cause: give it back and look again.
    bool changed = false;
    if (itemsReadOnly)
        changed = makeWritable(getDatabasePath(IncomingMediaItems)) || changed;
    if (foldersReadOnly)
        changed = makeWritable(getDatabasePath(IncomingFolderItems)) || changed;
    if (changed) {
        store.reset();
        store = createFileSystemStore(IncomingFolderItems, IncomingMediaItems);
        itemsReadOnly = readOnly(false);
        foldersReadOnly = readOnly(true);
        if (!itemsReadOnly && !foldersReadOnly) {
            LOG(INFO) << method << ": write permission restored";
            return store;
        }
    }

    // A table whose rows cannot be read is not rebuilt: an empty new file would lose them.
    DVStoreEntryList savedItems;
    DVStoreEntryList savedFolders;
    bool itemsRead = false;
    bool foldersRead = false;
    if (itemsReadOnly) {
        LOG(ERROR) << IncomingMediaItems << ": is read-only, try to reset it";
        itemsRead = store->getItemsStore()->getAllEntries(savedItems, "", false, nullptr);
    }
    if (foldersReadOnly) {
        LOG(ERROR) << IncomingFolderItems << ": is read-only, try to reset it";
        foldersRead = store->getFolderStore()->getAllEntries(savedFolders, "", false, nullptr);
    }
    store.reset();

    bool ok = true;
    if (itemsReadOnly && !(itemsRead && rebuild(IncomingMediaItems, false, savedItems)))
        ok = false;
    if (foldersReadOnly && !(foldersRead && rebuild(IncomingFolderItems, true, savedFolders)))
        ok = false;
    if (!ok)
        return nullptr;
    return createFileSystemStore(IncomingFolderItems, IncomingMediaItems);
}

} // namespace Nembrik
