#pragma once

#include "dovaris/DVSyncItemInfo.h"
#include "ioStream/FileOutputStream.h"

#include <memory>

namespace Nembrik {

/// A download: a copy of the file record and the output stream on its spool file, whose current
/// size is the part already downloaded.
class DownloadDVSyncItem
{
public:
    /// Takes ownership of both.
    DownloadDVSyncItem(std::unique_ptr<DVSyncItemInfo> item,
                       std::unique_ptr<FileOutputStream> stream)
        : m_stream(std::move(stream)), m_item(std::move(item))
    { }
    virtual ~DownloadDVSyncItem() = default;   // the record goes first, then the stream

    DownloadDVSyncItem(const DownloadDVSyncItem &) = delete;
    DownloadDVSyncItem &operator=(const DownloadDVSyncItem &) = delete;

    DVSyncItemInfo *getItem() const { return m_item.get(); }
    /// The stream; owned here.
    FileOutputStream *getStream() const { return m_stream.get(); }

private:
    // Declared stream first so that the record is destroyed before it.
    std::unique_ptr<FileOutputStream> m_stream;
    std::unique_ptr<DVSyncItemInfo> m_item;
};

} // namespace Nembrik
