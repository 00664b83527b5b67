#pragma once

#include <QString>

#include <memory>
#include <vector>

class ClientConfig;

/// One folder of the mail client's tree; each folder owns its subfolders.
struct OutlookFolder {
    QString name;
    QString path;        // FolderPath: what is stored as the contacts folder
    bool isRoot = false; // the root folder of a store
    std::vector<std::unique_ptr<OutlookFolder>> subfolders;
};

/// The one place that looks at Outlook: whether contacts sync can be offered (installed,
/// configured, 32-bit program), its contact folders and its default contacts folder. The object
/// model is reached through Nembrik::Outlook::OutlookAutomation::instance().
class OutlookConnector
{
public:
    static bool isOutlookAvailable();
    static bool isOutlook32Bit();
    /// True when the registry names an Outlook program file (of any kind).
    static bool hasOutlookProgramPath();
    /// The stores' root folders with the contact folders below them; empty when Outlook cannot
    /// be reached. A failure while reading keeps the folders read so far.
    static std::vector<std::unique_ptr<OutlookFolder>> getContactFolders();
    /// The path of the default contacts folder; empty on any failure.
    static QString getDefaultContactsFolder();
};

/// Sets include-subfolders and, when Outlook is available and has a default contacts folder,
/// stores its path (true). Does not save the configuration.
bool setDefaultOutlookContactsFolder(ClientConfig &config);
