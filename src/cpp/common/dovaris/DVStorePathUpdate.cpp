/*
 * Rewrites paths or statuses of many rows with SQL instead of loading entries, over a short-lived
 * SQLite connection of its own. Each operation checks its parameters, opens a Connection on the
 * store's database file, prepares one UPDATE and runs it over a byte range that covers everything
 * below a folder. The prefix change relies on a single statement being atomic, while the status
 * change wraps one run per folder in a transaction. Connection logs failures and, when it goes out
 * of scope, rolls back what was not committed.
 */
#include "dovaris/DVStorePathUpdate.h"

#include "dovaris/DVStore.h"
#include "dovaris/QueryFilter.h"
#include "utils/Logging.h"
#include "utils/LogUtils.h"

#include <sqlite3.h>

namespace Nembrik {

namespace {

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int BusyTimeoutMs = 5000;

// The first text after every string that begins with prefix ("/" + 1 is "0").
std::string upperBound(const std::string &prefix)
{
    // "./A/" gives "./A0", so the range holds "./A/x" and leaves out "./AB". The prefix must not
    // be empty, which callers ensure by requiring a final "/".
    std::string bound = prefix;
    bound.back() = static_cast<char>(bound.back() + 1);
    return bound;
}

// Owns one database handle for the length of an operation. A constructor that fails logs the
// reason and leaves the handle null, so callers only test the object and return.
class Connection
{
public:
    Connection(const DVStore &store, const char *method) : m_method(method)
    {
        if (store.isInitFailed()) {
            LOG(ERROR) << method << ": cache not initialized for store " << store.getTableName();
            return;
        }
        // The table name is put into the SQL text, since SQLite cannot bind names as parameters;
        // it has to be a plain identifier.
        if (!QueryFilter::isIdentifier(store.getTableName())) {
            LOG(ERROR) << method << ": invalid table name";
            return;
        }
        // Without the create flag a missing database file is an error and no empty one is made.
        if (sqlite3_open_v2(store.getDbPath().c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            LOG(ERROR) << method << ": cannot open " << LogUtils::obfuscatePath(store.getDbPath())
                       << " : " << (m_db ? sqlite3_errmsg(m_db) : "out of memory");
            // SQLite can hand out a handle even when opening fails, and it must be closed too.
            // Closing null does nothing.
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    }
    ~Connection()
    {
        // Autocommit is off only while a transaction is open, so this undoes the work of a caller
        // that returned early and does nothing after a COMMIT.
        if (m_db && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3 *get() const { return m_db; }

    bool exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        fail(sql);
        return false;
    }
    // Call this right after the failing call, because SQLite's message describes the latest call
    // on the connection.
    void fail(const std::string &what) const
    {
        LOG(ERROR) << m_method << ": " << what << " failed : " << sqlite3_errmsg(m_db);
    }

private:
    sqlite3 *m_db = nullptr;
    const char *m_method;
};

void bindText(sqlite3_stmt *stmt, int index, const std::string &text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed for temporaries such as the
    // result of upperBound.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

bool DVStorePathUpdate::replacePathPrefix(const DVStore &store, const std::string &pathColumn,
                                          const std::string &oldPrefix,
                                          const std::string &newPrefix, const int32_t *status,
                                          int64_t &changed, std::vector<std::string> *changedPaths)
{
    const char *method = "Nembrik::DVStorePathUpdate::replacePathPrefix";
    changed = 0;
    if (oldPrefix.empty() || oldPrefix.back() != '/' || newPrefix.empty()
        || newPrefix.back() != '/' || !QueryFilter::isIdentifier(pathColumn)) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    Connection db(store, method);
    if (!db)
        return false;
    // Byte positions throughout: substr on a BLOB counts bytes, and the BINARY range compares
    // bytes, so a name is never cut inside a character and no case folding happens.
    std::string sql = "UPDATE " + store.getTableName() + " SET " + pathColumn
                      + "=CAST(CAST(?1 AS BLOB)||substr(CAST(" + pathColumn + " AS BLOB),?2) AS TEXT)";
    if (status)
        sql += ",status=?5";
    // The lower bound is exclusive, so a row equal to the prefix itself is not touched. A null
    // path compares as null and is left out as well.
    sql += " WHERE " + pathColumn + ">?3 AND " + pathColumn + "<?4";
    if (changedPaths)
        sql += " RETURNING " + pathColumn;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        db.fail("prepare");
        return false;
    }
    bindText(stmt, 1, newPrefix);
    // substr counts from 1, so the kept part begins one past the prefix. For "./A/" this is 5:
    // "./A/x.txt" leaves "x.txt", which becomes "./B/x.txt" under the new prefix "./B/".
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(oldPrefix.size()) + 1);
    bindText(stmt, 3, oldPrefix);
    bindText(stmt, 4, upperBound(oldPrefix));
    if (status)
        sqlite3_bind_int(stmt, 5, *status);
    int rc;
    // With RETURNING each step yields one changed row, so the statement must be stepped to its
    // end. Without it the first step already finishes.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (changedPaths) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            changedPaths->emplace_back(text ? text : "", sqlite3_column_bytes(stmt, 0));
        }
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        db.fail("update of " + store.getTableName());
    else
        changed = sqlite3_changes(db.get());
    sqlite3_finalize(stmt);
    return ok;
}

bool DVStorePathUpdate::setStatusAtOrBelow(const DVStore &store, const std::string &pathColumn,
                                           const std::string &statusColumn,
                                           const std::vector<Folder> &folders, int32_t status,
                                           int64_t &changed)
{
    const char *method = "Nembrik::DVStorePathUpdate::setStatusAtOrBelow";
    changed = 0;
    if (!QueryFilter::isIdentifier(pathColumn) || !QueryFilter::isIdentifier(statusColumn)) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    // All folders are checked before the database is opened, so one bad prefix means that nothing
    // is written.
    for (const Folder &folder : folders) {
        if (folder.prefix.empty() || folder.prefix.back() != '/') {
            LOG(ERROR) << method << ": invalid parameter";
            return false;
        }
    }
    if (folders.empty())
        return true;
    Connection db(store, method);
    if (!db)
        return false;
    // IS NOT also matches rows whose status is null, which "<>" would skip. Rows already holding
    // the status drop out, so with "./A" and "./A/B" both listed, a row below "./A/B" is counted
    // once.
    const std::string sql = "UPDATE " + store.getTableName() + " SET " + statusColumn + "=?1 WHERE "
                            + statusColumn + " IS NOT ?1 AND (" + pathColumn + "=?2 OR ("
                            + pathColumn + ">=?3 AND " + pathColumn + "<?4))";
    // Takes the write lock at the start, so waiting for another writer happens here and not
    // halfway through the folders.
    if (!db.exec("BEGIN IMMEDIATE"))
        return false;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        db.fail("prepare");
        return false;   // rolled back by the connection
    }
    bool ok = true;
    int64_t count = 0;
    for (const Folder &folder : folders) {
        // A statement that has been stepped must be reset before it accepts new bindings; on the
        // first round this has no effect.
        sqlite3_reset(stmt);
        sqlite3_bind_int(stmt, 1, status);
        bindText(stmt, 2, folder.self);
        bindText(stmt, 3, folder.prefix);
        bindText(stmt, 4, upperBound(folder.prefix));
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            db.fail("update of " + store.getTableName());
            ok = false;
            break;
        }
        count += sqlite3_changes(db.get());
    }
    // Must come before the connection closes, as sqlite3_close refuses a handle that still has
    // statements.
    sqlite3_finalize(stmt);
    if (!ok || !db.exec("COMMIT"))
        return false;   // rolled back by the connection
    // Reported only after the COMMIT, so a rolled-back run leaves changed at 0.
    changed = count;
    return true;
}

} // namespace Nembrik
