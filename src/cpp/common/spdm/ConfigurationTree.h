#pragma once

#include <string>

namespace Nembrik {

class ConfigurationNode;

/// Opens configuration nodes by path. Every node returned is new and owned by the caller.
class ConfigurationTree
{
public:
    virtual ~ConfigurationTree() = default;

    /// True when the node of the full name is stored; never creates it.
    virtual bool nodeExists(const std::string &path) = 0;
    /// Node of context and name, with its direct children (names only) read in.
    virtual ConfigurationNode *readManagementNode(const std::string &context,
                                                  const std::string &name) = 0;
    /// Node of the full name (a path without "/" gets one appended), with its children read in.
    virtual ConfigurationNode *readManagementNode(const std::string &path) = 0;
    /// Node root + "/" + path (one trailing "/" of the root and one leading "/" of the path
    /// dropped); children are not read.
    virtual ConfigurationNode *getRootRelativeNode(const std::string &path) = 0;
    /// Replaces the node's children by the stored ones; null logs an Error.
    virtual void refreshNodeChildren(ConfigurationNode *node) = 0;
    /// Node of context and name; children are not read.
    virtual ConfigurationNode *newManagementNode(const std::string &context,
                                                 const std::string &name) = 0;
};

} // namespace Nembrik
