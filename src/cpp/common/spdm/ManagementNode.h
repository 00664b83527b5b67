#pragma once

#include "spdm/ConfigurationNode.h"

#include <memory>

namespace Nembrik {

/// Name, context and an owned in-memory list of children; the storage operations are left to
/// subclasses.
class ManagementNode : public ConfigurationNode
{
public:
    ManagementNode(const std::string &context, const std::string &name);
    /// Splits at the last "/": "a/b/c" gives context "a/b" and name "c", "a/" an empty name. A full
    /// name without "/" logs an Error and leaves both empty.
    explicit ManagementNode(const std::string &fullName);
    ~ManagementNode() override;

    ManagementNode(const ManagementNode &) = delete;
    ManagementNode &operator=(const ManagementNode &) = delete;

    ManagementNode *getChild(int index) override;
    void addChild(ManagementNode *node) override;
    void deleteChildren() override;
    int getChildrenCount() const override;
    std::string getFullName() const override;
    std::string getName() const override;
    std::string getContext() const;

    /// {"__DUMMY_KEY__": ""}.
    std::map<std::string, std::string> readAllProperties() override;
    /// Logs a Warning and returns 0.
    int deleteProperty(const std::string &name) override;

protected:
    std::string m_name;
    std::string m_context;
    std::vector<std::unique_ptr<ManagementNode>> m_children;
};

} // namespace Nembrik
