#pragma once

// A tiny tmpfs mounted over a folder, to make a real "disk full". Mounting needs root (CI runs as
// root); mounted() is false elsewhere and the test skips.

#include <sys/mount.h>
#include <unistd.h>

#include <string>

class TinyTmpfs
{
public:
    TinyTmpfs(const std::string &folder, const char *size = "size=64k") : m_folder(folder)
    {
        m_mounted = geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) == 0;
    }
    ~TinyTmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    TinyTmpfs(const TinyTmpfs &) = delete;
    TinyTmpfs &operator=(const TinyTmpfs &) = delete;

    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};
