// Whole sync passes of the real engine against the stand-in service, over a real root folder and
// real caches, with "another device" changing the server between passes. Both sides are read as
// trees of relative path -> bytes (folders as "path/" -> "").
#pragma once

#include "core/CoreFactory.h"
#include "sync/pass/FileSystemSync.h"
#include "utils/StringUtils.h"

#include "standin/LoggedInStandinFixture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <utime.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

using Tree = std::map<std::string, std::string>;

class ScenarioFixture : public LoggedInStandinFixture
{
protected:
    /// One pass of a fresh engine, as one run of the sync process.
    Nembrik::DVSyncStatus pass()
    {
        auto engine = KEP::CoreFactory(*config).getFileSystemSync();
        if (!engine) {
            ADD_FAILURE() << "no engine";
            return Nembrik::DVSyncStatus::GenericError;
        }
        return engine->sync(root + "/");
    }

    /// A pass that must succeed and find nothing to propagate.
    void expectSettled(const char *when = "")
    {
        const std::size_t start = TestEnvironment::readLog().size();
        ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success) << when;
        const std::string log = TestEnvironment::readLog().substr(start);
        EXPECT_NE(log.find("No items to sync"), std::string::npos)
            << when << ": the pass after the scenario still had work:\n" << changedItemsLine(log);
    }

    /// A pass that must succeed, then one that finds nothing to do.
    void syncAndSettle(const char *when = "")
    {
        ASSERT_EQ(pass(), Nembrik::DVSyncStatus::Success) << when;
        expectSettled(when);
    }

    /// Adds tree to the server as another device would (folders as "path/", parents first).
    void seed(const Tree &tree)
    {
        for (const auto &[relative, bytes] : tree) {
            const bool folder = !relative.empty() && relative.back() == '/';
            const std::string path = folder ? relative.substr(0, relative.size() - 1) : relative;
            const std::size_t slash = path.rfind('/');
            const int64_t parent = slash == std::string::npos ? 0 : serverFolderId(path.substr(0, slash));
            ASSERT_NE(parent, -1) << "no parent folder for " << relative;
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            if (folder)
                service.addFolder(name, parent);
            else
                service.addFile(name, bytes, parent);
        }
    }

    /// The server holds tree, the first pass downloads it and a second finds nothing to do.
    void startSynced(const Tree &tree)
    {
        seed(tree);
        syncAndSettle("first sync");
    }

    /// Both sides hold exactly expected.
    void expectBothSides(const Tree &expected)
    {
        EXPECT_EQ(localTree(), expected) << "local tree";
        EXPECT_EQ(serverTree(), expected) << "server tree";
    }

    std::string at(const std::string &relative) const { return root + "/" + relative; }

    /// Writes a local file (parents made) with a modification time of its own, so every write
    /// is seen as a change whatever the clock's resolution. Returns that time.
    int64_t write(const std::string &relative, const std::string &bytes)
    {
        const std::string path = at(relative);
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        TestFiles::writeFile(path, bytes);
        m_clock += 3600;
        utimbuf times{static_cast<time_t>(m_clock), static_cast<time_t>(m_clock)};
        EXPECT_EQ(utime(path.c_str(), &times), 0) << path;
        return m_clock;
    }

    bool mkdir(const std::string &relative) { return QDir().mkpath(QString::fromStdString(at(relative))); }
    bool rename(const std::string &from, const std::string &to)
    {
        return QDir().rename(QString::fromStdString(at(from)), QString::fromStdString(at(to)));
    }

    /// The name a conflict copy of relative gets for a file last modified at time.
    static std::string conflictName(const std::string &relative, int64_t time)
    {
        const std::size_t dot = relative.rfind('.');
        const std::size_t slash = relative.rfind('/');
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string suffix = Nembrik::StringUtils::formatConflictTimeSuffix(time);
        return hasExtension ? relative.substr(0, dot) + suffix + relative.substr(dot) : relative + suffix;
    }

    Tree localTree() const
    {
        Tree tree;
        const QString base = QString::fromStdString(root);
        QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const std::string relative = QDir(base).relativeFilePath(path).toStdString();
            if (it.fileName() == ".syncmetadata") // a folder's own id, never synced
                continue;
            if (it.fileInfo().isDir())
                tree[relative + "/"] = "";
            else
                tree[relative] = TestFiles::readFile(path.toStdString());
        }
        return tree;
    }

    /// The user's live server items below the root.
    Tree serverTree()
    {
        Tree tree;
        for (const auto &[relative, item] : serverItems())
            tree[relative] = item.folder ? "" : service.content(item.id);
        return tree;
    }

    /// The server id of the live item at relative ("dir/" for a folder); "" when there is none.
    std::string serverId(const std::string &relative)
    {
        const auto items = serverItems();
        const auto found = items.find(relative);
        return found == items.end() ? std::string() : found->second.id;
    }
    int64_t serverFolderId(const std::string &relative)
    {
        const std::string id = serverId(relative + "/");
        return id.empty() ? -1 : std::stoll(id);
    }

private:
    struct ServerItem
    {
        std::string id;
        bool folder = false;
    };

    std::map<std::string, ServerItem> serverItems()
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
        std::map<std::string, ServerItem> items;
        std::string path;
        for (const auto &[id, folder] : folders)
            if (id != rootId && folderPath(id, path))
                items[path] = {std::to_string(id), true};
        for (const auto &file : state["files"])
            if (file["trashed"].get<int64_t>() == 0 && file["complete"].get<bool>()
                && folderPath(file["folder"].get<int64_t>(), path))
                items[path + file["name"].get<std::string>()] = {std::to_string(file["id"].get<int64_t>()), false};
        return items;
    }

    static std::string changedItemsLine(const std::string &log)
    {
        const std::size_t at = log.find("changed items: ");
        return at == std::string::npos ? log.substr(0, 2000) : log.substr(at, log.find('\n', at) - at);
    }

    int64_t m_clock = 1700000000;
};
