// The update check's reply and the checks of its version and package name. A receipt is read only
// from a whole reply; a safe version reads back through QVersionNumber as it stands, so it
// compares as the number it shows; a safe package name is one plain name.

#include "FuzzSupport.h"

#include "components/updateCheckController/UpdateCheckResponseParser.h"
#include "components/upgradeManager/UpdatePackageSpoolManager.h"

#include <QVersionNumber>

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::text(data, size);
    UpdateCheckReceipt receipt;
    if (UpdateCheckResponseParser().parse(text, receipt))
        FUZZ_CHECK(!receipt.version.empty() && !receipt.size.empty());

    for (const std::string &version : {text, receipt.version}) {
        if (UpdatePackageSpoolManager::isSafeVersion(version)) {
            const QString shown = QString::fromStdString(version);
            const QVersionNumber number = QVersionNumber::fromString(shown);
            FUZZ_CHECK(number.toString() == shown);
        }
    }
    for (const std::string &path : {text, receipt.downloadPath}) {
        const std::string name = UpdatePackageSpoolManager::packageFileName(path);
        if (UpdatePackageSpoolManager::isSafeFileName(name))
            FUZZ_CHECK(name != "." && name != ".." && name.find('/') == std::string::npos
                       && name.find('\0') == std::string::npos && name.find('\\') == std::string::npos);
    }
    return 0;
}
