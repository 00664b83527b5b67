#include "external/badgestate/SyncTagChanges.h"

#include <gtest/gtest.h>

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
