#pragma once

#include "dovaris/DVSyncItemInfo.h"
#include "ioStream/FileInputStream.h"

#include <memory>

namespace Nembrik {

/// An upload: a copy of the file record and the input stream over the local file. Without a
/// stream the upload only sends the record's metadata.
class UploadDVSyncItem
{
public:
    /// Takes ownership of both; the stream may be null.
    UploadDVSyncItem(std::unique_ptr<DVSyncItemInfo> item, std::unique_ptr<FileInputStream> stream)
        : m_stream(std::move(stream)), m_item(std::move(item))
    { }
    virtual ~UploadDVSyncItem() = default;   // the record goes first, then the stream

    UploadDVSyncItem(const UploadDVSyncItem &) = delete;
    UploadDVSyncItem &operator=(const UploadDVSyncItem &) = delete;

    DVSyncItemInfo *getItem() const { return m_item.get(); }
    /// The stream, or null for a metadata-only upload; owned here.
    FileInputStream *getStream() const { return m_stream.get(); }

private:
    // Declared stream first so that the record is destroyed before it.
    std::unique_ptr<FileInputStream> m_stream;
    std::unique_ptr<DVSyncItemInfo> m_item;
};

} // namespace Nembrik
