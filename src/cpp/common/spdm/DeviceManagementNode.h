#pragma once

#include "spdm/ManagementNode.h"

namespace Nembrik {

/// A configuration node stored as a key of the user's registry hive (RegistryStore, HKCU).
/// Properties are the key's text values. The key is opened inside every operation and nothing is
/// cached, so a node stays usable after its key was deleted (reads and writes recreate it).
///
/// Key path: each "/" of the name is doubled; "Software/" is put in front unless the context holds
/// "Software"; then "//" becomes a literal "/" inside a key name and every other "/" separates
/// keys. Context "Org/App", name "a/b" -> key Software\Org\App\a/b.
class DeviceManagementNode : public ManagementNode
{
public:
    DeviceManagementNode(const std::string &context, const std::string &name);
    explicit DeviceManagementNode(const std::string &fullName);

    /// The registry key path ("\"-separated) computed at construction.
    const std::string &getKeyPath() const { return m_keyPath; }
    /// The full name in path form, the name's own "/" doubled: the context for this node's
    /// children, so that they land below this node's key.
    std::string getEscapedFullName() const;

    /// "a/b" -> "a//b": a name that stays one key name inside a path.
    static std::string escapeName(const std::string &name);
    /// "//" -> "/" inside a name, every other "/" -> "\".
    static std::string toKeyPath(const std::string &path);

    int getChildrenMaxCount() override;
    std::vector<std::string> readChildrenNames() override;
    std::string readPropertyValue(const std::string &name) override;
    void setPropertyValue(const std::string &name, const std::string &value) override;
    /// The child name follows the path rule: "x/y" names the grandchild y, "x//y" the child "x/y".
    int deleteNode(const std::string &childName) override;
    std::map<std::string, std::string> readAllProperties() override;
    ManagementNode *clone() override;
    int deleteProperty(const std::string &name) override;
    bool exists() override;

private:
    void computeKeyPath();

    std::string m_keyPath;
};

} // namespace Nembrik
