#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>

/// One folder name of the selective-sync tree; owns its children.
class SelectiveSyncTreeNode
{
public:
    SelectiveSyncTreeNode(const QString &name, SelectiveSyncTreeNode *parent);
    ~SelectiveSyncTreeNode();

    SelectiveSyncTreeNode(const SelectiveSyncTreeNode &) = delete;
    SelectiveSyncTreeNode &operator=(const SelectiveSyncTreeNode &) = delete;

    QString name() const { return m_name; }
    /// The name for the root node; else the parent's path, "/" (unless it ends with one), name.
    QString fullPath() const;
    /// First child with exactly that name, or null.
    SelectiveSyncTreeNode *childByName(const QString &name) const;
    /// Null for a row out of range.
    SelectiveSyncTreeNode *childAt(int row) const;
    int childCount() const { return m_children.size(); }
    /// Takes the child over.
    void appendChild(SelectiveSyncTreeNode *child);
    /// Index among the parent's children; 0 for the root node.
    int row() const;
    SelectiveSyncTreeNode *parent() const { return m_parent; }

private:
    QList<SelectiveSyncTreeNode *> m_children;
    QString m_name;
    SelectiveSyncTreeNode *m_parent;
};

/*
 * The folder tree with check boxes: a folder is checked when its full path is in the enabled
 * list. Checking moves the folder and its ancestors to the enabled list; unchecking moves the
 * folder and its subtree to the disabled list. Invalid folders are shown but cannot be changed.
 * Paths are full local paths with "/" separators below the root path.
 */
class SelectiveSyncModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    SelectiveSyncModel(QString rootPath, const QStringList &enabled, const QStringList &disabled,
                       const QStringList &invalid, QObject *parent = nullptr);
    ~SelectiveSyncModel() override;

    QStringList getDisabledFolders() const { return m_disabled; }
    QStringList getEnabledFolders() const { return m_enabled; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void changed();

private:
    void buildTree();
    SelectiveSyncTreeNode *nodeOf(const QModelIndex &index) const;
    void check(const QModelIndex &index);
    void uncheck(const QModelIndex &index);

    SelectiveSyncTreeNode *m_root;
    QStringList m_disabled;
    QStringList m_enabled;
    QStringList m_invalid;
};
