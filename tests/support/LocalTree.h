#pragma once

// Real temporary trees for the local scan and the local change builder.

#include "SyncedTree.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <string>

namespace LocalTree {

struct Tree
{
    QTemporaryDir dir;
    std::string root = QDir(dir.path()).canonicalPath().toStdString();

    std::string path(const std::string &relative) const
    {
        return relative.empty() ? root : root + "/" + relative;
    }
    void file(const std::string &relative, const std::string &content = "x") const
    {
        TestFiles::writeFile(path(relative), content);
    }
    void folder(const std::string &relative) const
    {
        QDir().mkpath(QString::fromStdString(path(relative)));
    }
};

} // namespace LocalTree
