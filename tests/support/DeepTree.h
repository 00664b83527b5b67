#pragma once

// A chain of folders named "a", one inside the other, made level by level with mkdirat so that
// it may go far deeper than a path can name (PATH_MAX). False when a level could not be made.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline bool makeDeepChain(const std::string &folder, int levels)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        const int next = ::mkdirat(fd, "a", 0700) == 0
                             ? ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
