// The update-check reply parser, the network-error groups and the package spool's paths.

#include "components/updateCheckController/UpdateCheckResponseParser.h"
#include "components/updateCheckController/UpdateChecker.h"
#include "components/upgradeManager/UpdatePackageDownloadManager.h"
#include "components/upgradeManager/UpdatePackageSpoolManager.h"
#include "core/ClientConfig.h"
#include "platform/registry/RegistryStore.h"
#include "client/PlatformAdapter.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QVersionNumber>

// Starts from one reply that parses, then feeds replies that each depart from a usable one, so a
// failure names the rule that broke.
TEST(UpdateCheckResponseParserTest, EveryRequiredMemberIsChecked)
{
    // The null activationdate is accepted and comes out as an empty string, and the unknown member
    // "extra" is ignored. The size is a JSON string, not a number, and stays text in the receipt.
    const std::string complete = R"({"data":{"version":"2.0.0","size":"34","activationdate":null,
        "downloadurl":{"portalurl":"https://dl.example","downloadpath":"/a/b/setup.exe"},"extra":1}})";
    UpdateCheckReceipt receipt;
    ASSERT_TRUE(UpdateCheckResponseParser().parse(complete, receipt));
    EXPECT_EQ(receipt.version, "2.0.0");
    EXPECT_EQ(receipt.size, "34");
    EXPECT_EQ(receipt.portalUrl, "https://dl.example");
    EXPECT_EQ(receipt.downloadPath, "/a/b/setup.exe");
    EXPECT_EQ(receipt.activationDate, "");

    // The first three texts hold no data object at all. Each later row spoils one member of an
    // otherwise full reply: it is missing, empty, of the wrong type (version 2, size 34) or, in
    // the last row, given twice.
    const std::vector<std::string> broken = {
        "",
        "{not json",
        R"({"other":{}})",
        R"({"data":{"size":"1","activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
        R"({"data":{"version":"","size":"1","activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
        R"({"data":{"version":2,"size":"1","activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
        R"({"data":{"version":"2","activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
        R"({"data":{"version":"2","size":34,"activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
        R"({"data":{"version":"2","size":"1","downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
        R"({"data":{"version":"2","size":"1","activationdate":0}})",
        R"({"data":{"version":"2","size":"1","activationdate":0,"downloadurl":{"downloadpath":"d"}}})",
        R"({"data":{"version":"2","size":"1","activationdate":0,"downloadurl":{"portalurl":"","downloadpath":"d"}}})",
        R"({"data":{"version":"2","size":"1","activationdate":0,"downloadurl":{"portalurl":"p"}}})",
        R"({"data":{"version":"2","size":"1","activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":""}}})",
        R"({"data":{"version":"2","version":"3","size":"1","activationdate":0,"downloadurl":{"portalurl":"p","downloadpath":"d"}}})",
    };
    for (const std::string &json : broken) {
        // A new receipt for each row keeps one row's result out of the next. The version must stay
        // empty even where the reply has a good one, as in the row that lacks only its size, so a
        // failed parse leaves no half-filled version behind.
        UpdateCheckReceipt untouched;
        EXPECT_FALSE(UpdateCheckResponseParser().parse(json, untouched)) << json;
        EXPECT_EQ(untouched.version, "") << json;
    }
}

TEST(UpdateCheckerTest, NetworkErrorsFallIntoTwoGroups)
{
    // Neither group is one unbroken range: 3 lies between 2 and 4 but belongs to the other group,
    // and 205 follows directly after 204. A check by range alone would misplace them.
    for (int code : {1, 2, 4, 5, 6, 201, 202, 203, 204})
        EXPECT_EQ(UpdateChecker::statusOfNetworkError(code), 3) << code;
    for (int code : {3, 7, 99, 205, 301, 401})
        EXPECT_EQ(UpdateChecker::statusOfNetworkError(code), 4) << code;
}

TEST(UpdatePackageSpoolManagerTest, PathsStayInsideTheSpoolAndSizesMustMatch)
{
    QTemporaryDir registry;
    // The store root is global, so it is moved to the temporary directory before the configuration
    // is created, and the adapter is reset after the move.
    Nembrik::RegistryStore::setRootPath(registry.path().toStdString());
    Nembrik::PlatformAdapter::reset();
    // The test owns the instance. It is declared after the directory and so is destroyed before
    // the directory is removed.
    std::unique_ptr<ClientConfig> config(ClientConfig::getInstance("Acme/SpoolTest", "sapi"));
    ASSERT_NE(config, nullptr);
    const std::string root = config->getCacheFolder() + "/updates_spool";

    // The receipt is filled by position: version first, portal URL third, download path fourth,
    // size fifth. A new field in between would shift these values.
    UpdateCheckReceipt receipt{"3.1.0", "", "https://dl.example", "/files/setup-3.1.0.exe", "5"};
    UpdatePackageSpoolManager spool(*config, receipt);
    // The path joins the spool root, the version and the last segment of the download path;
    // "/files" is dropped. The version folder already exists by now, which the file opened below
    // relies on.
    EXPECT_EQ(spool.packagePath(), root + "/3.1.0/setup-3.1.0.exe");
    EXPECT_TRUE(QDir(QString::fromStdString(root + "/3.1.0")).exists());
    EXPECT_EQ(UpdatePackageSpoolManager::packageFileName("setup.exe"), "setup.exe");

    QFile package(QString::fromStdString(spool.packagePath()));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write("1234");
    package.flush();
    // The flush matters, because the check looks at the file on disk while this handle is still
    // open. Four bytes against a stated size of 5 is not ready; the fifth byte makes it so.
    EXPECT_FALSE(spool.isPackageReady()) << "one byte short";
    package.write("5");
    package.flush();
    EXPECT_TRUE(spool.isPackageReady());
    // The stated size is read leniently: a leading blank, a 0x prefix, a leading zero and trailing
    // text all still give 5, the length of the file. Text without a number, and a number too large
    // for 64 bits, never count as ready.
    for (const auto &[size, ready] : std::vector<std::pair<std::string, bool>>{
             {" 5", true}, {"0x5", true}, {"05", true}, {"5 bytes", true}, {"", false}, {"five", false},
             {"99999999999999999999", false}}) {
        UpdateCheckReceipt other = receipt;
        other.size = size;
        EXPECT_EQ(UpdatePackageSpoolManager(*config, other).isPackageReady(), ready) << size;
    }
    // The whole spool root goes, not just the version's folder. Removing a spool that is no longer
    // there also counts as success.
    EXPECT_TRUE(spool.removeSpoolFolder());
    EXPECT_FALSE(QDir(QString::fromStdString(root)).exists());
    EXPECT_TRUE(spool.removeSpoolFolder());

    // The first four rows have an unsafe version, the others an unsafe file name after the last
    // slash: a dot name, an empty one, or one with a backslash, quote or semicolon. "1.02" climbs
    // nowhere but fails because it would read back as 1.2.
    for (const auto &[version, path] : std::vector<std::pair<std::string, std::string>>{
             {"../../x", "/a/setup"}, {"1.0/..", "/a/setup"}, {"", "/a/setup"}, {"1.02", "/a/setup"},
             {"1.0", "/a/.."}, {"1.0", "/a/."}, {"1.0", "/a/"}, {"1.0", "/a/b\\..\\c"}, {"1.0", "/a/x\"y"},
             {"1.0", "/a/x;rm"}}) {
        UpdatePackageSpoolManager unsafe(*config, {version, "", "https://dl.example", path, "1"});
        EXPECT_FALSE(unsafe.isValid()) << version << " " << path;
        EXPECT_EQ(unsafe.packagePath(), "") << version << " " << path;
    }
    // The root was removed above, so finding it now would mean that one of these rows had created
    // it.
    EXPECT_FALSE(QDir(QString::fromStdString(root)).exists()) << "unsafe receipts make no folders";

    // Later tests in the same process must not keep using a directory that is about to vanish.
    Nembrik::RegistryStore::setRootPath("");
    Nembrik::PlatformAdapter::reset();
}

// A safe version is one that QVersionNumber reads whole and writes back as it stands, so that it
// compares as the number it shows.
TEST(UpdatePackageSpoolManagerTest, SafeVersionsReadBackWholeAsVersionNumbers)
{
    // Each segment must fit a signed 32-bit integer, so 2147483647 passes and 2147483648 fails.
    // 4294967297.1 shows the danger: cut to 32 bits it would become 1.1 and compare as a far older
    // version.
    const std::pair<const char *, bool> cases[] = {
        {"0", true}, {"3.1.0", true}, {"2147483647", true}, {"1.2147483647.0", true},
        {"2147483648", false}, {"1.2147483648", false}, {"99999999999", false}, {"4294967297.1", false},
        {"01", false}, {"1..2", false}, {"1.", false}, {".1", false}, {"-1", false}, {"1.a", false},
    };
    for (const auto &[version, safe] : cases) {
        EXPECT_EQ(UpdatePackageSpoolManager::isSafeVersion(version), safe) << version;
        // The round trip is asked of safe rows only; "01", for one, would come back as "1".
        if (safe) {
            EXPECT_EQ(QVersionNumber::fromString(QString::fromLatin1(version)).toString(), QString::fromLatin1(version));
        }
    }
}

TEST(UpdatePackageDownloadManagerTest, OnlyHttpsOrLoopbackUrlsAreFetched)
{
    for (const auto &[url, accepted] : std::vector<std::pair<const char *, bool>>{
             {"https://dl.example/a", true}, {"http://127.0.0.1:8480/a", true}, {"http://localhost/a", true},
             {"http://[::1]/a", true}, {"http://dl.example/a", false}, {"ftp://dl.example/a", false},
             {"file:///etc/passwd", false}, {"https:///a", false}})
        EXPECT_EQ(UpdatePackageDownloadManager::isAcceptedUrl(QUrl(url)), accepted) << url;
}
