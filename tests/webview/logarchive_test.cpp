// A process that loads the browser engine also loads the system's zip library, whose functions
// have the same names as those inside the archive library: the log archive must still be made
// and sent.

#include "TestEnvironment.h"
#include "standin/LoggedInStandinFixture.h"

#include "app/common/LogSender.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using BrowserEngineProcessTest = LoggedInStandinFixture;

TEST_F(BrowserEngineProcessTest, LogArchiveIsWrittenAndSent)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString logs = parent.path() + "/logs";
    ASSERT_TRUE(QDir().mkpath(logs));
    QFile log(logs + "/applog.txt");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("a line\n");
    log.close();

    const std::size_t mark = TestEnvironment::logMark();
    ASSERT_TRUE(LogSender(config, logs.toStdString()).sendLog()) << TestEnvironment::logSince(mark);
    QFile received(QString::fromStdString(service.folder()) + "/data/client-log-1.zip");
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_TRUE(received.read(4).startsWith("PK")) << "not a zip archive";
}
