/*
 * Turns three flat path lists into a folder tree and keeps the check marks as plain path lists.
 * The tree is built once in the constructor and its nodes live as long as the model, so indexes
 * can carry raw node pointers. A click reaches setData(), which edits m_enabled and m_disabled
 * through check() or uncheck(); data() then looks up the node's rebuilt path in m_enabled, so
 * paths must match exactly, letter case included. The root node stands for the invalid index and
 * is not a row.
 */
#include "widgets/selectiveSync/SelectiveSyncModel.h"

#include <algorithm>

SelectiveSyncTreeNode::SelectiveSyncTreeNode(const QString &name, SelectiveSyncTreeNode *parent)
    : m_name(name), m_parent(parent)
{
}

SelectiveSyncTreeNode::~SelectiveSyncTreeNode() { qDeleteAll(m_children); }

// Climbs to the root, whose name is the whole root path: root "/data/App", child "Docs" and
// grandchild "Work" give "/data/App/Docs/Work". A root of "/" gives "/Docs", not "//Docs".
QString SelectiveSyncTreeNode::fullPath() const
{
    if (!m_parent)
        return m_name;
    QString path = m_parent->fullPath();
    if (!path.endsWith('/'))
        path += '/';
    return path + m_name;
}

SelectiveSyncTreeNode *SelectiveSyncTreeNode::childByName(const QString &name) const
{
    for (SelectiveSyncTreeNode *child : m_children)
        if (child->m_name == name)
            return child;
    return nullptr;
}

SelectiveSyncTreeNode *SelectiveSyncTreeNode::childAt(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

void SelectiveSyncTreeNode::appendChild(SelectiveSyncTreeNode *child) { m_children.append(child); }

int SelectiveSyncTreeNode::row() const
{
    return m_parent ? m_parent->m_children.indexOf(const_cast<SelectiveSyncTreeNode *>(this)) : 0;
}

SelectiveSyncModel::SelectiveSyncModel(QString rootPath, const QStringList &enabled,
                                       const QStringList &disabled, const QStringList &invalid,
                                       QObject *parent)
    : QAbstractItemModel(parent), m_root(new SelectiveSyncTreeNode(rootPath, nullptr)),
      m_disabled(disabled), m_enabled(enabled), m_invalid(invalid)
{
    buildTree();
}

SelectiveSyncModel::~SelectiveSyncModel() { delete m_root; }

void SelectiveSyncModel::buildTree()
{
    QStringList all = m_enabled + m_disabled + m_invalid;
    // This order becomes the row order, because children are appended as their paths are first
    // met.
    std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QString prefix = m_root->name();
    // The closing slash keeps a sibling such as "/data/Apple" from passing as a path below
    // "/data/App".
    if (!prefix.endsWith('/'))
        prefix += '/';
    for (const QString &path : all) {
        // Only the leading root is taken off: the root's text may occur again further down.
        QString rest = path;
        if (rest.startsWith(prefix))
            rest = rest.mid(prefix.size());
        else if (rest == m_root->name())
            rest.clear();
        SelectiveSyncTreeNode *node = m_root;
        for (const QString &part : rest.split('/', Qt::SkipEmptyParts)) {
            SelectiveSyncTreeNode *child = node->childByName(part);
            // Missing parents are made on the way. If "Docs/Work" is listed without "Docs", the
            // Docs node is in no list and shows unchecked.
            if (!child) {
                child = new SelectiveSyncTreeNode(part, node);
                node->appendChild(child);
            }
            node = child;
        }
    }
}

SelectiveSyncTreeNode *SelectiveSyncModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<SelectiveSyncTreeNode *>(index.internalPointer()) : m_root;
}

QModelIndex SelectiveSyncModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    SelectiveSyncTreeNode *child = nodeOf(parent)->childAt(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex SelectiveSyncModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    SelectiveSyncTreeNode *parentNode = nodeOf(index)->parent();
    // Top-level folders report no parent, matching nodeOf(), which maps the invalid index to the
    // root.
    if (!parentNode || parentNode == m_root)
        return QModelIndex();
    return createIndex(parentNode->row(), 0, parentNode);
}

int SelectiveSyncModel::rowCount(const QModelIndex &parent) const
{
    // By Qt convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->childCount();
}

int SelectiveSyncModel::columnCount(const QModelIndex &) const { return 1; }

QVariant SelectiveSyncModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const SelectiveSyncTreeNode *node = nodeOf(index);
    if (role == Qt::DisplayRole)
        return node->name();
    if (role == Qt::CheckStateRole)
        return m_enabled.contains(node->fullPath()) ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool SelectiveSyncModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return QAbstractItemModel::setData(index, value, role);
    if (value.toInt() == Qt::Checked)
        check(index);
    else
        uncheck(index);
    // Sent once, after the whole recursion, so that a listener compares finished lists.
    emit changed();
    return true;
}

Qt::ItemFlags SelectiveSyncModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags defaults = QAbstractItemModel::flags(index);
    // Such a row still shows a box, as data() answers for it, but without the enabled flag the
    // delegate ignores clicks on it.
    if (m_invalid.contains(nodeOf(index)->fullPath()))
        return defaults & ~Qt::ItemIsEnabled;
    return defaults | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

void SelectiveSyncModel::check(const QModelIndex &index)
{
    const QString path = nodeOf(index)->fullPath();
    m_disabled.removeAll(path);
    m_enabled.append(path);
    emit dataChanged(index, index);
    // A folder cannot sync without its ancestors, so they are checked too, up to the top level.
    // Siblings and children keep their state.
    const QModelIndex parentIndex = index.parent();
    if (parentIndex.isValid())
        check(parentIndex);
}

void SelectiveSyncModel::uncheck(const QModelIndex &index)
{
    const QString path = nodeOf(index)->fullPath();
    // Stopping here skips the subtree. That relies on no enabled folder lying below a disabled
    // one, which check() upholds by enabling the ancestors.
    if (m_disabled.contains(path))
        return;
    // A folder in neither list, such as an invalid one, is not added to the disabled list, but its
    // children are still visited.
    if (m_enabled.contains(path)) {
        m_disabled.append(path);
        m_enabled.removeAll(path);
    }
    emit dataChanged(index, index);
    const int children = rowCount(index);
    for (int row = 0; row < children; ++row)
        uncheck(this->index(row, 0, index));
}
