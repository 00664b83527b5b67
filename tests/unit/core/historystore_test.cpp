/*
 * Runs HistoryStore on an INI file in a temporary folder. Entries go in through addEntry and are
 * checked from two sides: getEntries gives them oldest first, while a separate QSettings reader
 * shows the stored keys. The file holds a list of guids, newest first, and a group of keys for
 * each guid, with paths under the root shortened to begin with "./". A guid is therefore both the
 * identity of an entry and a part of its key.
 */
#include "core/historyStore/HistoryStore.h"

#include "TestEnvironment.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Nembrik::HistoryEvent;
using Nembrik::HistoryStore;

namespace {

const QString Root = QStringLiteral("/home/u/Root/");

HistoryEvent event(const std::string &guid, const std::string &path, int operation = 2,
                   int result = 1, int64_t time = 1700000000)
{
    HistoryEvent e(guid, path, operation);
    e.setResult(result);
    e.setTime(time);
    return e;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::unique_ptr<HistoryStore> open()
    {
        // Each call builds a new store on the same file, so opening again after the first store is
        // gone shows what was really persisted.
        return std::make_unique<HistoryStore>("history.ini", m_dir.path(), Root);
    }
    // The file as another reader sees it.
    QVariant stored(const QString &key) const
    {
        QSettings file(m_dir.filePath("history.ini"), QSettings::IniFormat);
        return file.value(key);
    }
    std::vector<std::string> guids(const HistoryStore &store) const
    {
        std::vector<std::string> out;
        for (const HistoryEvent &e : store.getEntries())
            out.push_back(e.getGuid());
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(HistoryStoreTest, KeepsNewestFirstAndReadsOldestFirst)
{
    {
        // The inner block ends the life of this store before the file is read and opened again.
        std::unique_ptr<HistoryStore> store = open();
        ASSERT_TRUE(store->addEntry(event("A", "/home/u/Root/a.txt", 1, 1, 100)));
        ASSERT_TRUE(store->addEntry(event("B", "/home/u/Root/b.txt")));
        ASSERT_TRUE(store->addEntry(event("C", "/home/u/Root/c.txt")));
        EXPECT_EQ(guids(*store), (std::vector<std::string>{"A", "B", "C"}));
        // A known guid replaces its old entry and becomes the newest: the stored list goes from C,
        // B, A to A, C, B, with no second A.
        ASSERT_TRUE(store->addEntry(event("A", "/home/u/Root/moved/a.txt", 4, 16, 200)));
    }
    EXPECT_EQ(stored("history/recentGuids").toStringList(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(stored("history/A/path").toString(), "./moved/a.txt");
    EXPECT_EQ(stored("history/A/operation").toString(), "4");

    std::unique_ptr<HistoryStore> reopened = open();
    const std::vector<HistoryEvent> events = reopened->getEntries();
    ASSERT_EQ(events.size(), 3u);
    // The newest entry is last here, since getEntries returns B, C, A.
    const HistoryEvent &a = events.back();
    EXPECT_EQ(a.getGuid(), "A");
    EXPECT_EQ(a.getPath(), "/home/u/Root/moved/a.txt");
    EXPECT_EQ(a.getOperation(), 4);
    EXPECT_EQ(a.getResult(), 16);
    EXPECT_EQ(a.getTime(), 200);
}

TEST_F(HistoryStoreTest, PathsRoundTrip)
{
    std::unique_ptr<HistoryStore> store = open();
    // Each pair is the path given and the text expected in the file. "/home/u/RootOld/z" shares
    // only its first letters with the root, not the folder, so it stays absolute.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/Root/x/y", "./x/y"},
        {"/home/u/Root", "./"},
        {"/home/u/RootOld/z", "/home/u/RootOld/z"},
        {"/mnt/other", "/mnt/other"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(store->addEntry(event("g" + std::to_string(i), cases[i].first)));
    const std::vector<HistoryEvent> events = store->getEntries();
    ASSERT_EQ(events.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString key = QString("history/g%1/path").arg(i);
        EXPECT_EQ(stored(key).toString().toStdString(), cases[i].second);
        // Index i fits both lists because reading oldest first repeats the order of adding.
        EXPECT_EQ(events[i].getPath(), cases[i].first);
    }
}

TEST_F(HistoryStoreTest, KeepsTheLastHundred)
{
    std::unique_ptr<HistoryStore> store = open();
    // The "<=" adds one entry more than the limit: g0 to g100 are 101 entries, so just g0 has to
    // go.
    for (int i = 0; i <= HistoryStore::MaxEntries; ++i)
        ASSERT_TRUE(store->addEntry(event("g" + std::to_string(i), "/home/u/Root/f")));
    const std::vector<HistoryEvent> events = store->getEntries();
    ASSERT_EQ(events.size(), 100u);
    EXPECT_EQ(events.front().getGuid(), "g1");
    EXPECT_EQ(events.back().getGuid(), "g100");
    // With the store gone, the file must have lost the keys of g0 as well, not only its place in
    // the list.
    store.reset();
    EXPECT_FALSE(stored("history/g0/path").isValid());
    EXPECT_TRUE(stored("history/g1/path").isValid());
}

TEST_F(HistoryStoreTest, RefusesGuidsThatAreNoSingleKey)
{
    std::unique_ptr<HistoryStore> store = open();
    ASSERT_TRUE(store->addEntry(event("A", "/home/u/Root/a")));
    ASSERT_TRUE(store->addEntry(event("B", "/home/u/Root/b")));
    // The guid is pasted into "history/<guid>/path", so a separator inside it could reach into
    // another entry: "A/path" would point at the stored path of A.
    for (const char *guid : {"", "A/path", "..\\B", "/"}) {
        SCOPED_TRACE(guid);
        EXPECT_FALSE(store->addEntry(event(guid, "/home/u/Root/evil")));
        EXPECT_FALSE(store->removeEntry(QString::fromUtf8(guid)));
        EXPECT_FALSE(store->removeEntry(event(guid, "/x")));
    }
    EXPECT_EQ(guids(*store), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(store->getEntries().front().getPath(), "/home/u/Root/a");

    EXPECT_FALSE(store->removeEntry(HistoryEvent(std::string("not a message"))));
    // Removing a guid that is not stored succeeds, because the wanted result already holds.
    EXPECT_TRUE(store->removeEntry(QStringLiteral("unknown")));
    // Removal goes by the guid alone; the path of the event plays no part.
    EXPECT_TRUE(store->removeEntry(event("A", "")));
    EXPECT_EQ(guids(*store), (std::vector<std::string>{"B"}));
}

TEST_F(HistoryStoreTest, MissingKeysReadAsEmpty)
{
    {
        // Lists a guid without writing any keys for it. The QSettings object must be destroyed at
        // the end of the block so that the file is written before the store opens it.
        QSettings file(m_dir.filePath("history.ini"), QSettings::IniFormat);
        file.setValue("history/recentGuids", QStringList{"lonely"});
    }
    const std::vector<HistoryEvent> events = open()->getEntries();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].getGuid(), "lonely");
    EXPECT_EQ(events[0].getPath(), "");
    EXPECT_EQ(events[0].getOperation(), 0);
    EXPECT_EQ(events[0].getResult(), 0);
    EXPECT_EQ(events[0].getTime(), 0);

    QTemporaryDir empty;
    EXPECT_TRUE(HistoryStore("history.ini", empty.path(), Root).getEntries().empty());
}

} // namespace
