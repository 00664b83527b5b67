/*
 * Keeps a node's name, context and in-memory children apart from any storage. Children are cloned
 * both on the way in and on the way out, so no caller shares an object with the list. Cloning is
 * left to the subclass, which decides the concrete type of each copy.
 */
#include "spdm/ManagementNode.h"

#include "utils/Logging.h"

namespace Nembrik {

ConfigurationNode::~ConfigurationNode() = default;

ManagementNode::ManagementNode(const std::string &context, const std::string &name)
    : m_name(name), m_context(context)
{
}

ManagementNode::ManagementNode(const std::string &fullName)
{
    // Splitting at the last "/" also works for an escaped name: "Org/x//y" gives context "Org/x/"
    // and name "y", and joining them restores the same path.
    const std::string::size_type slash = fullName.rfind('/');
    if (slash == std::string::npos) {
        LOG(ERROR) << "Invalid context: " << fullName;
        return;
    }
    m_context = fullName.substr(0, slash);
    m_name = fullName.substr(slash + 1);
}

ManagementNode::~ManagementNode() = default;

ManagementNode *ManagementNode::getChild(int index)
{
    if (index < 0 || index >= getChildrenCount())
        return nullptr;
    // The caller must delete this copy; changes to its child list do not reach the one held here.
    return m_children[static_cast<size_t>(index)]->clone();
}

void ManagementNode::addChild(ManagementNode *node)
{
    if (!node)
        return;
    // The list takes ownership of the clone, and a null clone is dropped so that getChild can
    // dereference every entry.
    if (ManagementNode *copy = node->clone())
        m_children.emplace_back(copy);
}

void ManagementNode::deleteChildren()
{
    m_children.clear();
}

int ManagementNode::getChildrenCount() const
{
    return static_cast<int>(m_children.size());
}

std::string ManagementNode::getFullName() const
{
    // The name is joined unescaped, so a name holding "/" does not survive a round trip through
    // the full-name constructor.
    return m_context + "/" + m_name;
}

std::string ManagementNode::getName() const
{
    return m_name;
}

std::string ManagementNode::getContext() const
{
    return m_context;
}

std::map<std::string, std::string> ManagementNode::readAllProperties()
{
    return {{"__DUMMY_KEY__", ""}};
}

int ManagementNode::deleteProperty(const std::string &)
{
    LOG(WARNING) << "default deletePropertyNode called. NOT IMPLEMENTED.";
    return 0;
}

} // namespace Nembrik
