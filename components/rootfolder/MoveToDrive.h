#pragma once

#include <QStringList>

#include <string>
#include <vector>

/// Moves files and folders into a destination folder.
class MoveToDriveInterface
{
public:
    virtual ~MoveToDriveInterface() = default;
    /// True when every source is now in the destination under its own name. aborted is set
    /// when a source was left where it was because the destination already holds that name or
    /// the destination lies inside it.
    virtual bool move(const std::vector<std::wstring> &sources, const std::string &destination, bool &aborted) = 0;
};

/*
 * The POSIX mover. An item already at the target name is never replaced: the source stays and
 * the move counts as aborted. Within one file system an item is renamed (renameat2 without
 * replacement). Across file systems the whole item is first copied, every file verified, into a
 * hidden staging folder in the destination, then renamed into place, and the source is removed
 * last; a failed copy leaves the destination as it was. Before copying, the source tree is
 * checked to be removable, so a move does not end with both a full copy and a part of the
 * source; should the removal still fail, the complete copy stays and the move reports failure.
 * Links are moved as links, never followed.
 */
class PosixMoveToDrive : public MoveToDriveInterface
{
public:
    bool move(const std::vector<std::wstring> &sources, const std::string &destination, bool &aborted) override;
};

/*
 * Moves the listed files and folders into the destination folder. An item equal to the
 * destination is skipped. An item the destination lies inside, or that equals, lies inside or
 * contains one of the protected folders (the caller passes the root folder for moves into it,
 * and the application's configuration, cache and log folders), is refused and left where it
 * is, with aborted set. True when every other item was moved.
 */
bool moveItemsToFolder(const QStringList &items, const std::string &destination, bool &aborted,
                       const std::vector<std::string> &protectedFolders = {});
