/*
 * Stores a hive as two SQLite tables and turns each registry operation into a short sequence:
 * lease a connection, begin a transaction, resolve the key path to a row id, run the statement,
 * commit. An early return needs no cleanup of its own, as the Lease rolls back what is still open.
 * Inside an OpenScope the connections, with their prepared statements, stay in a thread-local map
 * and are reused by later operations. Failures travel as errno values, while the connection
 * remembers the message for the log.
 */
#include "platform/registry/SqliteRegistryStore.h"

#include "utils/Logging.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

namespace Nembrik {

namespace {

// Schema version 1. Key 0 is the hive itself and has no row; every other key is a row whose
// parent is another key's id. NOCASE makes lookups, uniqueness and ordering ASCII case-insensitive.
const char *const kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

// How long SQLite waits for a lock held by another connection before it gives up, which callers
// then see as EBUSY.
constexpr int kBusyTimeoutMs = 10000;
// SQLite numbers the rows of an empty table from 1, so no key row takes this id.
constexpr sqlite3_int64 kHiveKey = 0;

// Empty components vanish, wherever they stand: "\A\\B\" gives {"A", "B"}, and both "" and "\"
// give an empty list, which means the hive itself.
std::vector<std::string> splitKeyPath(const std::string &keyPath)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= keyPath.size()) {
        std::string::size_type end = keyPath.find('\\', start);
        if (end == std::string::npos)
            end = keyPath.size();
        if (end > start)
            parts.push_back(keyPath.substr(start, end - start));
        // After the last component start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return parts;
}

/// errno value for a failed SQLite call; the system's own errno where SQLite reports one.
int errnoOf(sqlite3 *db, int rc)
{
    // Extended result codes carry the primary code in their low byte: SQLITE_IOERR_READ is 266,
    // and 266 & 0xff is 10, SQLITE_IOERR.
    const int primary = rc & 0xff;
    if (db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL
               || primary == SQLITE_READONLY || primary == SQLITE_PERM)) {
        // When SQLite has no system error to report, the code falls through to the fixed mapping
        // below.
        const int sys = sqlite3_system_errno(db);
        if (sys > 0)
            return sys;
    }
    switch (primary) {
    case SQLITE_READONLY: return EROFS;
    case SQLITE_FULL: return ENOSPC;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return EACCES;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return EBUSY;
    case SQLITE_NOMEM: return ENOMEM;
    case SQLITE_NOTFOUND: return ENOENT;
    default: return EIO;
    }
}

/// Creates the missing folders of path with mode 0700.
bool makeFolders(const std::string &path)
{
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips the leading slash. For "/a/b" the first round makes "/a";
        // the second finds no slash, takes the whole path and ends the loop.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST was accepted above, but it also arises when a plain file has the name, so the end
    // result must prove to be a directory.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The prepared statements of one connection, kept while it is open: preparing one costs more than
/// running it, and a configuration read runs a few statements for each of about 150 values.
class StatementCache
{
public:
    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    /// A statement of the text, prepared before or now; null with rc set when it does not prepare.
    sqlite3_stmt *take(sqlite3 *db, const char *sql, int &rc)
    {
        const auto kept = m_idle.find(sql);
        if (kept != m_idle.end()) {
            sqlite3_stmt *stmt = kept->second;
            // A statement in use leaves the map. A second user of the same text meanwhile gets a
            // freshly prepared one instead of disturbing the first one's rows and bindings.
            m_idle.erase(kept);
            rc = SQLITE_OK;
            return stmt;
        }
        sqlite3_stmt *stmt = nullptr;
        rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        return stmt;
    }
    /// Takes back a statement that is done with; one of a text already kept is finalized.
    void give(const char *sql, sqlite3_stmt *stmt)
    {
        if (!stmt)
            return;
        // The reset ends a read that stopped at a row, so the idle statement does not hold its
        // transaction back; clearing the bindings frees the copied values.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (!m_idle.emplace(sql, stmt).second)
            sqlite3_finalize(stmt);
    }
    void clear()
    {
        for (const auto &entry : m_idle)
            sqlite3_finalize(entry.second);
        m_idle.clear();
    }

private:
    // Keyed by the address of the text: every statement here is a literal of this file.
    std::map<const char *, sqlite3_stmt *> m_idle;
};

// Borrows a statement from the cache for one scope. The result code is sticky: after a failed
// prepare or bind the later calls do nothing, so a caller can bind and step in a row and check
// ok() once at the end. It must be destroyed before its connection, to which the statement goes
// back.
class Statement
{
public:
    Statement(StatementCache &cache, sqlite3 *db, const char *sql) : m_cache(cache), m_sql(sql)
    {
        m_stmt = cache.take(db, sql, m_rc);
    }
    ~Statement() { m_cache.give(m_sql, m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_rc == SQLITE_OK || m_rc == SQLITE_ROW || m_rc == SQLITE_DONE; }
    int rc() const { return m_rc; }

    void bind(int index, sqlite3_int64 value)
    {
        if (ok())
            m_rc = sqlite3_bind_int64(m_stmt, index, value);
    }
    void bindText(int index, const std::string &text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the argument need not live
        // until step().
        if (ok())
            m_rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const std::string &data)
    {
        if (ok())
            m_rc = sqlite3_bind_blob(m_stmt, index, data.data(), static_cast<int>(data.size()),
                                     SQLITE_TRANSIENT);
    }
    /// True while a row is available; check ok() afterwards.
    bool step()
    {
        // Stepping a finished statement again would restart it, and an INSERT would then run
        // twice.
        if (!ok() || m_rc == SQLITE_DONE)
            return false;
        m_rc = sqlite3_step(m_stmt);
        return m_rc == SQLITE_ROW;
    }
    sqlite3_int64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const
    {
        // The pointer is fetched before the size, the order SQLite asks for, so that the size
        // belongs to this form of the value. A zero-length blob comes back as a null pointer and
        // becomes an empty string.
        const void *data = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data ? std::string(static_cast<const char *>(data), static_cast<size_t>(size))
                    : std::string();
    }

private:
    StatementCache &m_cache;
    const char *m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc;
};

/// One open hive file. open() returns 0, ENOENT (no hive file and create not asked) or an errno.
class Connection
{
public:
    // The order matters: the open transaction is rolled back first, then the cached statements are
    // finalized, since sqlite3_close_v2 keeps the database open behind the scenes while a
    // statement of it remains. A null handle, left when open failed early, is accepted by the
    // close.
    ~Connection()
    {
        if (m_inTransaction)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_statements.clear();
        sqlite3_close_v2(m_db);
    }

    // Makes the file if asked, opens it, then brings in the schema if that is still absent.
    // Without create it succeeds on a file that has no schema yet and leaves hasSchema() false, so
    // callers must check that before they query the tables.
    int open(const std::string &path, bool create)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return fail(errno, "cannot access the hive file");
            if (!create)
                return ENOENT;
            const std::string::size_type slash = path.rfind('/');
            if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
                return fail(errno ? errno : ENOTDIR, "cannot create the registry folder");
            // The file is made here rather than by SQLite to control its mode. O_EXCL lets one
            // process alone create it; the others get EEXIST and go on to open the same file.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                return fail(errno, "cannot create the hive file");
            // The umask may have taken bits from the requested mode; fchmod sets exactly 0600.
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                ::close(fd);
            }
        }
        // NOMUTEX drops SQLite's own locking for the connection, which works because a connection
        // belongs to one operation or to the thread-local scope. It must not be passed to another
        // thread.
        int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        // A reader tries again with read access alone. The first handle has to be closed before
        // that, as SQLite usually hands one back even when opening fails.
        if (rc != SQLITE_OK && !create) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        }
        if (rc != SQLITE_OK)
            return fail(errnoOf(m_db, rc), "cannot open the hive file");
        // Set before the first query, so that even reading the version waits for a lock.
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(m_db, 1);

        // A new, empty file reports version 0, and the schema script sets 1.
        int version = schemaVersion();
        if (version < 0)
            return lastError();
        if (version == 0 && create) {
            // Another process may create the schema at the same moment: decide under the lock.
            if (int err = begin(true))
                return err;
            version = schemaVersion();
            if (version < 0)
                return lastError();
            if (version == 0) {
                // The script runs inside the transaction, so the tables and the version number
                // appear together: no process sees version 1 without the tables.
                const int schemaRc = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
                if (schemaRc != SQLITE_OK)
                    return fail(errnoOf(m_db, schemaRc), sqlite3_errmsg(m_db));
                version = 1;
            }
            if (int err = commit())
                return err;
        }
        m_hasSchema = version > 0;
        return 0;
    }

    sqlite3 *db() const { return m_db; }
    StatementCache &statements() { return m_statements; }
    bool hasSchema() const { return m_hasSchema; }

    /// Ends a transaction an operation left open, so that a kept connection holds no lock.
    void rollbackOpen()
    {
        if (m_inTransaction)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_inTransaction = false;
    }

    /// Starts a transaction; a write transaction takes the write lock at once.
    int begin(bool write)
    {
        // A writer first looks up keys and then changes them. With a plain BEGIN, two writers
        // could both hold a read lock and then block each other when they want to write; IMMEDIATE
        // makes the second one wait at the start. Plain BEGIN is enough for readers and gives
        // their queries one common state of the file.
        const int rc = sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr,
                                    nullptr);
        if (rc != SQLITE_OK)
            return fail(errnoOf(m_db, rc), sqlite3_errmsg(m_db));
        m_inTransaction = true;
        return 0;
    }
    int commit()
    {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return fail(errnoOf(m_db, rc), sqlite3_errmsg(m_db));
        // Cleared only on success. A failed COMMIT can leave the transaction open, and the flag
        // then makes rollbackOpen or the destructor end it.
        m_inTransaction = false;
        return 0;
    }

    /// Records a failed statement; returns its errno value.
    int failed(const Statement &statement)
    {
        return fail(errnoOf(m_db, statement.rc()), sqlite3_errmsg(m_db));
    }

    int lastError() const { return m_error; }
    const std::string &lastMessage() const { return m_message; }

    /// Finds the key of parts below the hive; creates missing keys when create is set (inside a
    /// write transaction). Returns 0, ENOENT or an errno value.
    int resolve(const std::vector<std::string> &parts, bool create, sqlite3_int64 &id)
    {
        // Walks down one level per component. For "A\B" it looks up "A" below 0, say with id 1,
        // and then "B" below 1. An empty list leaves id at 0, the hive, without any query.
        id = kHiveKey;
        for (const std::string &name : parts) {
            Statement find(m_statements, m_db,
                           "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
            find.bind(1, id);
            find.bindText(2, name);
            if (find.step()) {
                id = find.int64(0);
                continue;
            }
            if (!find.ok())
                return failed(find);
            if (!create)
                return ENOENT;
            Statement insert(m_statements, m_db,
                             "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
            insert.bind(1, id);
            insert.bindText(2, name);
            insert.step();
            if (!insert.ok())
                return failed(insert);
            // The id column is the integer primary key, so the last rowid is the new key's id and
            // serves as the parent in the next round.
            id = sqlite3_last_insert_rowid(m_db);
        }
        return 0;
    }

private:
    int schemaVersion()
    {
        Statement version(m_statements, m_db, "PRAGMA user_version");
        if (version.step())
            return static_cast<int>(version.int64(0));
        // Records the error for lastError(), which open returns when it sees the -1.
        failed(version);
        return -1;
    }

    int fail(int err, const std::string &message)
    {
        // Callers read 0 as success, so an error without a number becomes EIO.
        m_error = err ? err : EIO;
        m_message = message;
        return m_error;
    }

    sqlite3 *m_db = nullptr;
    StatementCache m_statements;
    bool m_inTransaction = false;
    bool m_hasSchema = false;
    int m_error = 0;
    std::string m_message;
};

// Logs the message the connection recorded last, so the failure must have gone through fail() or
// failed() first.
void logFailure(const char *method, const std::string &keyPath, const Connection &connection)
{
    LOG(ERROR) << "Nembrik::RegistryStore::" << method << ": " << connection.lastMessage()
               << " (" << keyPath << ")";
}


// The connections an OpenScope keeps, per hive file, on this thread.
struct ScopeState
{
    // Number of OpenScope objects alive on this thread.
    int depth = 0;
    // Keyed by the full path, so a root changed in the middle of a scope leads to another
    // connection and not to the old file.
    std::map<std::string, std::unique_ptr<Connection>> open;
};
thread_local ScopeState t_scope;

/// The connection of one operation: the scope's for the file when the thread has one, else its
/// own. An operation that ends inside a transaction (an early return) has it rolled back here.
class Lease
{
public:
    Lease() = default;
    ~Lease()
    {
        // Needed only for a connection the scope keeps, which would otherwise carry the open
        // transaction into the next operation. One owned by the lease rolls back in its own
        // destructor.
        if (m_connection && m_connection != m_own.get())
            m_connection->rollbackOpen();
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    int open(const std::string &path, bool create)
    {
        if (t_scope.depth > 0) {
            const auto kept = t_scope.open.find(path);
            if (kept != t_scope.open.end()) {
                // The create flag can be ignored here, since a kept connection already has its
                // schema.
                m_connection = kept->second.get();
                return 0;
            }
        }
        m_own = std::make_unique<Connection>();
        // Set before opening, so that the caller can still read the message when open fails. The
        // pointer also stays good when ownership moves to the scope below.
        m_connection = m_own.get();
        const int err = m_own->open(path, create);
        // Only a hive with its schema is kept: one without is opened again until it has one.
        if (err == 0 && t_scope.depth > 0 && m_own->hasSchema())
            t_scope.open.emplace(path, std::move(m_own));
        return err;
    }

    Connection *operator->() const { return m_connection; }
    Connection &operator*() const { return *m_connection; }

private:
    std::unique_ptr<Connection> m_own;
    Connection *m_connection = nullptr;
};

} // namespace

RegistryStore::OpenScope::OpenScope()
{
    ++t_scope.depth;
}

RegistryStore::OpenScope::~OpenScope()
{
    // Only the outermost scope closes the connections; inner ones just lower the depth.
    if (--t_scope.depth == 0)
        t_scope.open.clear();
}

SqliteRegistryStore::SqliteRegistryStore(RegistryHive hive)
    : m_fixed(false), m_hive(hive)
{
}

// Binds the store to one file, whatever the root path is; the hive value is then not used by
// filePath().
SqliteRegistryStore::SqliteRegistryStore(const std::string &filePath)
    : m_fixed(true), m_hive(RegistryHive::CurrentUser), m_path(filePath)
{
}

std::string SqliteRegistryStore::filePath() const
{
    if (m_fixed)
        return m_path;
    return rootPath() + "/" + hiveName(m_hive) + ".db";
}

bool SqliteRegistryStore::createKey(const std::string &keyPath)
{
    const std::vector<std::string> parts = splitKeyPath(keyPath);
    // A key that exists is answered without taking the write lock. If another process creates it
    // after this check, resolve finds it under the lock and inserts nothing.
    if (keyExists(keyPath))
        return true;
    Lease connection;
    sqlite3_int64 id;
    int err = connection.open(filePath(), true);
    if (!err)
        err = connection->begin(true);
    if (!err)
        err = connection->resolve(parts, true, id);
    if (!err)
        err = connection->commit();
    if (err) {
        logFailure("createKey", keyPath, *connection);
        return false;
    }
    return true;
}

bool SqliteRegistryStore::keyExists(const std::string &keyPath) const
{
    Lease connection;
    if (connection.open(filePath(), false) != 0)
        return false;
    const std::vector<std::string> parts = splitKeyPath(keyPath);
    // A file without a schema is an empty hive: "" exists, while "A" does not.
    if (!connection->hasSchema())
        return parts.empty();
    sqlite3_int64 id;
    return connection->resolve(parts, false, id) == 0;
}

int SqliteRegistryStore::subKeyCount(const std::string &keyPath) const
{
    std::vector<std::string> names;
    if (enumSubKeys(keyPath, names) != 0)
        return -1;
    return static_cast<int>(names.size());
}

int SqliteRegistryStore::enumSubKeys(const std::string &keyPath,
                                     std::vector<std::string> &names) const
{
    // Emptied first, so that the early returns below leave no names from before.
    names.clear();
    Lease connection;
    int err = connection.open(filePath(), false);
    if (err)
        return err;
    const std::vector<std::string> parts = splitKeyPath(keyPath);
    if (!connection->hasSchema())
        return parts.empty() ? 0 : ENOENT;
    sqlite3_int64 id;
    // Lookup and listing share one read transaction, so the key cannot disappear between them. A
    // missing key returns here without a log entry, and the lease ends the transaction.
    if ((err = connection->begin(false)) || (err = connection->resolve(parts, false, id)))
        return err;
    // Declared after the lease and so destroyed before it: the statement is reset and back in the
    // cache by the time the transaction or the connection ends.
    Statement list(connection->statements(), connection->db(),
                   "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name");
    list.bind(1, id);
    while (list.step())
        names.push_back(list.text(0));
    if (!list.ok()) {
        // Rows read before the error are dropped rather than passed off as the full list.
        names.clear();
        err = connection->failed(list);
        logFailure("enumSubKeys", keyPath, *connection);
        return err;
    }
    return connection->commit();
}

int SqliteRegistryStore::enumValues(const std::string &keyPath, Values &values) const
{
    values.clear();
    Lease connection;
    int err = connection.open(filePath(), false);
    if (err)
        return err;
    const std::vector<std::string> parts = splitKeyPath(keyPath);
    if (!connection->hasSchema())
        return parts.empty() ? 0 : ENOENT;
    sqlite3_int64 id;
    // As in enumSubKeys, one transaction covers the key lookup and its values.
    if ((err = connection->begin(false)) || (err = connection->resolve(parts, false, id)))
        return err;
    Statement list(connection->statements(), connection->db(),
                   "SELECT name, data FROM reg_values WHERE key = ?1 ORDER BY name");
    list.bind(1, id);
    while (list.step())
        values.emplace_back(list.text(0), list.text(1));
    if (!list.ok()) {
        values.clear();
        err = connection->failed(list);
        logFailure("enumValues", keyPath, *connection);
        return err;
    }
    return connection->commit();
}

bool SqliteRegistryStore::getValue(const std::string &keyPath, const std::string &name,
                                   std::string &data) const
{
    data.clear();
    Lease connection;
    if (connection.open(filePath(), false) != 0 || !connection->hasSchema())
        return false;
    sqlite3_int64 id;
    if (connection->begin(false) || connection->resolve(splitKeyPath(keyPath), false, id))
        return false;
    Statement get(connection->statements(), connection->db(),
                  "SELECT data FROM reg_values WHERE key = ?1 AND name = ?2");
    get.bind(1, id);
    get.bindText(2, name);
    // Returns with the read transaction still open; the rollback by the lease loses nothing, as
    // nothing was written.
    if (get.step()) {
        data = get.text(0);
        return true;
    }
    // Tells a failed query from a missing value: both return false, but only the failure is
    // logged.
    if (!get.ok()) {
        connection->failed(get);
        logFailure("getValue", keyPath, *connection);
    }
    return false;
}

bool SqliteRegistryStore::setValue(const std::string &keyPath, const std::string &name,
                                   const std::string &data)
{
    Lease connection;
    sqlite3_int64 id;
    int err = connection.open(filePath(), true);
    if (!err)
        err = connection->begin(true);
    if (!err)
        err = connection->resolve(splitKeyPath(keyPath), true, id);
    // The block ends the statement's life before the commit, so it is already reset when COMMIT
    // runs.
    if (!err) {
        // The conflict target keeps the stored spelling of the name.
        Statement set(connection->statements(), connection->db(),
                      "INSERT INTO reg_values(key, name, data) VALUES(?1, ?2, ?3)"
                      " ON CONFLICT(key, name) DO UPDATE SET data = excluded.data");
        // With "Path" = "a" stored, setting "PATH" to "b" meets the same row, because names
        // compare without case, and leaves "Path" = "b".
        set.bind(1, id);
        set.bindText(2, name);
        set.bindBlob(3, data);
        set.step();
        if (!set.ok())
            err = connection->failed(set);
    }
    // Keys created on the way and the value become visible together here, or not at all when a
    // step failed.
    if (!err)
        err = connection->commit();
    if (err) {
        logFailure("setValue", keyPath, *connection);
        return false;
    }
    return true;
}

int SqliteRegistryStore::deleteValue(const std::string &keyPath, const std::string &name)
{
    Lease connection;
    int err = connection.open(filePath(), false);
    if (err)
        return err;
    if (!connection->hasSchema())
        return ENOENT;
    sqlite3_int64 id;
    if ((err = connection->begin(true)) || (err = connection->resolve(splitKeyPath(keyPath), false, id)))
        return err;
    Statement remove(connection->statements(), connection->db(),
                     "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    remove.bind(1, id);
    remove.bindText(2, name);
    remove.step();
    if (!remove.ok()) {
        err = connection->failed(remove);
        logFailure("deleteValue", keyPath, *connection);
        return err;
    }
    // The DELETE succeeds even when no row matches, so the number of changed rows tells whether
    // the value was there.
    if (sqlite3_changes(connection->db()) == 0)
        return ENOENT;
    if ((err = connection->commit()))
        logFailure("deleteValue", keyPath, *connection);
    return err;
}

int SqliteRegistryStore::deleteTree(const std::string &keyPath)
{
    const std::vector<std::string> parts = splitKeyPath(keyPath);
    // Refused before the file is touched: id 0 is the parent of the top-level keys, so the
    // recursion below would take in the whole hive.
    if (parts.empty())
        return EINVAL;
    Lease connection;
    int err = connection.open(filePath(), false);
    if (err)
        return err;
    if (!connection->hasSchema())
        return ENOENT;
    sqlite3_int64 id;
    if ((err = connection->begin(true)) || (err = connection->resolve(parts, false, id)))
        return err;
    // Both statements collect the key and its descendants by following parent links: with A = 1, B
    // = 2 below it and C = 3 below B, starting at 1 gives 1, 2, 3. The values must go first,
    // because the second statement removes the very rows that the walk needs.
    static const char *const statements[] = {
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
        " SELECT k.id FROM reg_keys k JOIN tree ON k.parent = tree.id)"
        " DELETE FROM reg_values WHERE key IN (SELECT id FROM tree)",
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
        " SELECT k.id FROM reg_keys k JOIN tree ON k.parent = tree.id)"
        " DELETE FROM reg_keys WHERE id IN (SELECT id FROM tree)",
    };
    for (const char *sql : statements) {
        Statement remove(connection->statements(), connection->db(), sql);
        remove.bind(1, id);
        remove.step();
        if (!remove.ok()) {
            err = connection->failed(remove);
            logFailure("deleteTree", keyPath, *connection);
            // The values may already be deleted at this point; the rollback by the lease brings
            // them back, so a tree is never left half removed.
            return err;
        }
    }
    if ((err = connection->commit()))
        logFailure("deleteTree", keyPath, *connection);
    return err;
}

} // namespace Nembrik
