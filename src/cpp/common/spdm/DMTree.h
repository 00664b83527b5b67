#pragma once

#include "spdm/ConfigurationTree.h"

namespace Nembrik {

/// Configuration tree over the registry: every node it returns is a DeviceManagementNode.
/// Children are a one-level snapshot (context and name only) taken when the node is read or
/// refreshed.
class DMTree : public ConfigurationTree
{
public:
    /// rootPath, e.g. "Software/Org/App" or "Org/App" (both reach the same key).
    explicit DMTree(const std::string &rootPath);
    ~DMTree() override;

    const std::string &getRootPath() const { return m_root; }

    bool nodeExists(const std::string &path) override;
    ConfigurationNode *readManagementNode(const std::string &context,
                                          const std::string &name) override;
    ConfigurationNode *readManagementNode(const std::string &path) override;
    ConfigurationNode *getRootRelativeNode(const std::string &path) override;
    void refreshNodeChildren(ConfigurationNode *node) override;
    ConfigurationNode *newManagementNode(const std::string &context,
                                         const std::string &name) override;
    /// True when the node has no stored children, or is missing; never creates it.
    virtual bool isLeaf(const std::string &path);

private:
    std::string m_root;
};

} // namespace Nembrik
