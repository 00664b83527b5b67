// Whole sync passes of the real engine against the stand-in service, over a real root folder and
// real caches, with "another device" changing the server between passes. Both sides are read as
// trees of relative path -> bytes (folders as "path/" -> "").
#pragma once

#include "core/CoreFactory.h"
#include "sync/pass/FileSystemSync.h"

#include "ScenarioTrees.h"

#include "standin/LoggedInStandinFixture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <memory>
#include <string>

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

    /// Writes a local file with a modification time of its own (writeStamped); returns it.
    int64_t write(const std::string &relative, const std::string &bytes)
    {
        return writeStamped(at(relative), bytes, m_clock);
    }

    bool mkdir(const std::string &relative) { return QDir().mkpath(QString::fromStdString(at(relative))); }
    bool rename(const std::string &from, const std::string &to)
    {
        return QDir().rename(QString::fromStdString(at(from)), QString::fromStdString(at(to)));
    }

    Tree localTree() const { return readLocalTree(root); }

    /// The user's live server items below the root.
    Tree serverTree() { return listServer(service).tree; }

    /// The server id of the live item at relative ("dir/" for a folder); "" when there is none.
    std::string serverId(const std::string &relative) { return listServer(service).id(relative); }
    int64_t serverFolderId(const std::string &relative)
    {
        const std::string id = serverId(relative + "/");
        return id.empty() ? -1 : std::stoll(id);
    }

private:
    static std::string changedItemsLine(const std::string &log)
    {
        const std::size_t at = log.find("changed items: ");
        return at == std::string::npos ? log.substr(0, 2000) : log.substr(at, log.find('\n', at) - at);
    }

    int64_t m_clock = 1700000000;
};
