/*
 * Passes response chunks to a borrowed stream and turns an incomplete write into a failure that
 * makes the transport abort.
 */
#include "qt/http/OutputStreamHttpResponsePayloadHandler.h"

#include "ioStream/OutputStream.h"
#include "utils/Logging.h"

namespace Nembrik {

OutputStreamHttpResponsePayloadHandler::OutputStreamHttpResponsePayloadHandler(OutputStream *stream)
    : m_stream(stream)
{
}

OutputStreamHttpResponsePayloadHandler::~OutputStreamHttpResponsePayloadHandler()
{
    if (m_stream)
        m_stream->close();
}

bool OutputStreamHttpResponsePayloadHandler::handlePayload(const QByteArray &payload)
{
    if (payload.isEmpty())
        return false;
    // Without a stream, success is reported so that the transfer runs on to its end.
    if (!m_stream)
        return true;
    const int64_t length = payload.size();
    const int64_t stored = m_stream->write(payload.constData(), length);
    if (stored != length) {
        LOG(ERROR) << "Nembrik::OutputStreamHttpResponsePayloadHandler::handlePayload: "
                      "stream stored " << stored << " of " << length << " bytes";
        return false;
    }
    return true;
}

bool OutputStreamHttpResponsePayloadHandler::isFileStream() const
{
    // Without a stream this is false, so error bodies also go to handlePayload, which drops them.
    return m_stream && m_stream->isFileStream();
}

} // namespace Nembrik
