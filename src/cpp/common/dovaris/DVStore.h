#pragma once

#include "dovaris/DVStoreInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Nembrik {

/// Kind of a store column and of the entry property that carries it.
enum class ColumnType : int32_t {
    Text = 0,     // TEXT, text property; NULL reads as ""
    Int32 = 1,    // INTEGER, int property
    UInt32 = 2,   // INTEGER, int property stored as its unsigned value
    Int64 = 3,    // INTEGER, int64 property
    UInt64 = 4,   // INTEGER, int64 property (stored with the same 64 bits)
};

/// One column of a store.
struct ColumnDescriptor
{
    std::string name;
    ColumnType type = ColumnType::Text;
    bool primaryKey = false;
    bool autoIncrement = false;
    int32_t position = 0;   // index in the column map and in "SELECT *" rows; 0 in class lists
};

/// One table of entries in one SQLite file, with a version table beside it. The concrete stores
/// give the schema (columns, version, version table, upgrade step, entry class) and call
/// initialize() from their constructor.
///
/// Opening: the connection uses WAL, synchronous=NORMAL and a busy timeout of 5000 ms. A file
/// whose entry table is missing (new, zero bytes, or cut off while being created) gets its
/// version table, entry table and version row in one transaction. An existing table is mapped
/// column by column: a column the class does not describe fails the store; a class column the
/// table lacks takes no part. A saved version below the current one runs upgrade() and then
/// rewrites the version row (inserting it when the table has none); a higher one is used as is.
///
/// If opening or initialising fails, isInitFailed() is true and every entry operation logs
/// ": cache not initialized for store " and returns false or null.
///
/// Every value reaches SQLite as a bound parameter; statements are prepared once per shape and
/// reused. Writers take BEGIN IMMEDIATE; a failed BEGIN or COMMIT rolls back and is reported, so
/// no operation returns with a transaction open, except while batching: then the first
/// single-row write opens a transaction (holding the file's write lock) that stays open until
/// commitBatch, endBatch, a write of many rows or the store's destruction commits it. A write
/// that SQLite answers by rolling the open transaction back (a full disk, an I/O error) loses the
/// batch and counts as a failed write. Calls are serialised by one non-recursive mutex.
class DVStore : public virtual DVStoreInterface
{
public:
    enum class State { New = 0, Ready = 1, Failed = 2 };

    /// Opens (or creates) the file; the concrete constructor then calls initialize(). The table
    /// name must be an identifier ([A-Za-z_][A-Za-z0-9_]*).
    DVStore(const std::string &tableName, const std::string &dbPath);
    ~DVStore() override;
    DVStore(const DVStore &) = delete;
    DVStore &operator=(const DVStore &) = delete;

    bool addEntry(DVStoreEntry *entry) override;
    /// Inserts one entry; id is the new row id (InvalidEntryId on failure). A row id above
    /// INT32_MAX is refused (the row is removed again), since the key property has 32 bits.
    virtual bool addEntry(DVStoreEntry *entry, uint64_t &id);
    bool addEntries(const std::vector<DVStoreEntry *> &entries) override;
    bool addEntries(const std::vector<DVStoreEntry *> &entries, std::vector<uint64_t> &ids) override;
    /// Success does not depend on a row having changed; an update that matches no row is logged
    /// as a warning.
    bool updateEntry(const DVStoreEntry *entry) override;
    bool updateEntries(const std::vector<DVStoreEntry *> &entries) override;
    bool removeEntry(const DVStoreEntry *entry) override;
    bool removeEntries(const std::vector<uint32_t> &keys) override;
    bool removeAllEntries() override;
    bool getAllEntries(const std::vector<std::string> &columns, const std::string &orderColumn,
                       bool descending, const QueryFilter *filter, DVStoreEntryList &out) override;
    bool getAllEntries(DVStoreEntryList &out, const std::string &orderColumn, bool descending,
                       const QueryFilter *filter) override;
    std::unique_ptr<DVStoreEntry> getEntry(const std::string &column,
                                           const std::string &value) override;
    std::unique_ptr<DVStoreEntry> getEntry(uint32_t key) override;
    bool getEntries(const std::vector<uint32_t> &keys, DVStoreEntryList &out) override;
    bool reloadEntry(DVStoreEntry *entry) override;
    std::unique_ptr<QueryFilter> createQueryFilter() const override;
    bool isReadOnly() const override;
    bool isInitFailed() const override { return m_state == State::Failed; }
    bool hasFailedWrite() const override { return m_writeFailed.load(); }
    std::vector<std::string> getColumnNames() const override;
    void beginBatch() override;
    bool commitBatch() override;
    bool endBatch() override;
    void discardBatch() override;

    const std::string &getTableName() const { return m_tableName; }
    const std::string &getDbPath() const { return m_dbPath; }
    State getState() const { return m_state; }
    /// The column map: the table's columns in table order, as far as the class describes them.
    const std::vector<ColumnDescriptor> &getColumnMap() const { return m_columns; }
    const std::string &getKeyColumnName() const { return m_keyColumn; }
    /// Room for that many more text bytes in every entry a read of many rows makes: a wrapper
    /// that lengthens a text of each (the root-relative path decorator) then rewrites it in
    /// place, instead of moving each entry and leaving the heap full of holes.
    void setReadHeadroom(std::size_t bytes) { m_readHeadroom = bytes; }

    /// Rows per transaction of addEntries and removeEntries, keys per SELECT of getEntries.
    static constexpr std::size_t BatchSize = 250;
    static constexpr std::size_t KeysPerSelect = 129;

protected:
    virtual uint32_t getStoreVersion() const = 0;
    virtual std::string getVersionTableName() const = 0;
    /// Brings the table from savedVersion to getStoreVersion(); runs during initialize(), before
    /// the version row is rewritten. The column map is rebuilt after it succeeds.
    virtual bool upgrade(uint32_t savedVersion) = 0;
    /// The class's columns in schema order; exactly one is the primary key.
    virtual std::vector<ColumnDescriptor> getColumns() const = 0;
    /// A new entry of the store's record class.
    virtual std::unique_ptr<DVStoreEntry> createEntry() const = 0;
    /// Columns that get an index (CREATE INDEX IF NOT EXISTS <table>_<column>_idx). Indexes do
    /// not appear in PRAGMA table_info, so the column check and the versions are unaffected.
    virtual std::vector<std::string> getIndexedColumns() const { return {}; }
    /// The SELECT text through the filter, or through createQueryFilter() when it is null; ""
    /// for an invalid filter. Values go to binds.
    virtual std::string formatSelectStmt(const std::vector<std::string> &columns,
                                         const std::string &orderColumn, bool descending,
                                         const QueryFilter *filter,
                                         std::vector<SqlValue> &binds) const;

    /// Creates or checks the schema; see the class comment. Called once by the concrete
    /// constructor.
    void initialize();
    /// For upgrade steps: ALTER TABLE ... ADD COLUMN column typeWord [DEFAULT defaultValue] in its
    /// own transaction, unless the table has the column already. The default is quoted for the
    /// type word "TEXT" and must be a number otherwise.
    bool addColumnIfMissing(const std::string &column, const std::string &typeWord,
                            const std::string &defaultValue);

    sqlite3 *connection() const { return m_db; }

private:
    class Statement;
    class Transaction;

    bool checkReady(const char *method) const;
    bool entryTableExists(bool &exists);
    bool createTables();
    bool initializeColumns();
    bool writeStoreVersion();
    uint32_t getSavedStoreVersion();
    void createIndexes();
    bool execSql(const std::string &sql, const char *method);
    const ColumnDescriptor *findColumn(const std::string &name) const;
    std::string columnDefinition(const ColumnDescriptor &column) const;

    Statement prepare(const std::string &sql, const char *method);
    /// The INSERT or UPDATE statement for the columns the entry holds, cached by that column set.
    Statement prepareWrite(bool update, const DVStoreEntry &entry,
                           std::vector<const ColumnDescriptor *> &bound, const char *method);
    sqlite3_stmt *prepareRaw(const std::string &sql, bool persistent, const char *method);
    void clearStatementCache();
    /// Frees SQLite's unused page cache after a call that touched this many rows or more.
    void releasePagesAfter(std::size_t rows);

    /// The columns an INSERT or UPDATE of the entry writes: those it holds, autoincrement ones
    /// never.
    void writtenColumns(const DVStoreEntry &entry, std::vector<const ColumnDescriptor *> &bound) const;
    std::string formatInsertItemStmt(const std::vector<const ColumnDescriptor *> &bound) const;
    std::string formatUpdateItemStmt(const std::vector<const ColumnDescriptor *> &bound) const;
    /// While batching, opens the batch's transaction unless it is open; false when it cannot.
    bool joinBatchLocked(const char *method);
    /// After a write that joined the batch: notes a transaction SQLite rolled back.
    void checkBatchLocked(const char *method);
    /// Commits the open batch; true when none is open.
    bool commitBatchLocked(const char *method);
    bool insertLocked(DVStoreEntry &entry, uint64_t &id, const char *method);
    bool updateLocked(const DVStoreEntry &entry, const char *method);
    /// 1 when a row was deleted, 0 when none, -1 on error.
    int deleteLocked(int64_t key, const char *method);
    bool selectLocked(const std::string &sql, const std::vector<SqlValue> &binds,
                      const std::vector<const ColumnDescriptor *> &columns, const char *method,
                      std::vector<std::unique_ptr<DVStoreEntry>> &rows);
    /// How to read the columns of a result row into entries of one layout: the columns that are
    /// fields of the layout go into one row load, the others by interned name in name order (so
    /// each is appended).
    struct ReadPlan
    {
        struct Column
        {
            int index;
            const std::string *name;
            ColumnType type;
            int field;   // index in the layout, -1 for none
        };
        const DVEntryLayout *layout = nullptr;
        std::vector<Column> columns;
        std::vector<DVEntryFields::RowValue> row;   // scratch of readEntry
        std::size_t spare = 0;                       // see setReadHeadroom
    };
    static ReadPlan makeReadPlan(const std::vector<const ColumnDescriptor *> &columns,
                                 const DVEntryLayout *layout);
    static void readEntry(ReadPlan &plan, sqlite3_stmt *stmt, DVStoreEntry &entry);
    const std::vector<const ColumnDescriptor *> &allColumns() const;

    sqlite3 *m_db = nullptr;
    std::string m_tableName;
    std::string m_dbPath;
    State m_state = State::New;
    std::atomic<bool> m_writeFailed{false}; // see hasFailedWrite(); never cleared
    bool m_batching = false;                   // between beginBatch and endBatch (under m_mutex)
    bool m_batchOpen = false;                  // the batch's transaction is open (under m_mutex)
    mutable std::mutex m_mutex;                // guards every statement on m_db after opening
    std::vector<ColumnDescriptor> m_columns;   // table order; positions = "SELECT *" indexes
    std::vector<const ColumnDescriptor *> m_allColumns;   // m_columns in order, for reading rows
    std::vector<const ColumnDescriptor *> m_bound;        // scratch of the write path (under m_mutex)
    std::string m_keyColumn;
    std::size_t m_readHeadroom = 0;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;   // by statement text
    std::unordered_map<uint64_t, sqlite3_stmt *> m_insertShapes;    // by bit mask of columns
    std::unordered_map<uint64_t, sqlite3_stmt *> m_updateShapes;
};

} // namespace Nembrik
