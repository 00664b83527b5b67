/*
 * Gathers account and device details into a summary, zips it together with the log folder and
 * hands the archive to the media request manager. Each stage runs only if the one before left
 * something to work on, except that a missing summary does not stop the upload. Both temporary
 * files are removed whatever the outcome.
 */
#include "app/common/LogSender.h"

#include "core/ClientConfig.h"
#include "core/CoreFactory.h"
#include "dovaris/DVMediaRequestManager.h"
#include "utils/Logging.h"

#include <quazip/JlCompress.h>

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <memory>

const char *const LogSender::SummaryFileName = "summary.txt";
const char *const LogSender::ArchiveFileName = "logs.zip";

LogSender::LogSender(ClientConfig *config, std::string logFolder)
    : m_config(config), m_logFolder(std::move(logFolder))
{
}

bool LogSender::sendLog()
{
    const QString folder = QString::fromStdString(m_logFolder);
    const QString summaryPath = folder + "/" + SummaryFileName;

    QFile summary(summaryPath);
    // Truncate drops the content of a summary left by an earlier run.
    if (summary.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        QTextStream out(&summary);
        out << "******************** LOG HEADER ******************\r\n"
            << "username: " << QString::fromStdString(m_config->getUsername()) << "\r\n"
            << "userId: " << QString::fromStdString(m_config->getUserId()) << "\r\n"
            << "syncURL:\t" << QString::fromStdString(m_config->getSyncUrl()) << "\r\n"
            << "userAgent:\t" << QString::fromStdString(m_config->getUserAgent()) << "\r\n"
            << "devID:\t" << QString::fromStdString(m_config->getDeviceId()) << "\r\n"
            << "************** ENDING LOG HEADER *****************\r\n";
        out.flush();
        summary.close();
    } else {
        LOG(ERROR) << "Could not create log summary file";
    }

    bool result = false;
    // The summary counts as a file as well, so this is empty only when it could not be created and
    // no other file is there.
    if (QDir(folder).entryList(QDir::Files, QDir::Unsorted).isEmpty()) {
        LOG(ERROR) << "No log files found...";
    } else {
        // The archive lies in the parent folder because the recursive packing would otherwise meet
        // its own output.
        const QString archive = folder + "/../" + ArchiveFileName;
        // The archive must exist as well: a zip library bound to the wrong functions reports
        // success without writing a file.
        if (!JlCompress::compressDir(archive, folder, true) || !QFile::exists(archive)) {
            LOG(ERROR) << "Error creating zip archive";
        } else {
            KEP::CoreFactory factory(*m_config);
            std::unique_ptr<Nembrik::DVMediaRequestManager> manager = factory.getMediaRequestManager();
            const Nembrik::DVRequestStatus status = manager->sendLog(archive.toStdString());
            if (status != Nembrik::DVRequestStatus::Success)
                LOG(ERROR) << "Send log failed with code " << static_cast<int>(status);
            else
                result = true;
        }
        // Also reached after failed packing, to clear a partial archive; removing a missing file
        // merely returns false.
        QFile::remove(archive);
    }
    QFile::remove(summaryPath);
    return result;
}
