/*
 * Switches off both log channels, the el loggers and Qt's messages, for the whole process.
 */
#include "FuzzSupport.h"

#include "utils/Logging.h"

#include <QtGlobal>

namespace fuzz {

void quietLogging()
{
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

} // namespace fuzz
