/*
 * Holds the argument check that post operations share, reporting the first problem found.
 */
#include "qt/http/HttpRequestManager.h"

#include "utils/Logging.h"

#include <QIODevice>

namespace Nembrik {

bool HttpRequestManager::canPost(const char *caller, const std::string &url, const QIODevice *body)
{
    // The order matters: the null test must come before the calls on body, and a closed device is
    // reported as unopened, not unreadable.
    const char *wrong = url.empty() ? "invalid empty url parameter"
        : !body                     ? "invalid null upload data stream"
        : !body->isOpen()           ? "upload data stream is not opened"
        : !body->isReadable()       ? "upload data stream can't be read"
                                    : nullptr;
    if (wrong)
        LOG(ERROR) << caller << ": " << wrong;
    return wrong == nullptr;
}

} // namespace Nembrik
