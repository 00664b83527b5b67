#pragma once

// Vocabulary of the sync library: source names, name patterns that keep items out of sync,
// default media extension lists and the source descriptions built from them. Every getter
// returns a fresh copy; lists keep their order.

#include "dovaris/DVSyncSourceInfo.h"

#include <string>
#include <vector>

namespace Nembrik {

class SyncConstants
{
public:
    static std::string getContactSourceName();                 // "contact"
    static std::string getFolderSourceName();                  // "folder"
    static std::vector<std::string> getAllSourceNames();       // folder, picture, video, audio, file
    static std::vector<std::string> getMediaSourceNames();     // picture, video, audio, file
    /// Sources whose last server sync time the configuration keeps: "media", "folder".
    static std::vector<std::string> getLastSyncTimeSourceNames();
    /// ".syncmetadata", the per-folder identity file.
    static std::string getMetadataFileName();

    /// Regular expressions over item names; "^\..+" is every name that begins with a dot.
    static std::vector<std::string> getExcludedFolderPatterns();
    static std::vector<std::string> getExcludedFilePatterns();
    /// Name endings, compared in lower case.
    static std::vector<std::string> getExcludedFileExtensions();
    /// Names that do not count when a disabled folder is checked for emptiness (none).
    static std::vector<std::string> getExtraIgnoredFilePatterns();

    static std::vector<std::string> getDefaultAudioExtensions();
    static std::vector<std::string> getDefaultPictureExtensions();
    static std::vector<std::string> getDefaultVideoExtensions();

    /// picture/pictures, video/videos, audio/audios (inclusive) and file/files with all three
    /// lists joined in that order (not inclusive).
    static std::vector<DVSyncSourceInfo> getMediaSyncSourceInfos(
        const std::vector<std::string> &pictureExtensions,
        const std::vector<std::string> &videoExtensions,
        const std::vector<std::string> &audioExtensions);
    /// folder/folders with one empty extension (names without extension), inclusive.
    static std::vector<DVSyncSourceInfo> getFolderSyncSourceInfos();
};

} // namespace Nembrik
