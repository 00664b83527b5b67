// Outlook's availability from the registry and the program file, its folder tree through the
// automation layer, and the default contacts folder.

#include "components/outlook/OutlookConnector.h"
#include "core/ClientConfig.h"
#include "platform/outlook/BinaryTypeProbe.h"

#include "CoreTestConfig.h"
#include "TestEnvironment.h"
#include "outlook/OutlookFixture.h"

#include <gtest/gtest.h>

using namespace OutlookTest;
using Nembrik::BinaryTypeProbe;

namespace {

TEST(BinaryTypeProbeTest, ReadsTheMachineField)
{
    QTemporaryDir dir;
    // The cases share this path: each one overwrites the file of the case before it, and the last
    // one removes it.
    const std::string path = dir.path().toStdString() + "/program";
    struct Case {
        const char *name;
        std::function<void()> write;
        bool ok;
        BinaryTypeProbe::Type type;
    };
    // Other comes with success for a readable program of another machine and with failure for a
    // bad file, so only the return value tells them apart. The bad files fail at different points:
    // 200 times x has no signature, while MZ with 70 zero bytes has one but no PE header.
    const std::vector<Case> cases = {
        {"i386", [&] { writePeFile(path, kI386); }, true, BinaryTypeProbe::Type::Bit32},
        {"x86-64", [&] { writePeFile(path, kAmd64); }, true, BinaryTypeProbe::Type::Bit64},
        {"arm64", [&] { writePeFile(path, 0xaa64); }, true, BinaryTypeProbe::Type::Bit64},
        {"another machine", [&] { writePeFile(path, 0x01c0); }, true, BinaryTypeProbe::Type::Other},
        {"no MZ", [&] { std::ofstream(path) << std::string(200, 'x'); }, false, BinaryTypeProbe::Type::Other},
        {"cut before the PE header", [&] { std::ofstream(path) << "MZ" << std::string(70, '\0'); }, false,
         BinaryTypeProbe::Type::Other},
        {"missing file", [&] { std::remove(path.c_str()); }, false, BinaryTypeProbe::Type::Other},
    };
    for (const Case &c : cases) {
        c.write();
        // Reset for each case, so a type found for an earlier file cannot pass for the result of a
        // failed probe.
        BinaryTypeProbe::Type type = BinaryTypeProbe::Type::Other;
        EXPECT_EQ(BinaryTypeProbe::probe(path, type), c.ok) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST(OutlookConnectorTest, AvailabilityFollowsRegistryAndProgramType)
{
    struct Case {
        OutlookRegistry::Install install;
        bool available;
        bool is32;
        std::vector<const char *> logs;
    };
    // Each row gets one check further than the row before: installed, configured, program path
    // known, program type. A missing path ends as the 64 bit version, so Outlook counts as
    // unavailable there too. Just the 32 bit program makes it available.
    const std::vector<Case> cases = {
        {OutlookRegistry::None, false, false, {"Checking if outlook is available", "Outlook not installed"}},
        {OutlookRegistry::InstalledOnly, false, false, {"Outlook installed", "Outlook not configured"}},
        {OutlookRegistry::ConfiguredNoProgram, false, false,
         {"Outlook configured", "Unable to retrieve outlook binary path from registry", "Outlook 64 bit version"}},
        {OutlookRegistry::Configured64, false, false, {"Outlook 64 bit detected", "Outlook 64 bit version"}},
        {OutlookRegistry::Configured32, true, true, {"Outlook 32 bit detected", "Outlook 32 bit version"}},
    };
    OutlookRegistry registry;
    for (const Case &c : cases) {
        registry.set(c.install);
        // The mark limits the search to lines logged by this row's call. The log is read before
        // isOutlook32Bit runs, so lines from that second call cannot satisfy the expectations.
        const std::size_t mark = TestEnvironment::logMark();
        EXPECT_EQ(OutlookConnector::isOutlookAvailable(), c.available) << c.install;
        const std::string log = TestEnvironment::logSince(mark);
        for (const char *line : c.logs)
            EXPECT_NE(log.find(line), std::string::npos) << c.install << ": " << line;
        EXPECT_EQ(OutlookConnector::isOutlook32Bit(), c.is32) << c.install;
    }
    registry.set(OutlookRegistry::Configured);
    // The registry now names a file that this test never creates. The type cannot be read, which
    // is logged once and gives false, yet hasOutlookProgramPath stays true because it asks for the
    // recorded path and not for a usable program.
    registry.setProgramPath(registry.dir() + "/not-a-program");
    const std::size_t mark = TestEnvironment::logMark();
    EXPECT_FALSE(OutlookConnector::isOutlook32Bit());
    EXPECT_EQ(TestEnvironment::logCount(mark, "Unable to get outlook binary type"), 1u);
    EXPECT_TRUE(OutlookConnector::hasOutlookProgramPath());
}

// Flattens the tree into one string so that a single comparison covers names, paths, nesting and
// order. A root gets a star, children stand in brackets, and each folder ends with a semicolon: a
// root A at path p with one child B at path q becomes "*A=p[B=q;];".
std::string describe(const std::vector<std::unique_ptr<OutlookFolder>> &folders)
{
    std::string text;
    for (const auto &folder : folders) {
        text += (folder->isRoot ? "*" : "") + folder->name.toStdString() + "=" + folder->path.toStdString();
        if (!folder->subfolders.empty())
            text += "[" + describe(folder->subfolders) + "]";
        text += ";";
    }
    return text;
}

TEST(OutlookConnectorTest, ListsStoreRootsAndContactFoldersOnly)
{
    ScopedOutlook outlook(sampleStores(), "\\\\Personal\\Contacts");
    // A contacts folder under a mail folder is dropped with it; a store without contacts stays.
    EXPECT_EQ(describe(OutlookConnector::getContactFolders()),
              "*Personal=\\\\Personal[Contacts=\\\\Personal\\Contacts[Family=\\\\Personal\\Contacts\\Family;];];"
              "*Archive=\\\\Archive;");
    // Each call opens its own session and closes it, so the default folder lookup below raises the
    // logoff count to two.
    EXPECT_EQ(outlook->logonCount(), 1);
    EXPECT_EQ(outlook->logoffCount(), 1);
    EXPECT_EQ(OutlookConnector::getDefaultContactsFolder().toStdString(), "\\\\Personal\\Contacts");
    EXPECT_EQ(outlook->logoffCount(), 2);
}

TEST(OutlookConnectorTest, FailureKeepsFoldersReadSoFarAndLogsOff)
{
    ScopedOutlook outlook(sampleStores(), "");
    // Item reads: Personal, Inbox (a mail folder: not descended), Contacts, Family, Notes, Archive,
    // Old mail. A failure inside Archive keeps Personal whole and drops Archive.
    outlook->throwAtItem(7);
    const std::size_t mark = TestEnvironment::logMark();
    const auto partial = OutlookConnector::getContactFolders();
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0]->name.toStdString(), "Personal");
    EXPECT_EQ(partial[0]->subfolders.size(), 1u);
    // The second call reads both stores, so the log holds one error for two calls while logons and
    // logoffs both reach two.
    EXPECT_EQ(OutlookConnector::getContactFolders().size(), 2u) << "the failure was one call only";
    EXPECT_EQ(TestEnvironment::logCount(mark, "Error trying to get contacts folders"), 1u);
    EXPECT_EQ(outlook->logonCount(), 2);
    EXPECT_EQ(outlook->logoffCount(), 2) << "logged off after the failure too";

    // Failing at the very first read leaves nothing to keep, but the session was already open and
    // must still be closed.
    outlook->throwAtItem(1);
    EXPECT_TRUE(OutlookConnector::getContactFolders().empty());
    EXPECT_EQ(outlook->logoffCount(), 3);
    EXPECT_TRUE(OutlookConnector::getDefaultContactsFolder().isEmpty()) << "no default folder";
}

TEST(OutlookConnectorTest, UnreachableOutlookGivesNothing)
{
    // Taken before both calls, each of which logs the line once.
    const std::size_t mark = TestEnvironment::logMark();
    // The platform's own backend: there is no Outlook on Linux.
    EXPECT_TRUE(OutlookConnector::getContactFolders().empty());
    EXPECT_TRUE(OutlookConnector::getDefaultContactsFolder().isEmpty());
    EXPECT_EQ(TestEnvironment::logCount(mark, " : cannot connect to Outlook"), 2u);

    // Created only now, because the first half needs the platform's backend and this object puts
    // the sample one in its place.
    ScopedOutlook outlook(sampleStores(), "\\\\Personal\\Contacts");
    outlook->setUnreachable(true);
    EXPECT_TRUE(OutlookConnector::getContactFolders().empty());
    // The connection fails before a logon, so there is no session to close.
    EXPECT_EQ(outlook->logonCount(), 0);
}

using OutlookConfigTest = CoreConfigTest;

TEST_F(OutlookConfigTest, DefaultContactsFolderGoesIntoTheConfiguration)
{
    ClientConfig &config = *m_config;
    ScopedOutlook outlook(sampleStores(), "\\\\Personal\\Contacts");
    OutlookRegistry registry(OutlookRegistry::Configured64);
    // Starts from false so that the change to true can be seen.
    config.setContactsUseSubfolders(false);
    EXPECT_FALSE(setDefaultOutlookContactsFolder(config));
    EXPECT_TRUE(config.getContactsUseSubfolders()) << "set even without Outlook";
    EXPECT_EQ(config.getContactsFolderPath(), "");
    // With the 64 bit program the function gives up before it touches the automation layer. The
    // subfolder setting is made ahead of that check, the folder path after it.
    EXPECT_EQ(outlook->connectCount(), 0);

    // The same call now gets past the availability check, asks Outlook for its default folder and
    // stores the path.
    registry.set(OutlookRegistry::Configured32);
    EXPECT_TRUE(setDefaultOutlookContactsFolder(config));
    EXPECT_EQ(config.getContactsFolderPath(), "\\\\Personal\\Contacts");
}

} // namespace
