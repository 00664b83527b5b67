// The sync-tag service's request and the badge client's reply. A request names a path only when
// it is a JSON object with that string member; a reply is read only when it is whole, and the
// service's own replies read back as the status they carry.

#include "FuzzSupport.h"

#include "components/syncTagService/SyncTagServiceWorker.h"
#include "components/syncTagService/SyncTagStatusReply.h"
#include "external/badgestate/SyncStatusInfo.h"
#include "utils/JsonUtils.h"

#include <QJsonObject>

#include <cstring>

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));

    const std::string path = SyncTagServiceWorker::requestPath(text);
    if (!path.empty()) {
        const QJsonObject request = jsonDocumentOf(text).object();
        FUZZ_CHECK(request.value(QStringLiteral("sync-tag-item-path")).toString().toStdString() == path);
    }

    int status = 0;
    if (SyncStatusInfo::readReply(text, status))
        FUZZ_CHECK(!jsonDocumentOf(text).isNull());
    (void)SyncStatusInfo::stateOfStatus(status);

    if (size >= sizeof(int32_t)) {
        SyncTagStatusReply reply;
        std::memcpy(&reply.status, data, sizeof reply.status);
        int read = 0;
        FUZZ_CHECK(SyncStatusInfo::readReply(reply.serialize(), read));
        FUZZ_CHECK(read == reply.status);
    }
    return 0;
}
