#include "ForeignPeer.h"

#include "external/badgestate/SyncTagChanges.h"
#include "platform/localsocket/LocalSocket.h"

#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(SyncTagChangesStream, PathsSplitAtNulAcrossReadsAndAnOverlongOneMeansEverything)
{
    SyncTagChanges::Stream stream;
    EXPECT_EQ(stream.feed(QByteArray("/r/a\0/r/b", 9)), QStringList {"/r/a"});
    EXPECT_EQ(stream.feed(QByteArray("/c\xc3\xa9\0\0", 6)), (QStringList {QString::fromUtf8("/r/b/c\xc3\xa9"), QString()}));
    EXPECT_EQ(stream.feed(QByteArray()), QStringList {});

    // A path longer than any real one is dropped up to its NUL and reported as every item once.
    const QByteArray overlong(SyncTagChanges::Stream::kMaxFrameBytes + 1, 'x');
    EXPECT_EQ(stream.feed(overlong), QStringList {QString()});
    EXPECT_EQ(stream.feed(overlong), QStringList {});
    EXPECT_EQ(stream.feed(QByteArray("tail\0/r/next\0", 13)), QStringList {"/r/next"});
}

TEST(SyncTagChangesClient, AListenerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root";
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QByteArray foreignPath = QFile::encodeName(shared.path() + QStringLiteral("/listener"));

    // nobody listens in a folder open to it; the socket is then moved to where ours would be.
    const pid_t child = ForeignPeer::listenAsNobody(foreignPath);
    ASSERT_GT(child, 0);
    const QString name = QStringLiteral("BoxApp.SyncTagChanges.foreign-%1").arg(::getpid());
    const QByteArray ownPath = QFile::encodeName(Nembrik::LocalSocket::localServerPath(name));
    const bool moved = ::rename(foreignPath.constData(), ownPath.constData()) == 0;

    const int foreign = moved ? SyncTagChanges::connectToService(name) : -2;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(foreign, -1);

    // Our own listener under that name is taken.
    QLocalServer own;
    QString error;
    ASSERT_TRUE(Nembrik::LocalSocket::listen(own, name, &error)) << error.toStdString();
    const int fd = SyncTagChanges::connectToService(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
}
