/*
 * Turns paths into new registry-backed nodes and fills in their direct children where the call
 * asks for them. The reading calls build a node first, then list its stored names and attach one
 * child per name under an escaped context, so that a "/" inside a name does not become a key
 * separator. No node is cached here; the root path is the only state and is used for relative
 * lookups alone.
 */
#include "spdm/DMTree.h"

#include "spdm/DeviceManagementNode.h"
#include "utils/Logging.h"

namespace Nembrik {

namespace {

/// Reads the stored children of node (names only) as children with the given context.
void fillChildren(ConfigurationNode *node, const std::string &context)
{
    // The count comes first because readChildrenNames creates a missing key; without this test,
    // reading an absent node would store it.
    if (!node || node->getChildrenMaxCount() == 0)
        return;
    for (const std::string &name : node->readChildrenNames()) {
        DeviceManagementNode child(context, name);
        // addChild keeps a clone, so handing it a local is enough.
        node->addChild(&child);
    }
}

/// The context for the children of node: its full name with the name's own "/" doubled.
std::string childContext(const ConfigurationNode &node)
{
    const std::string fullName = node.getFullName();
    const std::string name = node.getName();
    return fullName.substr(0, fullName.size() - name.size())
           + DeviceManagementNode::escapeName(name);
}

} // namespace

DMTree::DMTree(const std::string &rootPath) : m_root(rootPath) {}

DMTree::~DMTree() = default;

bool DMTree::nodeExists(const std::string &path)
{
    DeviceManagementNode node(path);
    return node.exists();
}

ConfigurationNode *DMTree::readManagementNode(const std::string &context, const std::string &name)
{
    auto *node = new DeviceManagementNode(context, name);
    fillChildren(node, node->getEscapedFullName());
    return node;
}

ConfigurationNode *DMTree::readManagementNode(const std::string &path)
{
    const std::string fullName = path.find('/') == std::string::npos ? path + "/" : path;
    auto *node = new DeviceManagementNode(fullName);
    // The given path, not the one with "/" appended, is the children's context. "Org" gives a node
    // with context "Org" and an empty name, and its child "x" gets "Org/x".
    fillChildren(node, path);
    return node;
}

ConfigurationNode *DMTree::getRootRelativeNode(const std::string &path)
{
    std::string root = m_root;
    // A doubled "/" would be read as a literal one: root "Org/App/" with path "/x" must give
    // "Org/App/x", since "Org/App//x" names the single key "App/x" below Org.
    if (!root.empty() && root.back() == '/')
        root.pop_back();
    const std::string relative = !path.empty() && path.front() == '/' ? path.substr(1) : path;
    return new DeviceManagementNode(root + "/" + relative);
}

void DMTree::refreshNodeChildren(ConfigurationNode *node)
{
    if (!node) {
        LOG(ERROR) << "DMTree::refreshNodeChildren - NULL node";
        return;
    }
    node->deleteChildren();
    fillChildren(node, childContext(*node));
}

ConfigurationNode *DMTree::newManagementNode(const std::string &context, const std::string &name)
{
    return new DeviceManagementNode(context, name);
}

bool DMTree::isLeaf(const std::string &path)
{
    DeviceManagementNode node(path);
    return node.getChildrenMaxCount() == 0;
}

} // namespace Nembrik
