#pragma once

#include <string>

/// Creates, removes and decorates the one local folder that is kept in sync.
class RootFolderManagerInterface
{
public:
    virtual ~RootFolderManagerInterface() = default;
    virtual bool createRootFolder(const std::string &path) = 0;
    virtual bool setup() = 0;
    virtual bool teardown() = 0;
    virtual bool removeRootFolder() = 0;
};
