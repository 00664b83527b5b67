#pragma once

#include <string>

class ClientConfig;

/// Uploads the log folder for support: writes "summary.txt" (account and device) into the
/// folder, packs the folder into "logs.zip" beside it, sends the archive through the media
/// request manager's log upload and removes both files again. One object per upload.
class LogSender
{
public:
    /// The configuration is borrowed and must outlive the sender.
    LogSender(ClientConfig *config, std::string logFolder);

    /// True when the archive was sent and the server accepted it.
    bool sendLog();

    static const char *const SummaryFileName; // "summary.txt"
    static const char *const ArchiveFileName; // "logs.zip"

private:
    ClientConfig *m_config;
    std::string m_logFolder;
};
