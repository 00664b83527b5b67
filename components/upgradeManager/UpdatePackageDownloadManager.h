#pragma once

#include "components/upgradeManager/UpdatePackageSpoolManager.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkReply;

/// Downloads a package and its detached signature (package URL + ".sig") into the spool.
///
/// The package URL must be https (http only to a loopback host). The download succeeds only
/// with HTTP 200, every chunk written, exactly the receipt's size and a signature file; a
/// failed or cancelled download leaves neither file behind. The signature is checked by the
/// caller before the package is offered or started.
class UpdatePackageDownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferBytes = 16384;
    static constexpr qint64 kMaxSignatureBytes = 64 * 1024;

    UpdatePackageDownloadManager(const UpdateCheckReceipt &receipt, const UpdatePackageSpoolManager &spool,
                                 QObject *parent = nullptr);
    ~UpdatePackageDownloadManager() override;

    bool start();
    void stop();

    const std::string &destinationPath() const { return m_destination; }

    /// https, or http to a loopback host.
    static bool isAcceptedUrl(const QUrl &url);

public slots:
    void onDownloadCompleted();
    void onDataAvailable();

signals:
    void updatePackageDownloadStarted();
    void updatePackageDownloadCompleted(bool success);
    void updatePackageDownloadCanceled();

private:
    void onSignatureCompleted();
    void removeFiles();
    void finish(bool success);

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QString m_url;
    std::string m_destination;
    std::unique_ptr<QFile> m_file;
    bool m_cancelled = false;
    bool m_writeFailed = false;
    UpdateCheckReceipt m_receipt;
    UpdatePackageSpoolManager m_spool;
};
