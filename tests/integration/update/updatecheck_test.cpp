// The update check against the stand-in service: a newer version is downloaded, verified against
// the brand's key and offered; bad packages and unsafe receipts are refused; the package starts.

#include "standin/StandinClientFixture.h"

#include "app/common/BrandingInterface.h"
#include "components/updateCheckController/UpdateCheckController.h"
#include "components/upgradeManager/UpgradeManager.h"

#include "TestEnvironment.h"
#include "WaitUntil.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <functional>
#include <memory>

namespace {

// An EC key pair: the brand gets the public half, the test signs packages with the private one.
class SigningKey
{
public:
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free) {}

    QByteArray publicPem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), m_key.get());
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, int(size));
    }

    QByteArray sign(const QByteArray &content) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        size_t size = 0;
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
        EVP_DigestSignUpdate(context.get(), content.constData(), size_t(content.size()));
        EVP_DigestSignFinal(context.get(), nullptr, &size);
        QByteArray signature(int(size), '\0');
        EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size);
        signature.resize(int(size));
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

class UpdateCheckTest : public StandinClientFixture
{
protected:
    void SetUp() override
    {
        StandinClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        qputenv("ACME_BRAND_UPDATE_KEY", key.publicPem());
        spool = QString::fromStdString(config->getCacheFolder()) + "/updates_spool";
        QDir(spool).removeRecursively();
    }

    void TearDown() override
    {
        qunsetenv("ACME_BRAND_UPDATE_KEY");
        StandinClientFixture::TearDown();
    }

    // Offers a package; signature: the real one, "" for none, anything else as it stands.
    void offer(const std::string &version, const QByteArray &content, const std::string &fileName = "box-setup.bin",
               const QByteArray *signature = nullptr)
    {
        service.control("update", {{"version", version}, {"content", content.toStdString()}, {"filename", fileName}});
        const QByteArray sig = signature ? *signature : key.sign(content);
        service.control("update-signature", {{"signature", sig.toHex().toStdString()}});
    }

    // One check to its end; the packages offered during it.
    std::vector<UpdatePackageInfo> check(UpdateCheckController &controller)
    {
        std::vector<UpdatePackageInfo> offered;
        auto connection = QObject::connect(&controller, &UpdateCheckController::updatePackageAvailable,
                                           [&](const UpdatePackageInfo &info) { offered.push_back(info); });
        controller.performCheck();
        EXPECT_TRUE(TestWait::waitUntil([&] { return controller.state() == UpdateCheckController::Idle; }));
        QObject::disconnect(connection);
        return offered;
    }

    QStringList spoolFiles() const
    {
        QStringList files;
        QDirIterator it(spool, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(spool.size() + 1);
        return files;
    }

    SigningKey key;
    QString spool;
};

const QByteArray kScript = "#!/bin/sh\necho started > \"$0.ran\"\n";

} // namespace

TEST_F(UpdateCheckTest, ANewerVersionIsDownloadedVerifiedOfferedAndStarted)
{
    offer("2.0.0", kScript);
    UpdateCheckController controller(*config, TestEnvironment::brand());
    EXPECT_EQ(controller.checkUrl(),
              service.baseUrl() + "/sapi/profile/client?action=get-update-info&component=windows");

    auto offered = check(controller);
    ASSERT_EQ(offered.size(), 1u) << TestEnvironment::readLog();
    EXPECT_EQ(offered[0].version, "2.0.0");
    const QString package = spool + "/2.0.0/box-setup.bin";
    EXPECT_EQ(QString::fromStdString(offered[0].path), package);
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kScript);
    EXPECT_EQ(QFile(spool).permissions() & 0x0077, 0) << "the spool is owner-only";

    // The complete package is offered again from the spool without a second download.
    EXPECT_EQ(check(controller).size(), 1u);
    EXPECT_EQ(served("/update/box-setup.bin", ""), 1);

    auto upgrade = createUpgradeManager(TestEnvironment::brand());
    ASSERT_TRUE(upgrade->performUpgradeActions(offered[0].path));
    EXPECT_TRUE(TestWait::waitUntil([&] { return QFile::exists(package + ".ran"); }));

    // Tampered after the download: not started.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("rm -rf /tmp/x\n");
    file.close();
    QFile::remove(package + ".ran");
    EXPECT_FALSE(upgrade->performUpgradeActions(offered[0].path));
    EXPECT_FALSE(upgrade->performUpgradeActions((spool + "/2.0.0/missing.bin").toStdString()));
    EXPECT_FALSE(createUpgradeManager(nullptr)->performUpgradeActions(offered[0].path)) << "no key, no start";
}

TEST_F(UpdateCheckTest, BadPackagesAndUnsafeReceiptsAreRefused)
{
    const QByteArray garbage = "not a signature";
    const QByteArray none;
    struct Case {
        const char *what;
        std::string version;
        std::string fileName;
        const QByteArray *signature;
        std::function<void()> fault;
    };
    const std::vector<Case> cases = {
        {"bad signature", "2.0.0", "box-setup.bin", &garbage, {}},
        {"no signature", "2.0.0", "box-setup.bin", &none, {}},
        // The transport repeats a GET whose connection closed before a reply: every try is cut.
        {"connection cut", "2.0.0", "box-setup.bin", nullptr,
         [&] { service.control("fault", {{"kind", "cut"}, {"path", "/update/*"}, {"count", 5}}); }},
        {"redirect", "2.0.0", "box-setup.bin", nullptr, [&] { service.injectStatus("/update/*", "", 302); }},
        {"wrong size", "2.0.0", "box-setup.bin", nullptr,
         [&] { service.control("fault", {{"kind", "status"}, {"path", "/update/box-setup.bin"}, {"status", 200},
                                         {"body", kScript.toStdString() + "x"}}); }},
        {"version with separators", "../../2.0.0", "box-setup.bin", nullptr, {}},
        {"file name ..", "2.0.0", "..", nullptr, {}},
    };
    UpdateCheckController controller(*config, TestEnvironment::brand());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.clearFaults();
        offer(c.version, kScript, c.fileName, c.signature);
        if (c.fault)
            c.fault();
        EXPECT_TRUE(check(controller).empty());
        EXPECT_EQ(spoolFiles(), QStringList{});
    }
    // Nothing was written beside the cache folder either.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(config->getCacheFolder()) + "/../2.0.0"));
}

// A service that offers no update answers with a receipt that is not newer: a normal end, logged
// below ERROR, so that an ERROR line stays a sign of a fault.
TEST_F(UpdateCheckTest, NoUpdateOfferedIsANormalAnswer)
{
    UpdateCheckController controller(*config, TestEnvironment::brand());
    const std::size_t mark = TestEnvironment::logMark();
    EXPECT_TRUE(check(controller).empty());
    const std::string log = TestEnvironment::logSince(mark);
    EXPECT_NE(log.find("Upgrade check successfully completed"), std::string::npos) << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_FALSE(QDir(spool).exists());
}

// A program started logged out has no server URL when it makes the controller; the checks after
// the login ask the server the login stored.
TEST_F(UpdateCheckTest, ChecksFollowTheServerUrlStoredAtLogin)
{
    const std::string serverUrl = config->getSyncUrl();
    config->setSyncUrl("");
    UpdateCheckController controller(*config, TestEnvironment::brand());
    config->setSyncUrl(serverUrl);
    EXPECT_EQ(controller.checkUrl(), serverUrl + "/sapi/profile/client?action=get-update-info&component=windows");
    offer("2.0.0", kScript);
    EXPECT_EQ(check(controller).size(), 1u) << TestEnvironment::readLog();
}

TEST_F(UpdateCheckTest, NoNewerVersionRemovesTheSpoolAndFailuresLeaveTheStateIdle)
{
    offer("2.0.0", kScript);
    UpdateCheckController controller(*config, TestEnvironment::brand());
    ASSERT_EQ(check(controller).size(), 1u);

    offer("1.0.0", kScript); // the brand's own version
    EXPECT_TRUE(check(controller).empty());
    EXPECT_FALSE(QDir(spool).exists());

    service.injectStatus("/sapi/profile/client", "get-update-info", 404);
    EXPECT_TRUE(check(controller).empty());
    EXPECT_NE(TestEnvironment::readLog().find("Upgrade check completed with error code: 3"), std::string::npos);

    // Stopped during a check: its completion is dropped; the next check works.
    offer("2.0.1", kScript);
    service.injectDelay("/sapi/profile/client", "get-update-info", 200);
    controller.performCheck();
    controller.stop();
    EXPECT_EQ(controller.state(), UpdateCheckController::Idle);
    ASSERT_EQ(check(controller).size(), 1u);
}

TEST_F(UpdateCheckTest, ACheckDuringADownloadIsDiscardedAndStopCancelsTheDownload)
{
    offer("2.0.0", kScript);
    // Held long enough that only the cancel below ends it.
    service.injectDelay("/update/box-setup.bin", "", 60000);
    UpdateCheckController controller(*config, TestEnvironment::brand());
    EXPECT_TRUE(controller.start());
    EXPECT_FALSE(controller.start());

    std::vector<UpdatePackageInfo> offered;
    QObject::connect(&controller, &UpdateCheckController::updatePackageAvailable,
                     [&](const UpdatePackageInfo &info) { offered.push_back(info); });
    controller.performCheck();
    ASSERT_TRUE(TestWait::waitUntil([&] { return controller.state() == UpdateCheckController::DownloadRunning; }));
    EXPECT_TRUE(QFile::exists(spool + "/2.0.0/box-setup.bin"));
    controller.performCheck();
    EXPECT_NE(TestEnvironment::readLog().find("Upgrade check request already running: discarding request"),
              std::string::npos);

    controller.stop();
    EXPECT_EQ(controller.state(), UpdateCheckController::Idle);
    EXPECT_TRUE(TestWait::waitUntil([&] { return spoolFiles().isEmpty(); })) << "the partial file is removed";
    EXPECT_TRUE(offered.empty());
    EXPECT_TRUE(controller.start()) << "stop clears the timer";
}
