/*
 * Supplies the fixed names, patterns and extension lists of sync, and turns extension lists into
 * source descriptions. Each call builds its result anew and no state is kept, so callers may alter
 * what they get.
 */
#include "sync/items/SyncConstants.h"

#include "utils/FileSystem.h"

namespace Nembrik {

std::string SyncConstants::getContactSourceName()
{
    return "contact";
}

std::string SyncConstants::getFolderSourceName()
{
    return "folder";
}

std::vector<std::string> SyncConstants::getAllSourceNames()
{
    // The folder source, then the names of getMediaSourceNames() in the same order; a new media
    // source has to be added to both.
    return {"folder", "picture", "video", "audio", "file"};
}

std::vector<std::string> SyncConstants::getMediaSourceNames()
{
    return {"picture", "video", "audio", "file"};
}

std::vector<std::string> SyncConstants::getLastSyncTimeSourceNames()
{
    // "media" is a name of its own here and does not occur in getAllSourceNames().
    return {"media", "folder"};
}

std::string SyncConstants::getMetadataFileName()
{
    return FileSystem::kMetadataFileName;
}

std::vector<std::string> SyncConstants::getExcludedFolderPatterns()
{
    // The second pattern needs a character after the dot: ".git" matches, "." alone does not.
    return {"System Volume Information", "^\\..+"};
}

std::vector<std::string> SyncConstants::getExcludedFilePatterns()
{
    return {"^\\..+", ".syncmetadata"};
}

std::vector<std::string> SyncConstants::getExcludedFileExtensions()
{
    return {".tmp", ".lnk", ".partial", ".part", ".crdownload"};
}

std::vector<std::string> SyncConstants::getExtraIgnoredFilePatterns()
{
    return {};
}

std::vector<std::string> SyncConstants::getDefaultAudioExtensions()
{
    return {".mp3", ".aac", ".m4a", ".wav"};
}

std::vector<std::string> SyncConstants::getDefaultPictureExtensions()
{
    return {".jpg", ".jpeg", ".jpe", ".gif", ".png", ".jfif",
            ".jif", ".tiff", ".bmp", ".heic", ".tif", ".tiff"};
}

std::vector<std::string> SyncConstants::getDefaultVideoExtensions()
{
    // ".ogg" and ".mp2" are listed here and not among the audio defaults.
    return {".wmv", ".mp4", ".mov", ".3g2", ".3gp", ".3gpp", ".mpeg",
            ".mpg", ".mpe", ".asf", ".movie", ".avi", ".mpa", ".mp2",
            ".m4u", ".m4v", ".flv", ".ogv", ".ogg", ".webm", ".mkv"};
}

std::vector<DVSyncSourceInfo> SyncConstants::getMediaSyncSourceInfos(
    const std::vector<std::string> &pictureExtensions,
    const std::vector<std::string> &videoExtensions,
    const std::vector<std::string> &audioExtensions)
{
    // Works on a copy, since pictureExtensions also goes unchanged into the picture entry. Repeats
    // are kept: the default lists give 12 + 21 + 4 = 37 entries.
    std::vector<std::string> all = pictureExtensions;
    all.insert(all.end(), videoExtensions.begin(), videoExtensions.end());
    all.insert(all.end(), audioExtensions.begin(), audioExtensions.end());
    return {
        DVSyncSourceInfo("picture", "pictures", pictureExtensions, true),
        DVSyncSourceInfo("video", "videos", videoExtensions, true),
        DVSyncSourceInfo("audio", "audios", audioExtensions, true),
        DVSyncSourceInfo("file", "files", all, false),
    };
}

std::vector<DVSyncSourceInfo> SyncConstants::getFolderSyncSourceInfos()
{
    return {DVSyncSourceInfo("folder", "folders", {std::string()}, true)};
}

} // namespace Nembrik
