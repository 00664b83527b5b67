/*
 * Tests a configuration tree whose nodes are keys in a registry-like store kept below a temporary
 * directory. A node turns its context and name into a backslash-separated key path and reads or
 * writes properties there; the tree object builds nodes together with one level of children. Tests
 * check the results both through nodes and directly in the store, so that a wrong key path cannot
 * hide behind matching reads and writes. Failures are reported through a last-error code and
 * message held per thread, which the fixture clears before each test. The store's root must be set
 * before a node is used.
 */
#include "platform/registry/RegistryStore.h"
#include "spdm/DMTree.h"
#include "spdm/DeviceManagementNode.h"
#include "spdm/errors.h"

#include "TestEnvironment.h"
#include "TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>

using namespace Nembrik;

namespace {

// The store's root is static state shared by the whole process, so these tests cannot run in
// parallel threads.
class DMTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString() + "/registry";
        RegistryStore::setRootPath(m_root);
        // The last error outlives a test, so a failure provoked earlier would otherwise be seen by
        // the next test on this thread.
        resetError();
    }
    // Runs before m_dir is destroyed, so the store stops pointing at the directory before that is
    // deleted.
    void TearDown() override { RegistryStore::setRootPath(""); }

    RegistryStore &hkcu() { return RegistryStore::forHive(RegistryHive::CurrentUser); }

    QTemporaryDir m_dir;
    std::string m_root;
};

TEST_F(DMTreeTest, KeyPathRule)
{
    struct Row { const char *context; const char *name; const char *key; };
    // Software is put in front unless the context already starts with it. In the context a single
    // slash separates levels and a double one stands for a slash inside a name, so Org/App/x//y
    // ends in the one key x/y. The name is taken literally: a/b stays one key, and an empty name
    // leaves a trailing backslash.
    const Row rows[] = {
        {"Org/App", "spds", "Software\\Org\\App\\spds"},
        {"Software/Org/App", "spds", "Software\\Org\\App\\spds"},
        {"Software/Org/App/spds", "syncml", "Software\\Org\\App\\spds\\syncml"},
        {"Org/App", "a/b", "Software\\Org\\App\\a/b"},
        {"Org/App/x//y", "z", "Software\\Org\\App\\x/y\\z"},
        {"Org/App", "", "Software\\Org\\App\\"},
    };
    for (const Row &row : rows) {
        DeviceManagementNode node(row.context, row.name);
        EXPECT_EQ(node.getKeyPath(), row.key) << row.context << " + " << row.name;
    }
    // The constructor with one argument splits at the last slash into context and name.
    DeviceManagementNode fromFullName("Org/App/spds");
    EXPECT_EQ(fromFullName.getContext(), "Org/App");
    EXPECT_EQ(fromFullName.getName(), "spds");
    EXPECT_EQ(fromFullName.getKeyPath(), "Software\\Org\\App\\spds");
}

TEST_F(DMTreeTest, FullNameWithoutSlashIsRejected)
{
    // With no slash there is nothing to split; both parts stay empty and the log entry is the only
    // sign of the mistake.
    DeviceManagementNode node("plain");
    EXPECT_EQ(node.getContext(), "");
    EXPECT_EQ(node.getName(), "");
    EXPECT_NE(TestEnvironment::readLog().find("Invalid context: plain"), std::string::npos);
}

TEST_F(DMTreeTest, QueriesCreateNothingButAReadLeavesAnEmptyKey)
{
    DMTree tree("Software/Org/App");
    DeviceManagementNode node("Org/App", "spds");
    EXPECT_FALSE(node.exists());
    EXPECT_EQ(node.getChildrenMaxCount(), 0);
    EXPECT_FALSE(tree.nodeExists("Org/App/spds"));
    // A node that does not exist counts as a leaf.
    EXPECT_TRUE(tree.isLeaf("Org/App/spds"));
    // Looking for the topmost key that could have been created proves that none of the queries
    // above left anything behind.
    EXPECT_FALSE(hkcu().keyExists("Software\\Org"));

    // Reading a property, unlike the queries, creates the node's key even if the property is
    // missing; that is not an error, as the code below stays 0.
    EXPECT_EQ(node.readPropertyValue("missing"), "");
    EXPECT_TRUE(node.exists());
    EXPECT_TRUE(tree.nodeExists("Software/Org/App/spds"));
    EXPECT_TRUE(node.readAllProperties().empty());
    EXPECT_EQ(getLastErrorCode(), 0);
}

TEST_F(DMTreeTest, PropertiesRoundTripAndDeleteByTheSameName)
{
    DeviceManagementNode node("Org/App", "Auth");
    node.setPropertyValue("username", "alice");
    node.setPropertyValue("with/slash", "1");
    node.setPropertyValue("empty", "");
    // A property with an empty name is dropped, which is why the map below has three entries.
    node.setPropertyValue("", "ignored");
    // Lookup ignores case, while the listing returns the name as it was written.
    EXPECT_EQ(node.readPropertyValue("USERNAME"), "alice");
    EXPECT_EQ(node.readAllProperties(),
              (std::map<std::string, std::string>{{"username", "alice"}, {"with/slash", "1"}, {"empty", ""}}));

    EXPECT_EQ(node.deleteProperty("with/slash"), 0);
    EXPECT_EQ(node.readAllProperties().count("with/slash"), 0u);
    // Deleting an empty name is a successful no-op, whereas a missing property gives ENOENT and
    // sets the last error.
    EXPECT_EQ(node.deleteProperty(""), 0);
    EXPECT_EQ(getLastErrorCode(), 0);

    EXPECT_EQ(node.deleteProperty("with/slash"), ENOENT);
    EXPECT_EQ(getLastErrorCode(), ERR_DELETE);
    EXPECT_EQ(getLastErrorMsg(), "Could not delete property: with/slash");
}

TEST_F(DMTreeTest, StoredTextEndsAtItsFirstNul)
{
    // The value is written past the node, with an explicit length of 7, because a plain literal
    // would already stop at the NUL.
    ASSERT_TRUE(hkcu().setValue("Software\\Org\\App", "v", std::string("abc\0def", 7)));
    DeviceManagementNode node("Org", "App");
    EXPECT_EQ(node.readPropertyValue("v"), "abc");
    EXPECT_EQ(node.readAllProperties().at("v"), "abc");
}

TEST_F(DMTreeTest, ReadManagementNodeFillsOneLevelOfChildren)
{
    // The keys are created in another order than the children are expected in, and users comes
    // into being only as the parent of 1.
    for (const char *key : {"Software\\Org\\App\\users\\1", "Software\\Org\\App\\spds", "Software\\Org\\App\\Conn"})
        ASSERT_TRUE(hkcu().createKey(key));
    DMTree tree("Software/Org/App");

    // The tree hands over ownership of the nodes it returns, so the callers wrap them at once.
    std::unique_ptr<ConfigurationNode> app(tree.readManagementNode("Software/Org/App"));
    auto *appNode = dynamic_cast<DeviceManagementNode *>(app.get());
    ASSERT_NE(appNode, nullptr);
    EXPECT_EQ(appNode->getContext(), "Software/Org");
    EXPECT_EQ(app->getName(), "App");
    ASSERT_EQ(app->getChildrenCount(), 3);
    const char *expected[] = {"Conn", "spds", "users"};
    for (int i = 0; i < 3; ++i) {
        // The result of getChild belongs to the caller as well and has to be released separately
        // from its parent.
        std::unique_ptr<ManagementNode> child(app->getChild(i));
        EXPECT_EQ(child->getFullName(), std::string("Software/Org/App/") + expected[i]);
        // In the store users does have the child 1, so 0 shows that reading stops after one level.
        EXPECT_EQ(child->getChildrenCount(), 0) << "grandchildren are not read";
    }
    EXPECT_EQ(app->getChild(3), nullptr);
    EXPECT_EQ(app->getChild(-1), nullptr);

    std::unique_ptr<ConfigurationNode> byContext(tree.readManagementNode("Org/App", "users"));
    ASSERT_EQ(byContext->getChildrenCount(), 1);
    std::unique_ptr<ManagementNode> user(byContext->getChild(0));
    // Children carry the context as the caller spelled it; no Software is added to the full name,
    // though the key path has it.
    EXPECT_EQ(user->getFullName(), "Org/App/users/1");

    std::unique_ptr<ConfigurationNode> relative(tree.getRootRelativeNode("/users"));
    EXPECT_EQ(relative->getFullName(), "Software/Org/App/users");
    // A node fetched relative to the root comes without its children, although users/1 exists.
    EXPECT_EQ(relative->getChildrenCount(), 0);

    ASSERT_TRUE(hkcu().createKey("Software\\Org\\App\\users\\2"));
    EXPECT_EQ(byContext->getChildrenCount(), 1) << "children are a snapshot";
    // Only a refresh reads the child names again; before it the new key 2 is invisible to the
    // node. A null node is logged and otherwise ignored.
    tree.refreshNodeChildren(byContext.get());
    EXPECT_EQ(byContext->getChildrenCount(), 2);
    tree.refreshNodeChildren(nullptr);
    EXPECT_NE(TestEnvironment::readLog().find("DMTree::refreshNodeChildren - NULL node"), std::string::npos);
}

// A node whose name holds "/" is one key, and its children must land below that key.
TEST_F(DMTreeTest, ChildrenOfANameWithSlashStayBelowIt)
{
    DeviceManagementNode parent("Org/App", "a/b");
    DMTree tree("Org/App");
    // The escaped full name keeps the slash within a/b apart from the separators. With the plain
    // name the child would land in a\b\c, which the check for the key a would reveal.
    std::unique_ptr<ConfigurationNode> child(tree.newManagementNode(parent.getEscapedFullName(), "c"));
    child->setPropertyValue("p", "1");
    ASSERT_TRUE(hkcu().keyExists("Software\\Org\\App\\a/b\\c"));
    EXPECT_FALSE(hkcu().keyExists("Software\\Org\\App\\a"));

    std::unique_ptr<ConfigurationNode> read(tree.readManagementNode("Org/App", "a/b"));
    ASSERT_EQ(read->getChildrenCount(), 1);
    std::unique_ptr<ManagementNode> readChild(read->getChild(0));
    // A child built by the tree must resolve to the same key it was found under, or this read
    // would come back empty.
    EXPECT_EQ(readChild->readPropertyValue("p"), "1");
    EXPECT_EQ(parent.deleteNode("c"), 0);
    EXPECT_FALSE(hkcu().keyExists("Software\\Org\\App\\a/b\\c"));
}

TEST_F(DMTreeTest, DeleteNodeRemovesTheSubtreeAndNodesStayUsable)
{
    DeviceManagementNode app("Org", "App");
    DeviceManagementNode user("Org/App/users", "1");
    user.setPropertyValue("rootFolderPath", "/home/a/Box");
    DeviceManagementNode source("Org/App/users/1/sources", "media");
    source.setPropertyValue("enabled", "1");

    // Removes users together with 1 and the sources below it, while App itself stays.
    EXPECT_EQ(app.deleteNode("users"), 0);
    EXPECT_FALSE(user.exists());
    EXPECT_FALSE(source.exists());
    EXPECT_TRUE(app.exists());
    // Node objects whose key was deleted can still be used: a read returns an empty value and a
    // write creates the key again.
    EXPECT_EQ(user.readPropertyValue("rootFolderPath"), "");
    user.setPropertyValue("rootFolderPath", "/home/b/Box");
    EXPECT_EQ(user.readPropertyValue("rootFolderPath"), "/home/b/Box");

    // An empty child name deletes nothing and in particular not the node itself.
    EXPECT_EQ(app.deleteNode(""), 0);
    EXPECT_EQ(getLastErrorCode(), 0);
    EXPECT_EQ(app.deleteNode("missing"), ENOENT);
    EXPECT_EQ(getLastErrorCode(), ERR_DELETE);
    EXPECT_EQ(getLastErrorMsg(), "Could not delete node: Software\\Org\\App\\missing");
}

TEST_F(DMTreeTest, CloneCopiesChildrenDeeply)
{
    DeviceManagementNode node("Org", "App");
    DeviceManagementNode child("Org/App", "spds");
    DeviceManagementNode grandchild("Org/App/spds", "syncml");
    // The tree is built from the bottom up, so child already has its own child when it is added to
    // node.
    child.addChild(&grandchild);
    node.addChild(&child);
    // A null child is ignored; the copy below still has exactly one.
    node.addChild(nullptr);
    std::unique_ptr<ManagementNode> copy(node.clone());
    // The original's children are dropped before the copy is examined, so a clone that merely
    // shared them would fail here.
    node.deleteChildren();
    EXPECT_EQ(node.getChildrenCount(), 0);
    ASSERT_EQ(copy->getChildrenCount(), 1);
    std::unique_ptr<ManagementNode> copiedChild(copy->getChild(0));
    ASSERT_EQ(copiedChild->getChildrenCount(), 1);
    std::unique_ptr<ManagementNode> copiedGrandchild(copiedChild->getChild(0));
    EXPECT_EQ(copiedGrandchild->getFullName(), "Org/App/spds/syncml");
}

TEST_F(DMTreeTest, FailedWritesAreReported)
{
    QFile file(m_dir.path() + "/plainfile");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The root lies below a regular file, where no directory can be created even by root;
    // permission bits alone would not stop root.
    RegistryStore::setRootPath(m_dir.path().toStdString() + "/plainfile/registry");
    DeviceManagementNode node("Org", "App");
    node.setPropertyValue("userId", "1");
    EXPECT_EQ(getLastErrorCode(), ERR_INVALID_CONTEXT);
    EXPECT_EQ(getLastErrorMsg(), "Invalid context path: Software\\Org\\App");
    // Clearing the error shows that the following read reports the bad path itself and does not
    // just leave the old code standing.
    resetError();
    EXPECT_TRUE(node.readChildrenNames().empty());
    EXPECT_EQ(getLastErrorCode(), ERR_INVALID_CONTEXT);
}

TEST_F(DMTreeTest, WriteToAFullDiskIsReported)
{
    // The mount point has to exist before the small file system can be mounted on it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_root)));
    TinyTmpfs disk(m_root);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    DeviceManagementNode node("Org", "App");
    const std::string big(4000, 'x');
    // Up to 200 values of 4000 bytes, 800000 in all, are written; stopping at the first error
    // keeps its message from being replaced.
    for (int i = 0; i < 200 && getLastErrorCode() == 0; ++i)
        node.setPropertyValue("v" + std::to_string(i), big);
    EXPECT_EQ(getLastErrorCode(), ERR_WRITE_PROPERTY);
    // rfind with position 0 tests for a prefix, since the number of the value that fails depends
    // on the space available.
    EXPECT_EQ(getLastErrorMsg().rfind("Could not write property: v", 0), 0u) << getLastErrorMsg();
    // The log must not contain the value that could not be stored.
    EXPECT_EQ(TestEnvironment::readLog().find(big), std::string::npos);
}

TEST(ConfigLastError, IsPerThreadAndBounded)
{
    resetError();
    setError(7, "main");
    // The new thread starts without an error although this one has set 7, and its own 9 is gone
    // from view after the join. A null message is stored as an empty one.
    std::thread other([] {
        EXPECT_EQ(getLastErrorCode(), 0);
        setError(9, nullptr);
        EXPECT_EQ(getLastErrorMsg(), "");
    });
    other.join();
    EXPECT_EQ(getLastErrorCode(), 7);
    EXPECT_EQ(getLastErrorMsg(), "main");

    const std::string longPath(600, 'k');
    // The prefix and the 600 characters exceed the limit, so the message is cut to exactly the
    // maximum length.
    setErrorF(ERR_INVALID_CONTEXT, "Invalid context path: %s", longPath.c_str());
    EXPECT_EQ(getLastErrorMsg().size(), static_cast<size_t>(kMaxErrorMessageLength));
    // A two-byte character split by the limit is dropped whole.
    setErrorF(1, "%s%s", std::string(510, 'a').c_str(), "\xC3\xA9");
    EXPECT_EQ(getLastErrorMsg(), std::string(510, 'a'));
    setErrorF(2, "%s", "");
    EXPECT_EQ(getLastErrorCode(), 2);
    EXPECT_EQ(getLastErrorMsg(), std::string(510, 'a')) << "an empty format keeps the message";
    resetError();
    EXPECT_EQ(getLastErrorCode(), 0);
    EXPECT_EQ(getLastErrorMsg(), "");
}

TEST(ManagementNodeBase, DefaultsOfTheBase)
{
    // Overrides just enough to be instantiated and leaves readAllProperties and deleteProperty to
    // the base class, whose defaults are what is tested.
    struct Plain : ManagementNode {
        using ManagementNode::ManagementNode;
        int getChildrenMaxCount() override { return 0; }
        std::vector<std::string> readChildrenNames() override { return {}; }
        std::string readPropertyValue(const std::string &) override { return {}; }
        void setPropertyValue(const std::string &, const std::string &) override {}
        int deleteNode(const std::string &) override { return 0; }
        ManagementNode *clone() override { return new Plain(m_context, m_name); }
        bool exists() override { return false; }
    } node("ctx", "name");
    // The default is a map with one placeholder entry, not an empty map, so a caller cannot use
    // emptiness to detect it. The default deleteProperty returns 0 too, though it deletes nothing.
    EXPECT_EQ(node.readAllProperties(), (std::map<std::string, std::string>{{"__DUMMY_KEY__", ""}}));
    EXPECT_EQ(node.deleteProperty("x"), 0);
    EXPECT_NE(TestEnvironment::readLog().find("default deletePropertyNode called. NOT IMPLEMENTED."), std::string::npos);
}

} // namespace
