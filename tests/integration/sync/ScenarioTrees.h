// Both sides of a sync as trees of relative path -> bytes (folders as "path/" -> ""): a root folder
// on disk, and the live items of the stand-in's user below the root.
#pragma once

#include "utils/StringUtils.h"

#include "TestFiles.h"
#include "standin/StandinService.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utime.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

using Tree = std::map<std::string, std::string>;

/// Writes a file (parents made) and gives it the modification time clock advanced by an hour,
/// so every write is seen as a change whatever the clock's resolution. Returns that time.
inline int64_t writeStamped(const std::string &path, const std::string &bytes, int64_t &clock)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    TestFiles::writeFile(path, bytes);
    clock += 3600;
    utimbuf times{static_cast<time_t>(clock), static_cast<time_t>(clock)};
    EXPECT_EQ(utime(path.c_str(), &times), 0) << path;
    return clock;
}

/// tree with every conflict stamp in its paths written as "-~".
inline Tree withoutStamps(const Tree &tree)
{
    static const std::regex stamp("-[A-Z][a-z]{2}-[0-9]{2}-[0-9]{2}-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}");
    Tree out;
    for (const auto &[path, bytes] : tree)
        out[std::regex_replace(path, stamp, "-~")] = bytes;
    return out;
}

/// The name a conflict copy of relative gets for a file last modified at time.
inline std::string conflictName(const std::string &relative, int64_t time)
{
    const std::size_t dot = relative.rfind('.');
    const std::size_t slash = relative.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string suffix = Nembrik::StringUtils::formatConflictTimeSuffix(time);
    return hasExtension ? relative.substr(0, dot) + suffix + relative.substr(dot) : relative + suffix;
}

/// The tree below root, without the folders' own id files (never synced).
inline Tree readLocalTree(const std::string &root)
{
    Tree tree;
    const QString base = QString::fromStdString(root);
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string relative = QDir(base).relativeFilePath(path).toStdString();
        if (it.fileName() == ".syncmetadata")
            continue;
        if (it.fileInfo().isDir())
            tree[relative + "/"] = "";
        else
            tree[relative] = TestFiles::readFile(path.toStdString());
    }
    return tree;
}

struct ServerListing
{
    Tree tree;                               // the live items below the root
    std::map<std::string, std::string> ids;  // relative path -> server id
    std::vector<std::string> clashes;        // paths that more than one live item has

    std::string id(const std::string &relative) const
    {
        const auto found = ids.find(relative);
        return found == ids.end() ? std::string() : found->second;
    }
};

/// The live items of the service's (first) user below the root, with their contents.
inline ServerListing listServer(standin::StandinService &service, bool withContents = true)
{
    const nlohmann::json state = service.state();
    const int64_t rootId = service.rootId();
    std::map<int64_t, std::pair<std::string, int64_t>> folders; // id -> name, parent
    for (const auto &folder : state["folders"])
        if (folder["trashed"].get<int64_t>() == 0)
            folders[folder["id"].get<int64_t>()] = {folder["name"], folder["parent"]};
    // The relative path of a folder ("" for the root), or nothing when it is not below it.
    auto folderPath = [&](int64_t id, std::string &out) {
        out.clear();
        for (int depth = 0; id != rootId; ++depth) {
            const auto found = folders.find(id);
            if (found == folders.end() || depth > 64)
                return false;
            out = found->second.first + "/" + out;
            id = found->second.second;
        }
        return true;
    };
    ServerListing listing;
    auto add = [&](const std::string &relative, const std::string &id, const std::string &bytes) {
        if (!listing.ids.emplace(relative, id).second)
            listing.clashes.push_back(relative);
        listing.tree[relative] = bytes;
    };
    std::string path;
    for (const auto &[id, folder] : folders)
        if (id != rootId && folderPath(id, path))
            add(path, std::to_string(id), "");
    for (const auto &file : state["files"])
        if (file["trashed"].get<int64_t>() == 0 && file["complete"].get<bool>()
            && folderPath(file["folder"].get<int64_t>(), path)) {
            const std::string id = std::to_string(file["id"].get<int64_t>());
            add(path + file["name"].get<std::string>(), id, withContents ? service.content(id) : "");
        }
    return listing;
}
