#pragma once

#include "qt/http/HttpRequestManager.h"

namespace Nembrik {

class OutputStream;

/// Writes the response body into an output stream that it borrows (null: the body is dropped).
/// Closes the stream when destroyed, without deleting it.
class OutputStreamHttpResponsePayloadHandler : public HttpResponsePayloadHandler
{
public:
    explicit OutputStreamHttpResponsePayloadHandler(OutputStream *stream);
    ~OutputStreamHttpResponsePayloadHandler() override;
    OutputStreamHttpResponsePayloadHandler(const OutputStreamHttpResponsePayloadHandler &) = delete;
    OutputStreamHttpResponsePayloadHandler &operator=(const OutputStreamHttpResponsePayloadHandler &) = delete;

    /// False for an empty chunk (nothing written) and when the stream did not store the whole
    /// chunk (e.g. a full disk).
    bool handlePayload(const QByteArray &payload) override;
    bool isFileStream() const override;

private:
    OutputStream *m_stream;
};

} // namespace Nembrik
