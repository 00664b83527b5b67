/*
 * Feeds chunks to a payload handler that passes them on to an output stream it does not own, in
 * memory or on disk. The streams are locals declared before their handlers, so they outlive them,
 * and a handler may close its stream but must not delete it.
 */
#include "ioStream/FileOutputStream.h"
#include "ioStream/StringOutputStream.h"
#include "qt/http/OutputStreamHttpResponsePayloadHandler.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

class CountingStream : public Nembrik::StringOutputStream
{
public:
    // Only counts, so a missing or second close shows up in the number.
    int close() override { ++closes; return 0; }
    int closes = 0;
};

} // namespace

TEST(OutputStreamPayloadHandlerTest, WritesChunksAndClosesWithoutDeleting)
{
    CountingStream stream;
    {
        Nembrik::OutputStreamHttpResponsePayloadHandler handler(&stream);
        EXPECT_FALSE(handler.handlePayload(QByteArray()));
        EXPECT_TRUE(handler.handlePayload(QByteArray("x")));
        EXPECT_TRUE(handler.handlePayload(QByteArray("yz")));
        EXPECT_FALSE(handler.isFileStream());
        EXPECT_EQ(stream.closes, 0);
    }
    // The handler's destructor has run by now, which moved closes from 0 to 1.
    EXPECT_EQ(stream.getString(), "xyz");
    EXPECT_EQ(stream.closes, 1);
}

TEST(OutputStreamPayloadHandlerTest, FailedWriteIsReported)
{
    // /dev/full accepts the open and refuses every byte: a full disk.
    Nembrik::FileOutputStream full("/dev/full");
    Nembrik::OutputStreamHttpResponsePayloadHandler handler(&full);
    EXPECT_TRUE(handler.isFileStream());
    EXPECT_FALSE(handler.handlePayload(QByteArray(4096, 'a')));

    QTemporaryDir dir;
    Nembrik::FileOutputStream file(dir.filePath("body").toStdString());
    Nembrik::OutputStreamHttpResponsePayloadHandler fileHandler(&file);
    EXPECT_TRUE(fileHandler.handlePayload(QByteArray(4096, 'a')));
}
