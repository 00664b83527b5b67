// Two processes sharing one stored session: each answers the server's 401 with a login of its
// own, and neither logs the other out.

#include "standin/StandinClientFixture.h"

#include "dovaris/DVMediaRequestManager.h"

#include <QProcess>

#include <memory>
#include <vector>

using namespace Nembrik;

class TwoProcessesTest : public StandinClientFixture {};

TEST_F(TwoProcessesTest, SharingAStoredSessionKeepWorking)
{
    ASSERT_NO_FATAL_FAILURE(logInAlice());
    ASSERT_TRUE(config->save());

    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start(QStringLiteral(TEST_BIN_DIR "/session_client"),
                              {QString::fromStdString(registryRoot), QString(kContext),
                               QStringLiteral("20"), QStringLiteral("20")});
        ASSERT_TRUE(clients.back()->waitForStarted(10000));
    }
    for (auto &client : clients) {
        ASSERT_TRUE(client->waitForReadyRead(10000));
        ASSERT_EQ(client->readLine().trimmed(), "ready");
    }

    service.expireSessions();
    for (auto &client : clients)
        client->write("go\n");
    for (auto &client : clients) {
        ASSERT_TRUE(client->waitForFinished(60000));
        EXPECT_EQ(client->exitCode(), 0) << client->readAllStandardOutput().toStdString();
    }
    // The first login, then one per process after the expiry.
    EXPECT_EQ(logins(), 3);
    EXPECT_EQ(served("/sapi/login", "logout"), 0);

    // The session a process stored last still works for a third one.
    reopenConfig();
    DVMediaRequestManager third(*config);
    uint64_t used = 0, groupUsed = 0;
    int64_t quota = 0;
    bool unlimited = false;
    EXPECT_EQ(third.getQuotaInfo(used, groupUsed, quota, unlimited), DVRequestStatus::Success);
    EXPECT_EQ(logins(), 3);
}
