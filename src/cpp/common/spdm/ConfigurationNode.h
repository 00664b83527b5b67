#pragma once

#include <map>
#include <string>
#include <vector>

namespace Nembrik {

class ManagementNode;

/// A node of the configuration tree: named text properties and child nodes, addressed by a
/// "/"-separated full name (context + "/" + name). Operations report failures through the
/// last-error state (spdm/errors.h) and never throw.
class ConfigurationNode
{
public:
    virtual ~ConfigurationNode();

    /// A new copy of the child at index, owned by the caller; null when out of range.
    virtual ManagementNode *getChild(int index) = 0;
    /// Appends a clone of node (the caller keeps node); null is ignored.
    virtual void addChild(ManagementNode *node) = 0;
    virtual void deleteChildren() = 0;
    /// Number of children held in memory (the snapshot the tree filled in).
    virtual int getChildrenCount() const = 0;
    virtual std::string getFullName() const = 0;
    virtual std::string getName() const = 0;

    /// Number of stored children; 0 when the node is missing. Never creates the node.
    virtual int getChildrenMaxCount() = 0;
    /// Names of the stored children, sorted case-insensitively. Creates the node when missing.
    virtual std::vector<std::string> readChildrenNames() = 0;
    /// The property's text; "" when missing or empty. Creates the node when missing.
    virtual std::string readPropertyValue(const std::string &name) = 0;
    /// Writes the property, creating the node; an empty name writes nothing. A failed write sets
    /// the last error (10000 when the node cannot be created, 10001 when the value is not stored).
    virtual void setPropertyValue(const std::string &name, const std::string &value) = 0;
    /// Deletes the child with its whole subtree; 0 or a system error code (ENOENT when missing).
    virtual int deleteNode(const std::string &childName) = 0;
    /// Every property of the node. Creates the node when missing.
    virtual std::map<std::string, std::string> readAllProperties() = 0;
    /// Deep copy: the same node with copies of all children held in memory.
    virtual ManagementNode *clone() = 0;
    /// Deletes the property (same name rule as setPropertyValue); 0 or a system error code.
    virtual int deleteProperty(const std::string &name) = 0;
    /// True when the node is stored. Never creates it.
    virtual bool exists() = 0;
};

} // namespace Nembrik
