/*
 * Exercises the file and string output streams and the file input stream against real files in a
 * temporary directory. Output streams pass accepted byte counts, resets and the total size to an
 * attached observer, which the tests replace by one that records the calls. Results are checked
 * from three sides: the return values, the recorded notifications and the file content read back
 * independently through Qt. Failure cases also look at the log.
 */
#include "ioStream/FileInputStream.h"
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

using namespace Nembrik;

namespace {

/// Records what a stream tells its observer.
class RecordingObserver : public OutputStreamObserver {
public:
    void bytesWritten(int64_t count) override { written.push_back(count); }
    void setPosition(int64_t count) override { positions.push_back(count); }
    void setTotalSize(int64_t size) override { total = size; }
    int64_t getTotalSize() override { return total; }

    std::vector<int64_t> written;
    std::vector<int64_t> positions;
    int64_t total = 0;
};

// An ASSERT that fails here leaves only this helper; the calling test is marked as failed but runs
// on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// GoogleTest builds a new fixture for each test, so tests do not see each other's files; the
// directory goes away with m_dir.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(StreamTest, FileOutputResumesAfterExistingBytes)
{
    writeFile(path("download"), QByteArray(100, 'a'));
    // Opening keeps the 100 bytes already there and counts them in size(), which is what lets an
    // interrupted download continue at its end.
    FileOutputStream stream(path("download").toStdString());
    EXPECT_TRUE(stream.isFileStream());
    EXPECT_EQ(stream.size(), 100);
    EXPECT_EQ(stream.write(QByteArray(10, 'b').constData(), 10), 10);
    EXPECT_EQ(stream.size(), 110);
    EXPECT_EQ(stream.write("", 0), 0);
    EXPECT_EQ(stream.close(), 0);
    EXPECT_EQ(readFile(path("download")), QByteArray(100, 'a') + QByteArray(10, 'b'));

    EXPECT_EQ(stream.close(), 1) << "no file open any more";
    EXPECT_EQ(stream.write("x", 1), -1);
    EXPECT_NE(TestEnvironment::readLog().find("FileOutputStream::write error: file is not opened"),
              std::string::npos);
}

TEST_F(StreamTest, ResetTruncatesSoAShorterBodyLeavesNoStaleBytes)
{
    RecordingObserver observer;
    {
        // The stream is never closed by hand: leaving the block destroys it, and only then is the
        // file read back. The observer is declared outside because it is inspected afterwards.
        FileOutputStream stream(path("download").toStdString());
        stream.setObserver(&observer);
        ASSERT_EQ(stream.write("0123456789", 10), 10);
        // Without truncation the file would end up as abc3456789. The observer hears of the reset
        // as a move to position 0.
        stream.reset();
        EXPECT_EQ(stream.size(), 0);
        ASSERT_EQ(stream.write("abc", 3), 3);
    }
    EXPECT_EQ(readFile(path("download")), QByteArray("abc"));
    EXPECT_EQ(observer.written, (std::vector<int64_t>{10, 3}));
    EXPECT_EQ(observer.positions, (std::vector<int64_t>{0}));
}

TEST_F(StreamTest, ShortWriteIsAFailureAndReportsNothing)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    RecordingObserver observer;
    // Linux lets /dev/full be opened but fails writes to it with a disk-full error, so no real
    // disk has to be filled.
    FileOutputStream stream("/dev/full");
    stream.setObserver(&observer);
    const std::vector<char> body(100000, 'x');
    EXPECT_EQ(stream.write(body.data(), static_cast<int64_t>(body.size())), -1);
    // A single byte has to fail too, although it would fit into a buffer and could look written.
    EXPECT_EQ(stream.write("x", 1), -1);
    EXPECT_EQ(stream.size(), 0) << "bytes that did not reach the file must not be counted";
    EXPECT_TRUE(observer.written.empty());
}

TEST_F(StreamTest, TotalSizeLivesInTheObserver)
{
    StringOutputStream stream;
    stream.setTotalSize(500);
    EXPECT_EQ(stream.getTotalSize(), 0) << "nothing without an observer";
    RecordingObserver observer;
    stream.setObserver(&observer);
    stream.setTotalSize(500);
    EXPECT_EQ(observer.total, 500);
    EXPECT_EQ(stream.getTotalSize(), 500);
}

TEST_F(StreamTest, StringOutputCollectsText)
{
    StringOutputStream stream;
    RecordingObserver observer;
    stream.setObserver(&observer);
    EXPECT_FALSE(stream.isFileStream());
    EXPECT_EQ(stream.write("{\"a\":", 5), 5);
    // The four bytes are 1, a closing brace, a NUL and x; the given count decides the length, not
    // the NUL. The expected string needs its explicit 9 for the same reason.
    EXPECT_EQ(stream.write("1}\0x", 4), 4);
    EXPECT_EQ(stream.getString(), std::string("{\"a\":1}\0x", 9));
    EXPECT_EQ(stream.size(), 9);
    // A negative count is refused without telling the observer, whose list stays at 5 and 4.
    EXPECT_EQ(stream.write("x", -1), -1);
    EXPECT_EQ(observer.written, (std::vector<int64_t>{5, 4}));
    EXPECT_EQ(stream.close(), 0);
    stream.reset();
    EXPECT_EQ(stream.size(), 0);
}

TEST_F(StreamTest, FileInputSeeksWithinItsSizeAndSurvivesARename)
{
    writeFile(path("upload"), "0123456789");
    FileInputStream stream(path("upload").toStdString());
    ASSERT_NE(stream.getFile(), nullptr);
    EXPECT_EQ(stream.getSize(), 10);
    EXPECT_EQ(stream.getPosition(), 0);
    // The position just behind the last byte is valid, as for an upload with nothing left to send;
    // 11 and -1 lie outside.
    EXPECT_EQ(stream.seek(10), 0);
    EXPECT_EQ(stream.seek(11), -1);
    EXPECT_EQ(stream.seek(-1), -1);

    // The open handle refers to the file and not to its name, so seeking and reading go on after
    // the rename.
    ASSERT_TRUE(QFile::rename(path("upload"), path("renamed")));
    ASSERT_EQ(stream.seek(4), 0);
    QFile device;
    // DontCloseHandle leaves the handle to the stream, which would otherwise hold a closed one.
    // Reading starts at the handle's position 4 and so yields 456789.
    ASSERT_TRUE(device.open(stream.getFile(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle));
    EXPECT_EQ(device.readAll(), QByteArray("456789"));

    // A file that cannot be opened gives an object that can still be queried; size and position
    // are 0 and even seek(0) fails.
    FileInputStream missing(path("missing").toStdString());
    EXPECT_EQ(missing.getFile(), nullptr);
    EXPECT_EQ(missing.getSize(), 0);
    EXPECT_EQ(missing.getPosition(), 0);
    EXPECT_EQ(missing.seek(0), -1);
}

} // namespace
