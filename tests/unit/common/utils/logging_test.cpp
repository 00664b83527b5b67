/*
 * Runs the logging setup and the helpers that disguise paths and secrets against real files. The
 * file-based tests point the logger at a log in a temporary directory, write through LOG, flush,
 * and then read the log or its numbered backups. Logger settings and the time zone belong to the
 * whole process, so the fixture puts them back after a test. Rotation is observed from outside, by
 * watching the newest backup change as numbered lines are written.
 */
#include "utils/LogUtils.h"
#include "utils/Logging.h"

#include "TestEnvironment.h"
#include "TinyTmpfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using Nembrik::LogUtils;

namespace {

// The form a hidden path part is expected to take: the first ten hex digits of its MD5.
std::string md10(const char *part)
{
    return QCryptographicHash::hash(part, QCryptographicHash::Md5).toHex().left(10).toStdString();
}

// A file that cannot be opened gives an empty string, just like an empty file, so callers that
// care about the difference check for existence separately.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Points the logger at a file of its own for one test and back at the test log afterwards.
class LoggingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs after a fatal assertion too, and before m_dir is destroyed, so the logger has moved
        // to another file by the time the directory is removed.
        configureLogging(TestEnvironment::logFilePath());
        setLogDebugEnabled(true);
        // An empty m_tz stands for a variable that was not set. The tzset call that follows makes
        // the C library take up the change.
        if (m_tz.empty()) ::unsetenv("TZ"); else ::setenv("TZ", m_tz.c_str(), 1);
        tzset();
    }
    QString logPath(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    void setTimeZone(const char *tz) { ::setenv("TZ", tz, 1); tzset(); }

    QTemporaryDir m_dir;
    // Read when the fixture is constructed, before a test body can change the variable.
    std::string m_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
};

} // namespace

TEST_F(LoggingTest, LineFormatWithTimeZoneField)
{
    struct Zone { const char *tz; const char *field; };
    // POSIX TZ: the sign is west of UTC, so "XST-5:30" is 5 h 30 ahead.
    int n = 0;
    // The field shows whole hours cut towards zero: 5 h 30 ahead gives +5, and 3 h 30 behind gives
    // -3, where rounding down would give -4.
    for (const Zone zone : {Zone{"XST-5:30", "GMT +5"}, Zone{"YST+3:30", "GMT -3"}, Zone{"UTC0", "GMT +0"}}) {
        setTimeZone(zone.tz);
        // A file of its own per zone, because the pattern is anchored at both ends and matches a
        // log of exactly one line.
        const QString path = logPath(("zone" + std::to_string(n++) + ".txt").c_str());
        configureLogging(path.toStdString());
        LOG(INFO) << "hello there";
        el::Loggers::flushAll();
        // The zone field is escaped since its plus sign would otherwise act as a quantifier.
        const QRegularExpression line(QStringLiteral(
            "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} %1 \\[INFO\\] hello there\\n$").arg(QRegularExpression::escape(QLatin1String(zone.field))));
        const QString text = readFile(path);
        EXPECT_TRUE(line.match(text).hasMatch()) << zone.tz << ": " << text.toStdString();
    }
}

TEST_F(LoggingTest, DebugLevelSwitch)
{
    const QString path = logPath("debug.txt");
    configureLogging(path.toStdString());
    // The switch works on the running logger without another configureLogging call. A line logged
    // while it is off is dropped, not held back: it is still absent after the switch is on again.
    setLogDebugEnabled(false);
    LOG(DEBUG) << "hidden line";
    setLogDebugEnabled(true);
    LOG(DEBUG) << "shown line";
    el::Loggers::flushAll();
    const QString text = readFile(path);
    EXPECT_FALSE(text.contains("hidden line"));
    EXPECT_TRUE(text.contains("[DEBUG] shown line"));
}

// Writes numbered lines until the log has rolled over `rotations` more times.
static int writeUntilRotated(const QString &backup1, int rotations, int &counter)
{
    // Counts a rotation whenever the content of backup 1 changes. This works because the lines are
    // numbered, so two successive backups cannot be equal.
    int seen = 0;
    // Takes the backup left by an earlier call as the starting point, so it is not counted as a
    // new rotation.
    QByteArray last = QFile::exists(backup1) ? readFile(backup1).toUtf8() : QByteArray();
    // The cap on the counter ends the loop if the log does not roll over; the caller then sees a
    // smaller number than it asked for. The counter belongs to the caller, so numbering continues
    // across calls.
    while (seen < rotations && counter < 100000) {
        LOG(INFO) << "line " << counter++;
        el::Loggers::flushAll();
        const QByteArray now = readFile(backup1).toUtf8();
        if (now != last) { ++seen; last = now; }
    }
    return seen;
}

TEST_F(LoggingTest, RotationKeepsNumberedBackupsAcrossProcessStarts)
{
    const QString path = logPath("synclog.txt");
    const auto backup = [&](int i) { return logPath(("synclog_" + std::to_string(i) + ".txt").c_str()); };
    int counter = 0;

    // First "process": two rotations.
    configureLogging(path.toStdString());
    setLogMaxFileSize(400);
    setLogMaxBackups(4);
    ASSERT_EQ(writeUntilRotated(backup(1), 2, counter), 2);
    EXPECT_TRUE(QFile::exists(backup(2)));
    // The content of the first rotation, followed through the rest of the test: it sits in backup
    // 2 now, in 3 after the third rotation, in 4 after the fourth, and is gone after the fifth.
    const QString oldest = readFile(backup(2));

    // Second "process": the backups on disk are shifted, not overwritten.
    configureLogging(path.toStdString());
    setLogMaxFileSize(400);
    setLogMaxBackups(4);
    ASSERT_EQ(writeUntilRotated(backup(1), 1, counter), 1);
    EXPECT_EQ(readFile(backup(3)), oldest);

    // Two more: the oldest falls off after backup 4.
    ASSERT_EQ(writeUntilRotated(backup(1), 2, counter), 2);
    EXPECT_TRUE(QFile::exists(backup(4)));
    EXPECT_FALSE(QFile::exists(backup(5)));
    // Keeps what follows the first closing bracket of the first line, which is the message without
    // its time and level, and looks for that in backup 4.
    const QString oldestFirstLine = oldest.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(']'), 1);
    EXPECT_FALSE(readFile(backup(4)).contains(oldestFirstLine));

    // Newest first: every line of backup 2 precedes every line of backup 1.
    const QRegularExpression number(QStringLiteral("line (\\d+)"));
    const auto lastNumber = [&](const QString &text) { auto m = number.globalMatch(text); int n = -1; while (m.hasNext()) n = m.next().captured(1).toInt(); return n; };
    const auto firstNumber = [&](const QString &text) { auto m = number.match(text); return m.hasMatch() ? m.captured(1).toInt() : -1; };
    // Numbers only grow within a file, so comparing the last of one with the first of the other is
    // enough. A backup 1 without numbers yields -1 and fails the check.
    EXPECT_LT(lastNumber(readFile(backup(2))), firstNumber(readFile(backup(1))));
}

TEST_F(LoggingTest, SingleBackupIsReplaced)
{
    const QString path = logPath("applog.txt");
    int counter = 0;
    configureLogging(path.toStdString());
    setLogMaxFileSize(300);
    setLogMaxBackups(1);
    // With a limit of one, three rotations in a row must all land in the same file, and a second
    // backup must not appear.
    ASSERT_EQ(writeUntilRotated(logPath("applog_1.txt"), 3, counter), 3);
    EXPECT_FALSE(QFile::exists(logPath("applog_2.txt")));
}

TEST(LogUtils, ObfuscatePath)
{
    struct Case { const char *path; std::string expected; };
    // Parts between slashes are hashed one by one, while the text from the last dot of the file
    // name stays readable. A leading or trailing slash is dropped and a double one collapses, but
    // text made of slashes alone is returned as it is. In ".profile" nothing precedes the dot, so
    // no hash is written and the extension follows the folder directly. Backslashes do not
    // separate parts: "C:\x\y" is hashed as one.
    const Case cases[] = {
        {"/Users/a/Docs/report.pdf", md10("Users") + "/" + md10("a") + "/" + md10("Docs") + "/" + md10("report") + ".pdf"},
        // The folder of the line before, another one of its length, none.
        {"/Users/a/Docs/notes", md10("Users") + "/" + md10("a") + "/" + md10("Docs") + "/" + md10("notes")},
        {"/Users/b/Docs/notes", md10("Users") + "/" + md10("b") + "/" + md10("Docs") + "/" + md10("notes")},
        {"notes", md10("notes")},
        {"Docs/README", md10("Docs") + "/" + md10("README")},
        {"/home/u/.profile", md10("home") + "/" + md10("u") + ".profile"},
        {"a//b/", md10("a") + "/" + md10("b")},
        {"C:\\x\\y.txt", md10("C:\\x\\y") + ".txt"},
        {"", ""},
        {"///", "///"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogUtils::obfuscatePath(c.path), c.expected) << c.path;

    EXPECT_EQ(LogUtils::obfuscatePaths({"a", "b.c"}), (std::vector<std::string>{md10("a"), md10("b") + ".c"}));

    // The setter returns the former state. The last call of the test uses that to check the value
    // and switches hiding on again for the tests that follow.
    const bool previous = LogUtils::setObfuscationEnabled(false);
    EXPECT_TRUE(previous);
    EXPECT_EQ(LogUtils::obfuscatePath("/Users/a/report.pdf"), "/Users/a/report.pdf");
    EXPECT_FALSE(LogUtils::setObfuscationEnabled(true));
}

TEST(LogUtils, MaskSecretHidesEveryCharacter)
{
    EXPECT_EQ(LogUtils::maskSecret("abcd1234"), "XXXXXXXX");
    EXPECT_EQ(LogUtils::maskSecret(""), "");
    // Masks by character and not by byte: the two bytes of the umlaut give one X, so five bytes
    // become four.
    EXPECT_EQ(LogUtils::maskSecret("p\xC3\xA4ss"), "XXXX");

    const std::string token = "tok-9f8e7d6c";
    LOG(INFO) << "LogUtils test token " << LogUtils::maskSecret(token);
    const std::string log = TestEnvironment::readLog();
    EXPECT_NE(log.find("LogUtils test token XXXXXXXXXXXX"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
}

// The disk fills during a pass: the logger can write no line, and every failed write looks like
// a full log to it. Rotation must not push the kept logs out for empty ones.
TEST_F(LoggingTest, FullDiskKeepsTheRotatedLogs)
{
    ASSERT_TRUE(QDir().mkpath(logPath("logs")));
    // A tiny file system of its own is mounted over the log folder, so it can be filled up without
    // touching the disk the tests run on.
    TinyTmpfs disk(logPath("logs").toStdString(), "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = logPath("logs/synclog.txt");
    const auto backup = [&](int i) { return logPath(("logs/synclog_" + std::to_string(i) + ".txt").c_str()); };
    int counter = 0;
    configureLogging(path.toStdString());
    setLogMaxFileSize(400);
    setLogMaxBackups(4);
    // All four backups must hold text before the disk fills, or an empty one later on would prove
    // nothing.
    ASSERT_EQ(writeUntilRotated(backup(1), 4, counter), 4);
    LOG(INFO) << "the last line before the disk filled";
    el::Loggers::flushAll();

    // Whatever a rotation frees is taken again at once: the disk stays full.
    const QByteArray filler = QFile::encodeName(logPath("logs/filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Fills in blocks first and then byte by byte to use up the remainder. The errno of the last
    // failed write tells a full disk from some other error.
    const auto fill = [fd] {
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "x", 1) == 1) {
        }
        return errno == ENOSPC;
    };
    // Forty refused lines are far more than the four backups: if each one caused a rotation, the
    // kept logs would soon all be pushed out by empty files.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(fill());
        LOG(INFO) << "a line the full disk refuses " << i;
        el::Loggers::flushAll();
    }
    ::close(fd);
    QString kept;
    for (int i = 1; i <= 4; ++i) {
        const QString text = readFile(backup(i));
        EXPECT_FALSE(text.isEmpty()) << "backup " << i;
        kept += text;
    }
    // The marker line may be in a backup or still in the current log, so the search covers them
    // all.
    kept += readFile(path);
    EXPECT_TRUE(kept.contains("the last line before the disk filled"));
}
