#pragma once

#include "dovaris/DVStoreEntryTmpl.h"
#include "dovaris/ItemsList.h"
#include "dovaris/QueryFilter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nembrik {

using DVStoreEntryList = ItemsList<DVStoreEntry>;

/// One table of entries. Operations with a bool result return true on success; failures are
/// logged by the store. Entries returned are created by the store and owned by the caller; the
/// lists passed in must own their entries (not-owning lists are refused by the readers).
class DVStoreInterface
{
public:
    /// The id given to an entry whose insert failed (all 64 bits set; -1 as its int key).
    static constexpr uint64_t InvalidEntryId = ~uint64_t(0);

    virtual ~DVStoreInterface() = default;

    /// Inserts the entry and sets its key property to the new row id.
    virtual bool addEntry(DVStoreEntry *entry) = 0;
    /// addEntries with ids, checking that one id came back per entry.
    virtual bool addEntries(const std::vector<DVStoreEntry *> &entries) = 0;
    /// Inserts in transactions of 250 rows and appends one id per entry to ids (InvalidEntryId
    /// for an entry that was not stored). A failing entry does not keep the others out; a failing
    /// BEGIN or COMMIT rolls its batch back and ends the call. False when any entry is missing.
    virtual bool addEntries(const std::vector<DVStoreEntry *> &entries,
                            std::vector<uint64_t> &ids) = 0;
    /// Rewrites the columns the entry holds in the row of its key; other columns keep their values.
    virtual bool updateEntry(const DVStoreEntry *entry) = 0;
    /// updateEntry for every entry in one transaction; false when any entry or the COMMIT failed
    /// (a failed COMMIT rolls every entry back).
    virtual bool updateEntries(const std::vector<DVStoreEntry *> &entries) = 0;
    /// Deletes the row of the entry's key; false when no row was deleted.
    virtual bool removeEntry(const DVStoreEntry *entry) = 0;
    /// Deletes the rows of the keys in transactions; false for an empty list, a key without a row
    /// or a failed transaction.
    virtual bool removeEntries(const std::vector<uint32_t> &keys) = 0;
    virtual bool removeAllEntries() = 0;
    /// Appends one new entry per row, reading only the given columns (all for none). The order
    /// column ("" for no order) and the column names must be columns of the store; the filter
    /// (may be null) stays the caller's.
    virtual bool getAllEntries(const std::vector<std::string> &columns,
                               const std::string &orderColumn, bool descending,
                               const QueryFilter *filter, DVStoreEntryList &out) = 0;
    virtual bool getAllEntries(DVStoreEntryList &out, const std::string &orderColumn,
                               bool descending, const QueryFilter *filter) = 0;
    /// The row whose column equals value (compared with SQLite's "=" and the column's affinity);
    /// the one with the highest key when several match; null for none or on failure.
    virtual std::unique_ptr<DVStoreEntry> getEntry(const std::string &column,
                                                   const std::string &value) = 0;
    virtual std::unique_ptr<DVStoreEntry> getEntry(uint32_t key) = 0;
    /// Appends the entries of the keys in the order of the list; keys without a row are skipped
    /// and a repeated key yields its entry once.
    virtual bool getEntries(const std::vector<uint32_t> &keys, DVStoreEntryList &out) = 0;
    /// Re-reads the row of the entry's key into the entry; true also when no row matched.
    virtual bool reloadEntry(DVStoreEntry *entry) = 0;
    /// A new filter of the store's kind.
    virtual std::unique_ptr<QueryFilter> createQueryFilter() const = 0;
    virtual bool isReadOnly() const = 0;
    virtual bool isInitFailed() const = 0;
    /// True once a write of this store failed in the database (locked past the busy wait, a
    /// damaged file, a full disk): what the caller meant to record may be missing. It stays set.
    virtual bool hasFailedWrite() const { return false; }
    /// The names of the columns the store reads, in table order; none when it cannot tell.
    virtual std::vector<std::string> getColumnNames() const { return {}; }

    /// Write batching. After beginBatch the single-row writes (addEntry, updateEntry,
    /// removeEntry) share one open transaction until commitBatch or endBatch; the writes of many
    /// rows commit it first and keep their own. Reads through the store see the open writes; other
    /// connections and a kill do not: a caller batches only writes whose loss the next pass
    /// recovers from, and commits where a write must be on disk before it goes on. A commit that
    /// fails rolls the open writes back and counts as a failed write (hasFailedWrite). Stores
    /// without transactions write at once and commit nothing.
    virtual void beginBatch() {}
    /// False when the commit failed.
    virtual bool commitBatch() { return true; }
    /// Commits and ends batching; false when the commit failed.
    virtual bool endBatch() { return true; }
    /// Rolls the open writes back and ends batching.
    virtual void discardBatch() {}
};

} // namespace Nembrik
