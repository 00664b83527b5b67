/*
 * Maps a node to one registry key and carries out its storage operations there. Both constructors
 * compute the key path from context and name, and every later operation hands that path to the
 * current user's store. Listing names and reading properties create the key first, while counting
 * and existence tests leave the registry unchanged. Failures end up in the thread's last-error
 * state, a missing property being no failure.
 */
#include "spdm/DeviceManagementNode.h"

#include "platform/registry/RegistryStore.h"
#include "spdm/errors.h"
#include "utils/StringUtils.h"

namespace Nembrik {

namespace {

RegistryStore &store()
{
    return RegistryStore::forHive(RegistryHive::CurrentUser);
}

/// Registry texts end at their first NUL.
std::string textOf(const std::string &data)
{
    // A value stored as "abc", NUL, "x" reads as "abc"; text without a NUL is returned whole.
    const std::string::size_type nul = data.find('\0');
    return nul == std::string::npos ? data : data.substr(0, nul);
}

} // namespace

DeviceManagementNode::DeviceManagementNode(const std::string &context, const std::string &name)
    : ManagementNode(context, name)
{
    computeKeyPath();
}

DeviceManagementNode::DeviceManagementNode(const std::string &fullName)
    : ManagementNode(fullName)
{
    computeKeyPath();
}

std::string DeviceManagementNode::escapeName(const std::string &name)
{
    std::string escaped = name;
    StringUtils::replaceAll(escaped, "/", "//");
    return escaped;
}

std::string DeviceManagementNode::toKeyPath(const std::string &path)
{
    std::string key;
    key.reserve(path.size());
    // Slashes are paired from the left, so "a///b" becomes "a/\b": the first two give the literal
    // "/", the third separates keys.
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        if (path[i] != '/') {
            key += path[i];
        } else if (i + 1 < path.size() && path[i + 1] == '/') {
            key += '/';
            // Skips the second "/" of the pair, which would otherwise be converted again.
            ++i;
        } else {
            key += '\\';
        }
    }
    return key;
}

void DeviceManagementNode::computeKeyPath()
{
    // Only the name is escaped. The context is already in path form, and doubling its "/" would
    // merge its keys into one. Context "Software/Org" with name "x/y" gives "Software/Org/x//y",
    // then the key Software\Org\x/y.
    const std::string name = escapeName(m_name);
    const std::string path = m_context.find("Software") != std::string::npos
                                 ? m_context + "/" + name
                                 : "Software/" + m_context + "/" + name;
    m_keyPath = toKeyPath(path);
}

std::string DeviceManagementNode::getEscapedFullName() const
{
    return m_context + "/" + escapeName(m_name);
}

int DeviceManagementNode::getChildrenMaxCount()
{
    // A negative count from the store is reported as no children, and the last error stays
    // untouched.
    const int count = store().subKeyCount(m_keyPath);
    return count < 0 ? 0 : count;
}

std::vector<std::string> DeviceManagementNode::readChildrenNames()
{
    if (!store().createKey(m_keyPath)) {
        setErrorF(ERR_INVALID_CONTEXT, "Invalid context path: %s", m_keyPath.c_str());
        return {};
    }
    std::vector<std::string> names;
    // The store's own code goes into the last error; an empty list alone does not tell a failure
    // from a node without children.
    if (const int rc = store().enumSubKeys(m_keyPath, names))
        setError(rc, "Error enumerating children nodes");
    return names;
}

std::string DeviceManagementNode::readPropertyValue(const std::string &name)
{
    if (!store().createKey(m_keyPath)) {
        setErrorF(ERR_INVALID_CONTEXT, "Invalid context path: %s", m_keyPath.c_str());
        return {};
    }
    std::string data;
    // A value that cannot be read gives "" without setting the last error, so callers cannot tell
    // it from an empty one.
    if (!store().getValue(m_keyPath, name, data))
        return {};
    return textOf(data);
}

void DeviceManagementNode::setPropertyValue(const std::string &name, const std::string &value)
{
    if (name.empty())
        return;
    if (store().setValue(m_keyPath, name, value))
        return;
    // The write is tried first and the key is looked up only after a failure, to tell a key that
    // is not there from a value that was refused.
    if (!store().keyExists(m_keyPath))
        setErrorF(ERR_INVALID_CONTEXT, "Invalid context path: %s", m_keyPath.c_str());
    else
        setErrorF(ERR_WRITE_PROPERTY, "Could not write property: %s", name.c_str());
}

int DeviceManagementNode::deleteNode(const std::string &childName)
{
    // An empty name would leave a path ending in a bare separator, with no child named, so nothing
    // is passed to deleteTree.
    if (childName.empty())
        return 0;
    // Only the child part is converted: this node's own key path is already final, and a "/"
    // inside one of its key names must stay a literal.
    const std::string childKey = m_keyPath + "\\" + toKeyPath(childName);
    const int rc = store().deleteTree(childKey);
    // The caller gets the store's code, while the last error holds ERR_DELETE; the two numbers
    // differ.
    if (rc != 0)
        setErrorF(ERR_DELETE, "Could not delete node: %s", childKey.c_str());
    return rc;
}

std::map<std::string, std::string> DeviceManagementNode::readAllProperties()
{
    std::map<std::string, std::string> properties;
    if (!store().createKey(m_keyPath)) {
        setErrorF(ERR_INVALID_CONTEXT, "Invalid context path: %s", m_keyPath.c_str());
        return properties;
    }
    RegistryStore::Values values;
    store().enumValues(m_keyPath, values);
    for (const auto &value : values)
        properties[value.first] = textOf(value.second);
    return properties;
}

ManagementNode *DeviceManagementNode::clone()
{
    // The constructor recomputes the same key path from context and name. addChild clones each
    // child in turn, so the whole in-memory subtree is copied without touching the registry.
    auto *copy = new DeviceManagementNode(m_context, m_name);
    for (const auto &child : m_children)
        copy->addChild(child.get());
    return copy;
}

int DeviceManagementNode::deleteProperty(const std::string &name)
{
    if (name.empty())
        return 0;
    // The same name rule as setPropertyValue: the name is taken as it stands.
    const int rc = store().deleteValue(m_keyPath, name);
    if (rc != 0)
        setErrorF(ERR_DELETE, "Could not delete property: %s", name.c_str());
    return rc;
}

bool DeviceManagementNode::exists()
{
    return store().keyExists(m_keyPath);
}

} // namespace Nembrik
