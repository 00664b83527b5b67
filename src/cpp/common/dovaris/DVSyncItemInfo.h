#pragma once

#include "dovaris/DVSyncableItem.h"

#include <cstdint>
#include <string>

namespace Nembrik {

/// The server's verdict on an uploaded file ("validation_status"), sent as one upper-case letter.
enum class ItemValidationStatus : int32_t {
    None = -1,          // any other letter, or no status
    Scanning = 0,       // V
    Accepted = 1,       // U
    Copyrighted = 2,    // C
    Illicit = 3,        // I
    VirusFound = 4,     // X
    Awaiting = 5,       // A: treated like Scanning wherever a file waits for its verdict
    UploadFailed = 6,   // F: to be uploaded again
};

/// The record of one file. A new record has no fields at all.
class DVSyncItemInfo : public DVSyncableItem
{
public:
    DVSyncItemInfo() : DVSyncableItem(&layout()) {}
    ~DVSyncItemInfo() override = default;

    /// The columns of the items store, in slots of their own.
    static const DVEntryLayout &layout();

    /// Copies all fields, then rewrites "remote_item_url" as its full URL. When the URL cannot be
    /// made absolute (relative and no "url") the stored value is kept as it is. The copy is a
    /// plain file record holding the address among its fields.
    DVSyncItemInfo *clone() const override;

    /// luid equal to the decimal text of id (absent id: -1): whether the local path is set;
    /// otherwise whether the luid is set.
    virtual bool hasLocalItem() const;
    /// Has a guid and the status is not UploadPending.
    virtual bool isOnServer() const;
    /// hasLocalItem(), a guid, and the status neither UploadPending nor WrittenLocally.
    virtual bool isSynced() const;
    virtual int32_t getValidationStatus() const { return getIntProperty("validation_status"); }
    /// 'V','U','C','I','X','A','F' give 0..6, any other character -1; stored through
    /// setValidationStatus.
    virtual void setValidationStatusCode(char code);
    virtual void setValidationStatus(int32_t status) { setIntProperty("validation_status", status); }

    /// The text field under key made absolute: "" for an empty value; the value itself when it has
    /// three or more characters and contains "://"; otherwise "url" directly followed by the
    /// value, or "" when "url" is empty.
    std::string getFullUrl(const std::string &key) const;

    std::string getUrl() const { return getStringProperty("url"); }
    void setUrl(const std::string &url) { setStringProperty("url", url); }
    /// The full URL of "remote_item_url" (see getFullUrl).
    std::string getRemoteItemUrl() const { return getFullUrl("remote_item_url"); }
    /// "remote_item_url" as stored, not made absolute; a record class that keeps the address
    /// apart from its fields gives it here.
    virtual std::string getStoredRemoteItemUrl() const { return getStringProperty("remote_item_url"); }
    void setRemoteItemUrl(const std::string &url) { setStringProperty("remote_item_url", url); }
    std::string getRemoteItemEtag() const { return getStringProperty("remote_item_etag"); }
    void setRemoteItemEtag(const std::string &etag) { setStringProperty("remote_item_etag", etag); }
    std::string getLocalItemEtag() const { return getStringProperty("local_item_etag"); }
    void setLocalItemEtag(const std::string &etag) { setStringProperty("local_item_etag", etag); }
    int32_t getNumUploadFailures() const { return getIntProperty("num_upload_failures"); }
    void setNumUploadFailures(int32_t count) { setIntProperty("num_upload_failures", count); }
    /// MD5 of the content, 32 lower-case hex digits; read as the text field "checksum".
    void setChecksum(const std::string &md5) { setStringProperty("checksum", md5); }

protected:
    DVSyncItemInfo(const DVSyncItemInfo &) = default;
};

} // namespace Nembrik
