/*
 * Keeps entries in one SQLite table and converts between its rows and the properties of
 * DVStoreEntry objects. The constructor opens the connection and initialize then creates or checks
 * the schema; entry operations are refused until that has made the state Ready. Those operations
 * take m_mutex, and the helpers ending in Locked expect it to be held, because they share the
 * connection, the statement caches and the scratch list m_bound. Single-row writes can join an
 * open batch, while writes of many rows commit that batch first. Reads turn rows into new entries
 * through a ReadPlan.
 */
#include "dovaris/DVStore.h"

#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

namespace Nembrik {

namespace {

constexpr int BusyTimeoutMs = 5000;
// Nothing is evicted: once 256 SQL texts are held, a further text is prepared for one use and
// finalised when its loan ends.
constexpr std::size_t MaxCachedStatements = 256;
constexpr const char *VersionColumn = "store_version";
// The comparison is inclusive, so a call over 1000 rows gives its pages back and one over 999 does
// not.
constexpr std::size_t kRowsThatReleasePages = 1000;

std::string errorMessage(sqlite3 *db)
{
    // SQLite keeps the text of the latest failure per connection, so this has to be read before
    // another call on db replaces it. A null db occurs when opening could not even allocate a
    // handle.
    return db ? sqlite3_errmsg(db) : "no connection";
}

// Accepts an optional sign, digits and at most one dot, because the text goes unquoted into DDL.
// "-1.5", ".5" and "5." pass; "", "-", "." and "1e3" do not.
bool isNumberLiteral(const std::string &text)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i >= text.size())
        return false;
    bool digits = false;
    bool dot = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits;
}

int bindValue(sqlite3_stmt *stmt, int index, const SqlValue &value)
{
    if (const auto *number = std::get_if<int64_t>(&value))
        return sqlite3_bind_int64(stmt, index, *number);
    const std::string &text = std::get<std::string>(value);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the value may go away before the statement
    // is stepped. The explicit size means the text need not end at its first zero byte.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Binds by the column's declared type, not by the type under which the entry holds the value.
// index counts from 1, as SQLite numbers its parameters.
int bindColumn(sqlite3_stmt *stmt, int index, const ColumnDescriptor &column,
               const DVStoreEntry &entry)
{
    switch (column.type) {
    case ColumnType::Text: {
        // The entry outlives the statement's step; SQLite need not copy the text.
        const auto text = entry.findStringProperty(column.name);
        // writtenColumns also lets through a property held under another type. A text column then
        // finds no string here and stores an empty text rather than NULL.
        if (!text)
            return sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
        return sqlite3_bind_text64(stmt, index, text->data(), text->size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    case ColumnType::Int32:
        return sqlite3_bind_int(stmt, index, entry.getIntProperty(column.name));
    case ColumnType::UInt32:
        // The cast keeps the stored number positive: a property of -1 is written as 4294967295.
        // readEntry takes the low 32 bits and gets -1 back.
        return sqlite3_bind_int64(stmt, index,
                                  static_cast<uint32_t>(entry.getIntProperty(column.name)));
    case ColumnType::Int64:
    case ColumnType::UInt64:
        // SQLite integers are signed, so an unsigned value from 2^63 upwards is stored as a
        // negative number with the same bits, and SQL comparisons and ordering see it as negative.
        return sqlite3_bind_int64(stmt, index, entry.getInt64Property(column.name));
    }
    return SQLITE_MISUSE;
}

std::string placeholders(std::size_t count)
{
    std::string text;
    // Two characters per item is enough, since the first has no comma: a count of 3 gives "?,?,?",
    // five characters in six reserved. A count of 0 gives an empty text.
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",?" : "?";
    return text;
}

} // namespace

// A prepared statement on loan: cached statements are reset and unbound when the loan ends, so
// no statement keeps a read snapshot or a lock; uncached ones are finalised.
class DVStore::Statement
{
public:
    // stmt may be null when preparation failed or there was nothing to write; callers test the
    // loan before using it.
    Statement(sqlite3_stmt *stmt, bool cached) : m_stmt(stmt), m_cached(cached) {}
    // The source is left with null so that its destructor does nothing. Otherwise the statement
    // would be reset or finalised while the new holder still uses it.
    Statement(Statement &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)), m_cached(other.m_cached) {}
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;
    ~Statement()
    {
        if (!m_stmt)
            return;
        if (m_cached) {
            sqlite3_reset(m_stmt);
            // bindColumn binds text that still belongs to the entry. Dropping the bindings here
            // keeps a cached statement from pointing into an entry that is destroyed later.
            sqlite3_clear_bindings(m_stmt);
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    sqlite3_stmt *get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt *m_stmt;
    bool m_cached;
};

// One write transaction. begin() takes the write lock at once (BEGIN IMMEDIATE), so the busy
// timeout applies there. A failed COMMIT rolls back; a transaction still open at scope exit is
// rolled back, so the connection never stays inside a transaction after an operation.
class DVStore::Transaction
{
public:
    /// failed, when given, is set when the transaction cannot begin or commit.
    Transaction(sqlite3 *db, const std::string &table, const char *method,
                std::atomic<bool> *failed = nullptr)
        : m_db(db), m_table(table), m_method(method), m_failed(failed)
    {
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    // Callers rely on this for their early returns: leaving the scope after a failed step undoes
    // everything since begin.
    ~Transaction()
    {
        if (m_open)
            rollback();
    }

    bool begin()
    {
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            LOG(ERROR) << m_method << ": cannot begin a transaction on store " << m_table << " : "
                       << errorMessage(m_db);
            if (m_failed)
                *m_failed = true;
            return false;
        }
        // Set only once BEGIN succeeded. After a failed begin the destructor must not roll back,
        // as the connection may be inside a transaction that someone else opened.
        m_open = true;
        return true;
    }

    bool commit()
    {
        // Committing without a successful begin, or after a rollback, is reported as a failure and
        // sends nothing to SQLite.
        if (!m_open)
            return false;
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            LOG(ERROR) << m_method << ": SQL error commiting changes to DB statement on store "
                       << m_table << " : " << errorMessage(m_db);
            if (m_failed)
                *m_failed = true;
            rollback();
            return false;
        }
        // After a commit the object can begin again, which removeEntries uses to split a long
        // delete into several transactions.
        m_open = false;
        return true;
    }

    void rollback()
    {
        m_open = false;
        // Some errors, such as a full disk, make SQLite roll back by itself. Autocommit is then on
        // again and a ROLLBACK would only fail, so it is sent only while a transaction is really
        // open.
        if (m_db && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db;
    // A reference, not a copy: the name has to outlive the transaction. The store passes its own
    // m_tableName.
    const std::string &m_table;
    const char *m_method;
    // Null when the caller does not record failures, as in the schema steps; the entry operations
    // pass m_writeFailed.
    std::atomic<bool> *m_failed;
    bool m_open = false;
};

// Does not report failure to its caller directly: it leaves the state Failed, on which initialize
// returns at once and checkReady refuses every operation.
DVStore::DVStore(const std::string &tableName, const std::string &dbPath)
    : m_tableName(tableName), m_dbPath(dbPath)
{
    if (dbPath.empty()) {
        LOG(ERROR) << "Nembrik::DVStore::DVStore: invalid parameter for cache path";
        m_state = State::Failed;
        return;
    }
    // SQL parameters cannot stand for table names, so the name is joined into statement texts
    // throughout the class. This check has to come before the first of them.
    if (!QueryFilter::isIdentifier(tableName)) {
        LOG(ERROR) << "Nembrik::DVStore::DVStore: invalid parameter for table name";
        m_state = State::Failed;
        return;
    }
    sqlite3_initialize();
    // No mutex of SQLite's own: every statement on the connection runs under m_mutex, and a
    // locked SQLite call per column of each row read costs a pass a tenth of its cache read.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // SQLite usually returns a handle even when opening fails. It carries the error text and still
    // has to be closed, so the message is logged before the close and m_db is cleared after it.
    if (sqlite3_open_v2(dbPath.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        LOG(ERROR) << "Cannot open/create db " << LogUtils::obfuscatePath(dbPath) << " : "
                   << errorMessage(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        m_state = State::Failed;
        return;
    }
    if (sqlite3_busy_timeout(m_db, BusyTimeoutMs) != SQLITE_OK)
        LOG(ERROR) << "Unable to set busy timeout for " << LogUtils::obfuscatePath(dbPath) << " : "
                   << errorMessage(m_db);
    // WAL is kept in the file; readers and the writer of the other process no longer block
    // each other, and commits need no fsync of their own under synchronous=NORMAL.
    if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        LOG(WARNING) << "Nembrik::DVStore::DVStore: cannot switch " << m_tableName
                     << " to WAL : " << errorMessage(m_db);
    if (sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        LOG(WARNING) << "Nembrik::DVStore::DVStore: cannot set synchronous mode on " << m_tableName
                     << " : " << errorMessage(m_db);
}

DVStore::~DVStore()
{
    // A batch still open is committed, not thrown away; callers who want to lose it must call
    // discardBatch first.
    if (m_db) {
        std::lock_guard<std::mutex> lock(m_mutex);
        commitBatchLocked("Nembrik::DVStore::~DVStore");
    }
    // Prepared statements must be finalised before the close: sqlite3_close refuses with
    // SQLITE_BUSY while any is left, and the connection would stay open.
    clearStatementCache();
    if (m_db)
        sqlite3_close(m_db);
}

// ---- schema ---------------------------------------------------------------------------------

void DVStore::initialize()
{
    // The steps depend on their order: the table must exist before its columns are mapped, and the
    // upgrade must be done before indexes are made on columns it may add. m_mutex is not taken, so
    // this has to finish before other threads use the store.
    if (m_state == State::Failed)
        return;
    bool exists = false;
    if (!entryTableExists(exists)) {
        m_state = State::Failed;
        return;
    }
    if (!exists) {
        LOG(INFO) << "Initializing store " << m_tableName;
        if (!createTables()) {
            LOG(ERROR) << "Error initializing tables for " << m_tableName;
            m_state = State::Failed;
            return;
        }
    }
    if (!initializeColumns()) {
        LOG(ERROR) << "Error initializing columns for " << m_tableName;
        m_state = State::Failed;
        return;
    }
    // exists still tells whether the table was there before this call. A table just created skips
    // the check, since createTables has written the current version with it.
    if (exists) {
        const uint32_t saved = getSavedStoreVersion();
        const uint32_t current = getStoreVersion();
        // A saved version equal to or above the current one is left alone. A missing or unreadable
        // version counts as 0 and therefore leads to an upgrade whenever the current version is
        // above 0.
        if (saved < current) {
            LOG(INFO) << "Performing " << m_tableName << " upgrade from : " << saved << " to "
                      << current;
            // Called once with the old version, not once per step: going from 2 to 4 is a single
            // upgrade(2), which has to cover both changes.
            bool upgraded = upgrade(saved);
            if (upgraded) {
                // Columns added by the step take part from now on, not only after a reopen.
                clearStatementCache();
                // This rebuilds m_columns and may renumber positions. The insert and update
                // statements are keyed by those positions, so an old key could stand for other
                // columns if the cache were not emptied first.
                if (!initializeColumns()) {
                    LOG(ERROR) << "Error initializing columns for " << m_tableName;
                    m_state = State::Failed;
                    return;
                }
                // Written after the upgrade succeeded, so a failed or interrupted upgrade is tried
                // again at the next opening.
                upgraded = writeStoreVersion();
            }
            // A failed upgrade is not fatal: the state still becomes Ready, and the store works
            // with the columns that the table has.
            if (!upgraded)
                LOG(ERROR) << "Upgrade to version " << current << " of store " << m_tableName
                           << " failed";
        }
    }
    createIndexes();
    m_state = State::Ready;
}

// The return value tells whether the question could be answered, and exists holds the answer.
// Keeping them apart stops a failed query from being taken for a missing table, which would start
// a creation.
bool DVStore::entryTableExists(bool &exists)
{
    Statement stmt = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?",
                             "Nembrik::DVStore::initializeColumns");
    if (!stmt)
        return false;
    sqlite3_bind_text(stmt.get(), 1, m_tableName.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt.get());
    // SQLITE_ROW means the table was found and SQLITE_DONE that it was not; anything else is an
    // error, for example a lock that outlasted the busy timeout.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        LOG(ERROR) << "Nembrik::DVStore::initializeColumns: error preparing sqlite_master query on store "
                   << m_tableName << " : " << errorMessage(m_db);
        return false;
    }
    exists = rc == SQLITE_ROW;
    return true;
}

// All four integer types become INTEGER, which holds up to 64 bits in SQLite. The exact word
// matters for the key, since AUTOINCREMENT is accepted only on an INTEGER PRIMARY KEY.
std::string DVStore::columnDefinition(const ColumnDescriptor &column) const
{
    switch (column.type) {
    case ColumnType::Text:
        return column.name + " TEXT";
    case ColumnType::Int32:
    case ColumnType::UInt32:
    case ColumnType::Int64:
    case ColumnType::UInt64:
        return column.name + " INTEGER";
    }
    LOG(ERROR) << "Nembrik::DVStore::printColumnNameType: Unsupported type "
               << static_cast<int>(column.type);
    return column.name;
}

bool DVStore::createTables()
{
    const std::vector<ColumnDescriptor> columns = getColumns();
    const auto key = std::find_if(columns.begin(), columns.end(),
                                  [](const ColumnDescriptor &c) { return c.primaryKey; });
    if (key == columns.end()) {
        LOG(ERROR) << "Nembrik::DVStore::getCreateSqlStmt: Missing key in table, the app cannot work";
        return false;
    }
    // Names go into the DDL as they are, so they are all checked before the text is built and
    // before a transaction is opened.
    for (const ColumnDescriptor &column : columns)
        if (!QueryFilter::isIdentifier(column.name))
            return false;
    const std::string versionTable = getVersionTableName();
    if (!QueryFilter::isIdentifier(versionTable))
        return false;

    // The key comes first, whatever its place in getColumns. For table t with an autoincrement key
    // id and a text column name, the result is "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY
    // KEY AUTOINCREMENT,name TEXT)".
    std::string create = "CREATE TABLE IF NOT EXISTS " + m_tableName + " (" + columnDefinition(*key)
                         + " PRIMARY KEY " + (key->autoIncrement ? "AUTOINCREMENT" : "");
    for (const ColumnDescriptor &column : columns)
        if (!column.primaryKey)
            create += "," + columnDefinition(column);
    create += ")";

    // Version row last and all in one transaction: a cut-off creation leaves no version that
    // claims a schema whose table does not exist.
    Transaction txn(m_db, m_tableName, "Nembrik::DVStore::initialize");
    if (!txn.begin())
        return false;
    // writeStoreVersion notices the transaction already open and joins it. If one of the three
    // steps fails, the return lets txn roll all of them back.
    if (!execSql("CREATE TABLE IF NOT EXISTS " + versionTable + " (" + VersionColumn + " INTEGER)",
                 "Nembrik::DVStore::initializeItemsStoreVersionTable")
        || !execSql(create, "Nembrik::DVStore::initialize") || !writeStoreVersion())
        return false;
    return txn.commit();
}

bool DVStore::initializeColumns()
{
    const std::vector<ColumnDescriptor> columns = getColumns();
    // m_allColumns holds pointers into m_columns, so both are emptied together and filled again
    // below.
    m_columns.clear();
    m_allColumns.clear();
    m_keyColumn.clear();
    if (columns.empty())
        return true;
    Statement stmt = prepare("PRAGMA table_info(" + m_tableName + ")",
                             "Nembrik::DVStore::initializeColumns");
    if (!stmt)
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // Field 1 of a table_info row is the column name.
        const unsigned char *text = sqlite3_column_text(stmt.get(), 1);
        const std::string name = text ? reinterpret_cast<const char *>(text) : "";
        bool found = false;
        for (const ColumnDescriptor &column : columns) {
            if (column.name != name)
                continue;
            found = true;
            ColumnDescriptor mapped = column;
            // Positions follow the order of the table, not that of getColumns: a table with id,
            // name and size gives 0, 1 and 2. prepareWrite uses the position as a bit number, so
            // it must equal the index in m_columns.
            mapped.position = static_cast<int32_t>(m_columns.size());
            if (mapped.primaryKey)
                m_keyColumn = mapped.name;
            m_columns.push_back(mapped);
        }
        // The check goes one way. A table column unknown to the class makes the mapping fail,
        // whereas a class column missing from the table is just left out, which is the normal
        // state before an upgrade adds it.
        if (!found) {
            LOG(ERROR) << "Nembrik::DVStore::initializeColumns: can't find colum name '" << name
                       << "' in columns initialization map on store " << m_tableName;
            m_columns.clear();
            return false;
        }
    }
    if (rc != SQLITE_DONE) {
        LOG(ERROR) << "Nembrik::DVStore::initializeColumns: error preparing table_info query on store "
                   << m_tableName << " : " << errorMessage(m_db);
        return false;
    }
    if (m_keyColumn.empty()) {
        LOG(ERROR) << "Nembrik::DVStore::initializeColumns: Missing key in table, the app cannot work";
        return false;
    }
    // The pointers are taken after m_columns is complete, because each push_back may move its
    // elements.
    for (const ColumnDescriptor &column : m_columns)
        m_allColumns.push_back(&column);
    return true;
}

uint32_t DVStore::getSavedStoreVersion()
{
    Statement stmt = prepare(std::string("SELECT ") + VersionColumn + " FROM " + getVersionTableName(),
                             "Nembrik::DVStore::getSavedStoreVersion");
    if (!stmt)
        return 0;
    uint32_t version = 0;
    // Should the table hold several rows, the last one read counts. No row, or a table that cannot
    // be queried, gives 0.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        version = static_cast<uint32_t>(sqlite3_column_int64(stmt.get(), 0));
    return version;
}

// Writes the current version; a version table without its row (or without the table) is
// repaired instead of being read as 0 on every opening.
bool DVStore::writeStoreVersion()
{
    const std::string versionTable = getVersionTableName();
    const int64_t version = getStoreVersion();
    // SQLite has no nested BEGIN. When createTables has a transaction open, this writes inside it;
    // after an upgrade there is none and it opens its own.
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    Transaction txn(m_db, m_tableName, "Nembrik::DVStore::updateStoreVersion");
    if (ownTransaction && !txn.begin())
        return false;
    if (!execSql("CREATE TABLE IF NOT EXISTS " + versionTable + " (" + VersionColumn + " INTEGER)",
                 "Nembrik::DVStore::initializeItemsStoreVersionTable"))
        return false;
    {
        // Update first and insert only when there was nothing to update, which keeps the version
        // table at one row.
        Statement update = prepare("UPDATE " + versionTable + " SET " + VersionColumn + "=?",
                                   "Nembrik::DVStore::updateStoreVersion");
        if (!update)
            return false;
        sqlite3_bind_int64(update.get(), 1, version);
        if (sqlite3_step(update.get()) != SQLITE_DONE) {
            LOG(ERROR) << "Nembrik::DVStore::updateStoreVersion: error executing store version update statement"
                       << " : " << errorMessage(m_db);
            return false;
        }
    }
    // The count belongs to the latest finished write on the connection, so it must be read before
    // any other write. Zero means that the table has no row yet.
    if (sqlite3_changes(m_db) == 0) {
        Statement insert = prepare("INSERT INTO " + versionTable + " VALUES (?)",
                                   "Nembrik::DVStore::saveStoreVersion");
        if (!insert)
            return false;
        sqlite3_bind_int64(insert.get(), 1, version);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            LOG(ERROR) << "Nembrik::DVStore::saveStoreVersion: error executing version update statement on store "
                       << m_tableName << " : " << errorMessage(m_db);
            return false;
        }
    }
    // Inside a caller's transaction success means only that the statements ran; the version is
    // durable once the caller commits. txn was never begun in that case and its destructor does
    // nothing.
    return !ownTransaction || txn.commit();
}

void DVStore::createIndexes()
{
    // Missing indexes are collected by reading alone, so an ordinary opening, where they all
    // exist, takes no write lock.
    std::vector<std::pair<std::string, std::string>> missing;   // index name, column
    for (const std::string &column : getIndexedColumns()) {
        if (!findColumn(column))
            continue;   // the table lacks the column (an upgrade that did not run)
        // Table t and column c give the index name t_c_idx. The lookup goes by name, so changing
        // this pattern would create a second set of indexes in existing databases.
        const std::string index = m_tableName + "_" + column + "_idx";
        Statement stmt = prepare("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?",
                                 "Nembrik::DVStore::initialize");
        if (!stmt)
            return;
        sqlite3_bind_text(stmt.get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            missing.emplace_back(index, column);
    }
    if (missing.empty() || sqlite3_db_readonly(m_db, "main") == 1)
        return;
    // Without the indexes the store works, only slower: a failure here is not fatal.
    Transaction txn(m_db, m_tableName, "Nembrik::DVStore::initialize");
    // All missing indexes share this transaction: if one cannot be created, the return rolls back
    // those made before it in this call.
    if (!txn.begin())
        return;
    for (const auto &index : missing)
        if (!execSql("CREATE INDEX IF NOT EXISTS " + index.first + " ON " + m_tableName + " ("
                         + index.second + ")",
                     "Nembrik::DVStore::initialize"))
            return;
    txn.commit();
}

bool DVStore::addColumnIfMissing(const std::string &column, const std::string &typeWord,
                                 const std::string &defaultValue)
{
    // A column that already exists counts as success, so an upgrade may repeat the call after an
    // earlier partial run. The new column is not in m_columns until initializeColumns runs again.
    const char *method = "Nembrik::DVStore::addColumnIfMissing";
    if (!QueryFilter::isIdentifier(column) || !QueryFilter::isIdentifier(typeWord)
        || (typeWord != "TEXT" && !defaultValue.empty() && !isNumberLiteral(defaultValue))) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    {
        // The block ends the loan before ALTER TABLE runs, so no statement is still reading the
        // schema at that point.
        Statement info = prepare("PRAGMA table_info(" + m_tableName + ")", method);
        if (!info)
            return false;
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
            const unsigned char *name = sqlite3_column_text(info.get(), 1);
            if (name && column == reinterpret_cast<const char *>(name))
                return true;
        }
    }
    // DDL takes no parameters: the default is a class constant, checked above, and a text
    // default is quoted by SQLite itself.
    std::string sql = "ALTER TABLE " + m_tableName + " ADD COLUMN " + column + " " + typeWord;
    // Without a default, rows already in the table read as NULL in the new column, which readEntry
    // turns into an empty text or 0.
    if (!defaultValue.empty()) {
        if (typeWord == "TEXT") {
            // %Q adds the quotes and doubles those inside: it's becomes 'it''s'. The result is
            // null when memory runs out, and the default is then the empty text; the buffer
            // belongs to SQLite's allocator and goes back through sqlite3_free.
            char *quoted = sqlite3_mprintf("%Q", defaultValue.c_str());
            sql += std::string(" DEFAULT ") + (quoted ? quoted : "''");
            sqlite3_free(quoted);
        } else {
            sql += " DEFAULT " + defaultValue;
        }
    }
    // This opens a transaction of its own, so it fails when called inside one; an upgrade cannot
    // wrap several of these calls in a single transaction.
    Transaction txn(m_db, m_tableName, method);
    if (!txn.begin())
        return false;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        LOG(ERROR) << method << ": Cannot add column " << column << " because " << errorMessage(m_db);
        return false;
    }
    return txn.commit();
}

// ---- helpers --------------------------------------------------------------------------------

bool DVStore::checkReady(const char *method) const
{
    // The state is read without m_mutex. That holds as long as initialize has finished before the
    // store is shared between threads.
    if (m_state == State::Ready)
        return true;
    LOG(ERROR) << method << ": cache not initialized for store " << m_tableName;
    return false;
}

// For statements that have neither parameters nor rows to read; they are compiled for this one run
// and do not enter the statement cache.
bool DVStore::execSql(const std::string &sql, const char *method)
{
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    LOG(ERROR) << method << ": error executing SQL statement on store " << m_tableName << " : "
               << errorMessage(m_db);
    return false;
}

// Also the gate for column names given by callers: a name is joined into SQL only after it matched
// a mapped column here. The pointer is valid until initializeColumns rebuilds m_columns.
const ColumnDescriptor *DVStore::findColumn(const std::string &name) const
{
    for (const ColumnDescriptor &column : m_columns)
        if (column.name == name)
            return &column;
    return nullptr;
}

// The order is that of the table, hence that of SELECT *, which lets this list serve as the column
// description for such queries.
const std::vector<const ColumnDescriptor *> &DVStore::allColumns() const
{
    return m_allColumns;
}

// The caller owns the result. persistent tells SQLite that the statement will be kept for long, so
// it avoids its small lookaside memory for it.
sqlite3_stmt *DVStore::prepareRaw(const std::string &sql, bool persistent, const char *method)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()),
                           persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr)
            != SQLITE_OK
        || !stmt) {
        // An SQL text with no statement in it prepares as OK with a null result, so null is
        // treated as a failure too.
        LOG(ERROR) << method << ": error preparing SQL query on store " << m_tableName << " : "
                   << errorMessage(m_db);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// The cache is keyed by the whole SQL text, so equal texts share one sqlite3_stmt. Two loans of
// the same text must not be alive together: stepping or releasing one would disturb the other.
DVStore::Statement DVStore::prepare(const std::string &sql, const char *method)
{
    const auto cached = m_statements.find(sql);
    if (cached != m_statements.end())
        return Statement(cached->second, true);
    const bool cache = m_statements.size() < MaxCachedStatements;
    sqlite3_stmt *stmt = prepareRaw(sql, cache, method);
    if (stmt && cache)
        m_statements.emplace(sql, stmt);
    // The flag decides who owns the statement: true leaves it to the cache and the loan just
    // resets it, false makes the loan finalise it. A null statement is passed on for the caller to
    // test.
    return Statement(stmt, cache);
}

// Finds the statement by the set of columns to write, so the usual call need not build any SQL.
// bound is an output as well: its order is the order in which the caller must bind.
DVStore::Statement DVStore::prepareWrite(bool update, const DVStoreEntry &entry,
                                         std::vector<const ColumnDescriptor *> &bound,
                                         const char *method)
{
    writtenColumns(entry, bound);
    // An empty bound list tells the caller that the entry has nothing to write; a null statement
    // with a filled list means that preparation failed.
    if (bound.empty())
        return Statement(nullptr, false);
    // The mask has 64 bits, so a wider table goes through the cache keyed by SQL text instead.
    if (m_columns.size() > 64)
        return prepare(update ? formatUpdateItemStmt(bound) : formatInsertItemStmt(bound), method);
    uint64_t mask = 0;
    // Columns at positions 0 and 2 give 1 + 4 = 5. bound follows the order of m_columns, so one
    // mask stands for one column order and thus for one SQL text.
    for (const ColumnDescriptor *column : bound)
        mask |= uint64_t(1) << column->position;
    // The same mask needs different SQL for an insert and an update, hence a map for each.
    auto &shapes = update ? m_updateShapes : m_insertShapes;
    const auto cached = shapes.find(mask);
    if (cached != shapes.end())
        return Statement(cached->second, true);
    sqlite3_stmt *stmt = prepareRaw(
        update ? formatUpdateItemStmt(bound) : formatInsertItemStmt(bound), true, method);
    if (stmt)
        shapes.emplace(mask, stmt);
    return Statement(stmt, true);
}

// No loan may be alive when this runs, as its statement would be finalised under it. A statement
// sits in just one of the three maps, so it is finalised once.
void DVStore::clearStatementCache()
{
    for (auto *cache : {&m_insertShapes, &m_updateShapes})
        for (auto &entry : *cache)
            sqlite3_finalize(entry.second);
    for (auto &entry : m_statements)
        sqlite3_finalize(entry.second);
    m_statements.clear();
    m_insertShapes.clear();
    m_updateShapes.clear();
}

void DVStore::writtenColumns(const DVStoreEntry &entry,
                             std::vector<const ColumnDescriptor *> &bound) const
{
    bound.clear();
    for (const ColumnDescriptor &column : m_columns) {
        // SQLite assigns this value on insert, and leaving it out also keeps an update from
        // changing the key.
        if (column.autoIncrement)
            continue;
        // The column's own map first: the usual case needs one lookup.
        bool present = false;
        switch (column.type) {
        case ColumnType::Text: present = entry.findStringProperty(column.name).has_value(); break;
        case ColumnType::Int32:
        case ColumnType::UInt32: present = entry.findIntProperty(column.name).has_value(); break;
        case ColumnType::Int64:
        case ColumnType::UInt64: present = entry.findInt64Property(column.name).has_value(); break;
        }
        // hasProperty catches a value set under another type than the column's. A property that is
        // absent altogether is not written: an insert leaves it to the column's default and an
        // update leaves the stored value as it is.
        if (present || entry.hasProperty(column.name))
            bound.push_back(&column);
    }
}

std::string DVStore::formatInsertItemStmt(const std::vector<const ColumnDescriptor *> &bound) const
{
    std::string names;
    for (const ColumnDescriptor *column : bound)
        names += (names.empty() ? "" : ",") + column->name;
    // Columns a and b of table t give "INSERT INTO t (a,b) VALUES (?,?)", with the placeholders in
    // the order of bound.
    return "INSERT INTO " + m_tableName + " (" + names + ") VALUES (" + placeholders(bound.size())
           + ")";
}

std::string DVStore::formatUpdateItemStmt(const std::vector<const ColumnDescriptor *> &bound) const
{
    std::string sets;
    for (const ColumnDescriptor *column : bound)
        sets += (sets.empty() ? "" : ",") + column->name + "=?";
    // Columns a and b with key id give "UPDATE t SET a=?,b=? WHERE id=?". The key is the last
    // parameter, one past those of bound.
    return "UPDATE " + m_tableName + " SET " + sets + " WHERE " + m_keyColumn + "=?";
}

// Resolves names, types and layout fields once so that readEntry need not do it for each row.
// columns must list the result columns of the statement in their order, since i becomes the index
// used to fetch the value.
DVStore::ReadPlan DVStore::makeReadPlan(const std::vector<const ColumnDescriptor *> &columns,
                                        const DVEntryLayout *layout)
{
    ReadPlan plan;
    plan.layout = layout;
    plan.columns.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnDescriptor &column = *columns[i];
        FieldType type = FieldType::Text;
        switch (column.type) {
        case ColumnType::Text: type = FieldType::Text; break;
        case ColumnType::Int32:
        case ColumnType::UInt32: type = FieldType::Int32; break;
        case ColumnType::Int64:
        case ColumnType::UInt64: type = FieldType::Int64; break;
        }
        // With no layout the field is -1. A negative field sends the column through the setters
        // that go by name.
        const int field = layout ? layout->find(column.name, type) : -1;
        plan.columns.push_back({static_cast<int>(i), internFieldName(column.name), column.type, field});
    }
    // Each item carries its own result index, so sorting by name does not change which value it
    // reads.
    std::sort(plan.columns.begin(), plan.columns.end(),
              [](const ReadPlan::Column &a, const ReadPlan::Column &b) { return *a.name < *b.name; });
    plan.row.reserve(columns.size());
    return plan;
}

void DVStore::readEntry(ReadPlan &plan, sqlite3_stmt *stmt, DVStoreEntry &entry)
{
    // The plan may have been made from another entry, so the layout pointers are compared for each
    // row. If they differ, all columns go through the named setters, because the field numbers
    // would not fit.
    const bool byLayout = plan.layout && entry.getLayout() == plan.layout;
    plan.row.clear();
    for (const ReadPlan::Column &column : plan.columns) {
        const bool slot = byLayout && column.field >= 0;
        switch (column.type) {
        case ColumnType::Text: {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column.index));
            // The size is asked for after the text, as SQLite may convert the value when the text
            // is fetched. A NULL column has no text and becomes an empty string.
            const std::size_t size = text ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, column.index)) : 0;
            // The view points into SQLite's own memory, which the next step or a reset may
            // overwrite. loadRow at the end therefore has to run before the caller steps again.
            if (slot)
                plan.row.push_back({column.field, std::string_view(text ? text : "", size), 0});
            else
                entry.setStringField(column.name, text ? text : "", size);
            break;
        }
        case ColumnType::Int32:
        case ColumnType::UInt32:
            // sqlite3_column_int returns the low 32 bits, so an unsigned 4294967295 arrives as -1,
            // the form that bindColumn started from.
            if (slot)
                plan.row.push_back({column.field, {}, sqlite3_column_int(stmt, column.index)});
            else
                entry.setIntField(column.name, sqlite3_column_int(stmt, column.index));
            break;
        case ColumnType::Int64:
        case ColumnType::UInt64:
            if (slot)
                plan.row.push_back({column.field, {}, sqlite3_column_int64(stmt, column.index)});
            else
                entry.setInt64Field(column.name, sqlite3_column_int64(stmt, column.index));
            break;
        }
    }
    entry.loadRow(plan.row.data(), plan.row.size(), plan.spare);
}

// On failure id is InvalidEntryId and the entry's key property is -1; on success both carry the
// new row's key. A failed insert does not end the surrounding transaction by itself, so the caller
// may go on with other entries.
bool DVStore::insertLocked(DVStoreEntry &entry, uint64_t &id, const char *method)
{
    id = InvalidEntryId;
    // One list is reused for all writes to spare an allocation per row. It is guarded by m_mutex,
    // and its content lasts until the next prepareWrite.
    std::vector<const ColumnDescriptor *> &bound = m_bound;
    Statement stmt = prepareWrite(false, entry, bound, method);
    if (!stmt) {
        if (bound.empty())
            LOG(ERROR) << method << ": cannot insert item with an empty SQL statement on store "
                       << m_tableName;
        else
            m_writeFailed = true; // the statement did not prepare: logged by prepare
        entry.setIntProperty(m_keyColumn, -1);
        return false;
    }
    for (std::size_t i = 0; i < bound.size(); ++i)
        bindColumn(stmt.get(), static_cast<int>(i + 1), *bound[i], entry);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LOG(ERROR) << method << ": error executing SQL statement on store " << m_tableName << " : "
                   << errorMessage(m_db);
        m_writeFailed = true;
        entry.setIntProperty(m_keyColumn, -1);
        return false;
    }
    // SQLite keeps this value per connection, so it must be read before the next insert. For an
    // INTEGER PRIMARY KEY it is the key itself.
    const sqlite3_int64 rowId = sqlite3_last_insert_rowid(m_db);
    // INT32_MAX is 2147483647; the next id, cast to int32_t, would normally turn into -2147483648.
    if (rowId > INT32_MAX) {
        // The key property holds 32 bits; a truncated id would address another row.
        LOG(ERROR) << method << ": row id " << rowId << " out of range on store " << m_tableName;
        // The row is already in the table at this point, so it is taken out again under the same
        // lock. deleteLocked accepts 64 bits for this case.
        deleteLocked(rowId, method);
        entry.setIntProperty(m_keyColumn, -1);
        return false;
    }
    id = static_cast<uint64_t>(rowId);
    entry.setIntProperty(m_keyColumn, static_cast<int32_t>(rowId));
    return true;
}

bool DVStore::updateLocked(const DVStoreEntry &entry, const char *method)
{
    std::vector<const ColumnDescriptor *> &bound = m_bound;
    Statement stmt = prepareWrite(true, entry, bound, method);
    if (!stmt) {
        // An entry without any writable property is refused but does not set m_writeFailed, which
        // is kept for failures of the database.
        if (bound.empty())
            LOG(ERROR) << method << ": error formatting cache update item statement";
        else
            m_writeFailed = true; // the statement did not prepare: logged by prepare
        return false;
    }
    for (std::size_t i = 0; i < bound.size(); ++i)
        bindColumn(stmt.get(), static_cast<int>(i + 1), *bound[i], entry);
    // The key follows the SET values: with two bound columns it is parameter 3.
    sqlite3_bind_int64(stmt.get(), static_cast<int>(bound.size() + 1),
                       entry.getIntProperty(m_keyColumn));
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LOG(ERROR) << method << ": error executing SQL statement on store " << m_tableName << " : "
                   << errorMessage(m_db);
        m_writeFailed = true;
        return false;
    }
    // SQLite counts matched rows even when their values stay the same, so zero means that the key
    // does not exist. That is logged and still returned as success, unlike in removeEntry.
    if (sqlite3_changes(m_db) == 0)
        LOG(WARNING) << method << ": no row with key " << entry.getIntProperty(m_keyColumn)
                     << " in store " << m_tableName;
    return true;
}

// Returns 1 when a row was deleted, 0 when the key was not there and -1 on an error, so that
// callers can log an absent row differently from a failure.
int DVStore::deleteLocked(int64_t key, const char *method)
{
    Statement stmt = prepare("DELETE FROM " + m_tableName + " WHERE " + m_keyColumn + "=?", method);
    if (!stmt)
        return -1;
    sqlite3_bind_int64(stmt.get(), 1, key);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LOG(ERROR) << method << ": error executing SQL statement on store " << m_tableName << " : "
                   << errorMessage(m_db);
        m_writeFailed = true;
        return -1;
    }
    return sqlite3_changes(m_db) > 0 ? 1 : 0;
}

// columns must describe the result columns of sql in order, and binds its placeholders in order.
// Rows read before an error stay in rows, so callers discard that list when the result is false.
bool DVStore::selectLocked(const std::string &sql, const std::vector<SqlValue> &binds,
                           const std::vector<const ColumnDescriptor *> &columns,
                           const char *method, std::vector<std::unique_ptr<DVStoreEntry>> &rows)
{
    Statement stmt = prepare(sql, method);
    if (!stmt)
        return false;
    for (std::size_t i = 0; i < binds.size(); ++i)
        bindValue(stmt.get(), static_cast<int>(i + 1), binds[i]);
    ReadPlan plan;
    bool planned = false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::unique_ptr<DVStoreEntry> entry = createEntry();
        // The layout is known only from an entry, so the plan is made with the first row. A query
        // without rows makes no plan at all.
        if (!planned) {
            plan = makeReadPlan(columns, entry->getLayout());
            plan.spare = m_readHeadroom;
            planned = true;
        }
        readEntry(plan, stmt.get(), *entry);
        rows.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        LOG(ERROR) << method << ": error reading rows on store " << m_tableName << " : "
                   << errorMessage(m_db);
        return false;
    }
    return true;
}

std::string DVStore::formatSelectStmt(const std::vector<std::string> &columns,
                                      const std::string &orderColumn, bool descending,
                                      const QueryFilter *filter,
                                      std::vector<SqlValue> &binds) const
{
    // Fills binds along with the text, so the two must be used together. Without a filter, the one
    // from createQueryFilter builds the statement.
    if (filter)
        return filter->getSelectStmt(columns, m_tableName, orderColumn, descending, binds);
    return createQueryFilter()->getSelectStmt(columns, m_tableName, orderColumn, descending, binds);
}

// ---- entry operations -----------------------------------------------------------------------

bool DVStore::addEntry(DVStoreEntry *entry)
{
    uint64_t id = 0;
    return addEntry(entry, id);
}

bool DVStore::addEntry(DVStoreEntry *entry, uint64_t &id)
{
    const char *method = "Nembrik::DVStore::addEntry";
    // Set before the checks, so every early return leaves the caller with an invalid id instead of
    // an old value.
    id = InvalidEntryId;
    if (!entry) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    // std::mutex cannot be locked twice by one thread, so code from here on may call the Locked
    // helpers but none of the public operations that lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    // If the batch cannot start, the entry gets the key -1, the same mark that a failed insert
    // leaves.
    if (!joinBatchLocked(method)) {
        entry->setIntProperty(m_keyColumn, -1);
        return false;
    }
    const bool stored = insertLocked(*entry, id, method);
    // Run after every batched write, because an error in that write may have made SQLite roll back
    // the whole batch. Within a batch, true means inserted, not yet committed.
    checkBatchLocked(method);
    return stored;
}

void DVStore::releasePagesAfter(std::size_t rows)
{
    // Many rows read or written at once: the pages they touched are given back, not kept for the
    // next call (a pass writes its rows in batches while it holds both sides of the tree).
    if (rows >= kRowsThatReleasePages)
        sqlite3_db_release_memory(m_db);
}

bool DVStore::addEntries(const std::vector<DVStoreEntry *> &entries)
{
    std::vector<uint64_t> ids;
    const bool result = addEntries(entries, ids);
    // The sizes differ when the call below returned before sizing the list, as it does while the
    // store is not ready.
    if (ids.size() != entries.size()) {
        LOG(ERROR) << "Nembrik::DVStore::addEntries: Size mismatch, missing inserted entries id ("
                   << ids.size() << "," << entries.size() << ")";
        return false;
    }
    return result;
}

bool DVStore::addEntries(const std::vector<DVStoreEntry *> &entries, std::vector<uint64_t> &ids)
{
    const char *method = "Nembrik::DVStore::addEntries";
    if (!checkReady(method))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    commitBatchLocked(method);   // a write of many rows keeps its own transactions
    // Ids are appended: what the caller had in the list stays, and ids[base + i] belongs to
    // entries[i]. With two ids already there, the first entry's id lands at index 2.
    const std::size_t base = ids.size();
    ids.resize(base + entries.size(), InvalidEntryId);
    auto dropFrom = [&](std::size_t first) {   // entries not stored after a failed transaction
        for (std::size_t i = first; i < entries.size(); ++i) {
            ids[base + i] = InvalidEntryId;
            if (entries[i])
                entries[i]->setIntProperty(m_keyColumn, -1);
        }
    };
    bool result = true;
    for (std::size_t start = 0; start < entries.size(); start += BatchSize) {
        const std::size_t end = std::min(entries.size(), start + BatchSize);
        Transaction txn(m_db, m_tableName, method, &m_writeFailed);
        if (!txn.begin()) {
            // Earlier groups are committed and keep their ids. If BatchSize were 100 and the
            // second of three groups in 250 entries failed, the first 100 would stay stored and
            // the other 150 would be marked as not stored.
            dropFrom(start);
            return false;
        }
        for (std::size_t i = start; i < end; ++i) {
            // A null entry is skipped with its id left invalid, and the rest of the group is still
            // stored. After a false result the ids tell which entries made it.
            if (!entries[i]) {
                LOG(ERROR) << method << ": cannot insert item with an empty SQL statement on store "
                           << m_tableName;
                result = false;
                continue;
            }
            if (!insertLocked(*entries[i], ids[base + i], method))
                result = false;
        }
        // insertLocked has already given these entries keys, which are void once the commit fails.
        // dropFrom resets the whole group and all entries after it.
        if (!txn.commit()) {
            dropFrom(start);
            return false;
        }
    }
    releasePagesAfter(entries.size());
    return result;
}

bool DVStore::updateEntry(const DVStoreEntry *entry)
{
    const char *method = "Nembrik::DVStore::updateEntry";
    if (!entry) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!joinBatchLocked(method))
        return false;
    // True also when no row had the entry's key; updateLocked just logs a warning for that.
    const bool stored = updateLocked(*entry, method);
    checkBatchLocked(method);
    return stored;
}

bool DVStore::updateEntries(const std::vector<DVStoreEntry *> &entries)
{
    const char *method = "Nembrik::DVStore::updateEntries";
    if (!checkReady(method))
        return false;
    // An empty list is a success and returns before the open batch is touched; removeEntries
    // treats an empty list as an error.
    if (entries.empty())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    commitBatchLocked(method);   // a write of many rows keeps its own transactions
    // All updates share one transaction and are not split by BatchSize, so a failed commit loses
    // every one of them.
    Transaction txn(m_db, m_tableName, method, &m_writeFailed);
    if (!txn.begin())
        return false;
    bool result = true;
    for (const DVStoreEntry *entry : entries) {
        if (!entry) {
            LOG(ERROR) << method << ": cannot insert item with an empty SQL statement";
            result = false;
            continue;
        }
        if (!updateLocked(*entry, method))
            result = false;
    }
    // The order of the operands matters: the commit must run even when result is false, so that
    // the entries that did succeed are kept. The other way round, it would be skipped and txn
    // would roll back.
    return txn.commit() && result;
}

bool DVStore::removeEntry(const DVStoreEntry *entry)
{
    const char *method = "Nembrik::DVStore::removeEntry";
    if (!entry) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!joinBatchLocked(method))
        return false;
    // The key is read from the entry's own property, so an entry marked -1 by a failed insert
    // normally matches no row.
    const int32_t key = entry->getIntProperty(m_keyColumn);
    const int removed = deleteLocked(key, method);
    checkBatchLocked(method);
    if (removed == 0)
        LOG(INFO) << method << ": cannot remove item " << key;
    // A key that was not in the table gives false as well, not just a database error.
    return removed == 1;
}

bool DVStore::removeEntries(const std::vector<uint32_t> &keys)
{
    const char *method = "Nembrik::DVStore::removeEntries";
    if (keys.empty()) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    commitBatchLocked(method);   // a write of many rows keeps its own transactions
    bool result = true;
    Transaction txn(m_db, m_tableName, method, &m_writeFailed);
    if (!txn.begin())
        return false;
    std::size_t removedInBatch = 0;
    for (const uint32_t key : keys) {
        const int removed = deleteLocked(key, method);
        // An absent key makes the final result false but does not stop the others from being
        // deleted.
        if (removed != 1) {
            if (removed == 0)
                LOG(INFO) << method << ": cannot remove item " << key << " from store " << m_tableName;
            result = false;
            continue;
        }
        // Only rows really deleted are counted, so absent keys do not bring the next commit
        // nearer.
        if (++removedInBatch == BatchSize) {
            // Commits what is done and starts the next transaction on the same object. Deletions
            // committed earlier stay in effect if a later group fails.
            if (!txn.commit() || !txn.begin())
                return false;
            removedInBatch = 0;
        }
    }
    // Commits the last, partly filled group. It may be empty when the deletions were an exact
    // multiple of BatchSize.
    const bool committed = txn.commit();
    releasePagesAfter(keys.size());
    return committed && result;
}

bool DVStore::removeAllEntries()
{
    const char *method = "Nembrik::DVStore::removeAllEntries";
    if (!checkReady(method))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    commitBatchLocked(method);   // a write of many rows is not batched
    // With the batch closed this runs as a single autocommitted statement, so either all rows go
    // or none.
    Statement stmt = prepare("DELETE FROM " + m_tableName, method);
    if (!stmt)
        return false;
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LOG(ERROR) << method << ": error executing SQL statement on store " << m_tableName << " : "
                   << errorMessage(m_db);
        m_writeFailed = true;
        return false;
    }
    return true;
}

// ---- write batching -------------------------------------------------------------------------

void DVStore::beginBatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No transaction starts here; joinBatchLocked opens it at the first single-row write, so a
    // batch without writes never takes the write lock.
    m_batching = true;
}

bool DVStore::commitBatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Batching stays on: the next single-row write opens a fresh transaction. With nothing open
    // this returns true.
    return commitBatchLocked("Nembrik::DVStore::commitBatch");
}

bool DVStore::endBatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Writes after this are committed one by one again, whether or not the last commit succeeds.
    m_batching = false;
    return commitBatchLocked("Nembrik::DVStore::endBatch");
}

void DVStore::discardBatch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batching = false;
    // Nothing is sent when the batch never opened or SQLite has already rolled it back.
    if (m_batchOpen && sqlite3_get_autocommit(m_db) == 0)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_batchOpen = false;
}

// True means that the caller may write: into the open batch, into one begun here, or on its own
// when batching is off.
bool DVStore::joinBatchLocked(const char *method)
{
    if (!m_batching || m_batchOpen)
        return true;
    // From here until the batch is committed or rolled back this connection holds the write lock,
    // and writers on other connections wait for it, so long batches should be committed now and
    // then.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LOG(ERROR) << method << ": cannot begin a transaction on store " << m_tableName << " : "
                   << errorMessage(m_db);
        m_writeFailed = true;
        return false;
    }
    m_batchOpen = true;
    return true;
}

void DVStore::checkBatchLocked(const char *method)
{
    // Autocommit being on while m_batchOpen is set shows that SQLite ended the transaction itself,
    // taking the earlier writes of the batch with it. Clearing the flag lets the next write open a
    // new batch instead of running outside one.
    if (!m_batchOpen || sqlite3_get_autocommit(m_db) == 0)
        return;
    LOG(ERROR) << method << ": the open batch of store " << m_tableName << " was rolled back";
    m_batchOpen = false;
    m_writeFailed = true;
}

bool DVStore::commitBatchLocked(const char *method)
{
    if (!m_batchOpen)
        return true;
    // Cleared before the COMMIT because the batch is over either way: it is committed, or rolled
    // back below.
    m_batchOpen = false;
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    LOG(ERROR) << method << ": SQL error commiting changes to DB statement on store " << m_tableName
               << " : " << errorMessage(m_db);
    m_writeFailed = true;
    // A COMMIT that fails as busy leaves the transaction open. Without the ROLLBACK the connection
    // would keep its lock and the next BEGIN would fail.
    if (sqlite3_get_autocommit(m_db) == 0)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool DVStore::getAllEntries(const std::vector<std::string> &columns,
                            const std::string &orderColumn, bool descending,
                            const QueryFilter *filter, DVStoreEntryList &out)
{
    const char *method = "Nembrik::DVStore::getAllEntries";
    // The rows are new objects that out must take over; a list that does not own its entries
    // cannot do that.
    if (out.isNotOwning()) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    std::vector<const ColumnDescriptor *> read;
    for (const std::string &name : columns) {
        const ColumnDescriptor *column = findColumn(name);
        if (!column) {
            LOG(ERROR) << method << ": cannot find column " << name << " in store " << m_tableName;
            return false;
        }
        read.push_back(column);
    }
    // SQL for an empty column list has to return the columns in table order, because the values
    // are fetched by position from this list.
    if (columns.empty())
        read = allColumns();
    // The name becomes part of the ORDER BY text, so it has to be a mapped column. An empty name
    // is let through.
    if (!orderColumn.empty() && !findColumn(orderColumn)) {
        LOG(ERROR) << method << ": cannot find column " << orderColumn << " in store " << m_tableName;
        return false;
    }
    std::vector<SqlValue> binds;
    const std::string sql = formatSelectStmt(columns, orderColumn, descending, filter, binds);
    if (sql.empty()) {
        LOG(ERROR) << method << ": invalid query filter for store " << m_tableName;
        return false;
    }
    // Rows are gathered here first, so out is unchanged when the read fails, and the lock is
    // already released when they are moved over.
    std::vector<std::unique_ptr<DVStoreEntry>> rows;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!selectLocked(sql, binds, read, method, rows))
            return false;
        // A read of many rows filled the page cache with pages the caller now holds as entries:
        // give them back (a pass holds the whole cache while it scans).
        releasePagesAfter(rows.size());
    }
    for (auto &row : rows)
        out.push_back(std::move(row));
    return true;
}

// Names the columns present in the table, in its order; a class column that an upgrade has not
// added yet is not among them.
std::vector<std::string> DVStore::getColumnNames() const
{
    std::vector<std::string> names;
    names.reserve(m_columns.size());
    for (const ColumnDescriptor &column : m_columns)
        names.push_back(column.name);
    return names;
}

bool DVStore::getAllEntries(DVStoreEntryList &out, const std::string &orderColumn, bool descending,
                            const QueryFilter *filter)
{
    return getAllEntries({}, orderColumn, descending, filter, out);
}

std::unique_ptr<DVStoreEntry> DVStore::getEntry(const std::string &column, const std::string &value)
{
    const char *method = "Nembrik::DVStore::getEntry";
    if (!checkReady(method))
        return nullptr;
    // Only the value can be bound; the column name is joined into the text and so must be known.
    if (!findColumn(column)) {
        LOG(ERROR) << method << ": cannot find column " << column << " in store " << m_tableName;
        return nullptr;
    }
    // Of several matching rows the last one in table order wins.
    const std::string sql = "SELECT * FROM " + m_tableName + " WHERE " + column + "=? ORDER BY "
                            + m_keyColumn + " DESC LIMIT 1";
    std::vector<std::unique_ptr<DVStoreEntry>> rows;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The value is bound as text. SQLite converts it when compared with an INTEGER column, so "42"
    // finds the number 42. Null is returned for a failed read as well as for no match.
    if (!selectLocked(sql, {SqlValue(value)}, allColumns(), method, rows) || rows.empty())
        return nullptr;
    return std::move(rows.back());
}

std::unique_ptr<DVStoreEntry> DVStore::getEntry(uint32_t key)
{
    const char *method = "Nembrik::DVStore::getEntry";
    if (!checkReady(method))
        return nullptr;
    const std::string sql = "SELECT * FROM " + m_tableName + " WHERE " + m_keyColumn + "=?";
    std::vector<std::unique_ptr<DVStoreEntry>> rows;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key is widened to 64 bits, so keys above INT32_MAX are compared as positive numbers.
    if (!selectLocked(sql, {SqlValue(int64_t(key))}, allColumns(), method, rows) || rows.empty())
        return nullptr;
    return std::move(rows.back());
}

bool DVStore::getEntries(const std::vector<uint32_t> &keys, DVStoreEntryList &out)
{
    const char *method = "Nembrik::DVStore::getEntries";
    if (out.isNotOwning()) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    // An IN query returns rows in no promised order, so they are held by key here and handed out
    // afterwards in the caller's order.
    std::map<int64_t, std::unique_ptr<DVStoreEntry>> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<const ColumnDescriptor *> &columns = allColumns();
        // SQLite limits the parameters of one statement, so the keys are queried in groups. The
        // last group may be shorter and then has an SQL text of its own.
        for (std::size_t start = 0; start < keys.size(); start += KeysPerSelect) {
            const std::size_t count = std::min(KeysPerSelect, keys.size() - start);
            std::vector<SqlValue> binds;
            binds.reserve(count);
            for (std::size_t i = start; i < start + count; ++i)
                binds.emplace_back(int64_t(keys[i]));
            const std::string sql = "SELECT * FROM " + m_tableName + " WHERE " + m_keyColumn
                                    + " IN (" + placeholders(count) + ")";
            std::vector<std::unique_ptr<DVStoreEntry>> rows;
            if (!selectLocked(sql, binds, columns, method, rows))
                return false;   // rows of earlier batches are released with found
            for (auto &row : rows) {
                const int64_t key = row->getIntProperty(m_keyColumn);
                found[key] = std::move(row);
            }
        }
    }
    for (const uint32_t key : keys) {
        const auto it = found.find(key);
        // A repeated key finds a null pointer, as its entry was moved out the first time. Keys 7,
        // 3, 7, 9 with rows 3 and 7 in the table append 7 and then 3; the missing 9 is skipped and
        // the result is still true.
        if (it != found.end() && it->second)
            out.push_back(std::move(it->second));
    }
    return true;
}

bool DVStore::reloadEntry(DVStoreEntry *entry)
{
    const char *method = "Nembrik::DVStore::reloadEntry";
    if (!entry) {
        LOG(ERROR) << method << ": invalid parameter";
        return false;
    }
    if (!checkReady(method))
        return false;
    const std::string sql = "SELECT * FROM " + m_tableName + " WHERE " + m_keyColumn + "=?";
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement stmt = prepare(sql, method);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, entry->getIntProperty(m_keyColumn));
    // Made from the entry's own layout, so its columns can go straight into the layout's fields.
    ReadPlan plan = makeReadPlan(allColumns(), entry->getLayout());
    int rc;
    // The key is unique, so this runs at most once. If the row is gone, the entry keeps its
    // present values and the result is still true.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        readEntry(plan, stmt.get(), *entry);
    if (rc != SQLITE_DONE) {
        LOG(ERROR) << method << ": error reading rows on store " << m_tableName << " : "
                   << errorMessage(m_db);
        return false;
    }
    return true;
}

std::unique_ptr<QueryFilter> DVStore::createQueryFilter() const
{
    // Supplies the statement builder that formatSelectStmt falls back on when the caller passes no
    // filter.
    return std::make_unique<QueryFilter>();
}

bool DVStore::isReadOnly() const
{
    // Takes m_mutex itself and so must not be called from a Locked helper. A store whose database
    // did not open has no connection and answers false.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db && sqlite3_db_readonly(m_db, "main") == 1) {
        LOG(ERROR) << "Read-only db: " << m_tableName;
        return true;
    }
    return false;
}

} // namespace Nembrik
