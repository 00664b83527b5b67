#pragma once

#include <QString>

#include <functional>

namespace Nembrik {

/// Shows a local item in the desktop's file manager. The program is started detached, so it
/// outlives the caller. On Linux the folder that holds a file is opened (a folder is opened
/// itself); the call may come from any thread.
class FileRevealer
{
public:
    using Handler = std::function<void(const QString &path, bool isFolder)>;

    static void reveal(const QString &path, bool isFolder);

    /// Replaces the platform backend (tests record the calls); an empty handler restores it.
    static void setHandler(Handler handler);
};

} // namespace Nembrik
