/*
 * Downloads a package into the spool, then fetches its signature from the same URL with ".sig"
 * added and stores it beside the package. start() opens the file and sends the first request,
 * onDataAvailable() writes what arrives, and onDownloadCompleted() checks the result before asking
 * for the signature. m_reply holds whichever request is running, so stop() works in both phases.
 * Both phases end in finish(), which emits either the completed or the cancelled signal and leaves
 * no files wanted after a failure.
 */
#include "components/upgradeManager/UpdatePackageDownloadManager.h"

#include "utils/Logging.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

UpdatePackageDownloadManager::UpdatePackageDownloadManager(const UpdateCheckReceipt &receipt,
                                                           const UpdatePackageSpoolManager &spool, QObject *parent)
    : QObject(parent), m_url(QString::fromStdString(receipt.portalUrl + receipt.downloadPath)),
      m_destination(spool.packagePath()), m_receipt(receipt), m_spool(spool)
{
    // One part alone would make a misleading URL; the cleared one makes start() refuse.
    if (receipt.portalUrl.empty() || receipt.downloadPath.empty())
        m_url.clear();
}

UpdatePackageDownloadManager::~UpdatePackageDownloadManager()
{
    if (m_reply) {
        // Marks the abort as a cancellation, so that the handlers it triggers clean up
        // accordingly.
        m_cancelled = true;
        m_reply->abort();
    }
}

bool UpdatePackageDownloadManager::isAcceptedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // A host name gives a null address here, so plain http passes only for localhost or a literal
    // loopback address.
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback()));
}

bool UpdatePackageDownloadManager::start()
{
    if (m_url.isEmpty()) {
        LOG(ERROR) << "Can't start download for upgrade package: request url is missing";
        return false;
    }
    if (m_destination.empty()) {
        LOG(ERROR) << "Can't start download for upgrade package: download path is missing";
        return false;
    }
    const QUrl url(m_url);
    if (!isAcceptedUrl(url)) {
        LOG(ERROR) << "Can't start download for upgrade package: the url is neither https nor loopback";
        return false;
    }
    const QString destination = QString::fromStdString(m_destination);
    // Old files go only after all the checks above, so a refused start leaves them alone. The
    // signature goes too, so that it cannot be paired with the new package.
    QFile::remove(destination);
    QFile::remove(destination + ".sig");
    m_file = std::make_unique<QFile>(destination);
    if (!m_file->open(QIODevice::WriteOnly)) {
        LOG(ERROR) << "Can't open upgrade download destination file for writing";
        m_file.reset();
        return false;
    }
    LOG(INFO) << "Starting upgrade package download from " << m_url.toStdString() << " with local spool folder "
              << m_destination;
    m_cancelled = false;
    m_writeFailed = false;
    m_reply = m_manager.get(QNetworkRequest(url));
    // Limits what Qt holds in memory; more data is taken from the network as onDataAvailable()
    // empties the buffer.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::finished, this, &UpdatePackageDownloadManager::onDownloadCompleted);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdatePackageDownloadManager::onDataAvailable);
    emit updatePackageDownloadStarted();
    return true;
}

void UpdatePackageDownloadManager::stop()
{
    if (!m_reply)
        return;
    LOG(INFO) << "Stopping upgrade package download";
    m_cancelled = true;
    m_reply->abort();
}

void UpdatePackageDownloadManager::onDataAvailable()
{
    if (!m_reply || !m_reply->isOpen() || !m_file || !m_file->isOpen() || m_writeFailed)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (m_file->write(chunk) != chunk.size()) {
        LOG(ERROR) << "Upgrade package download: writing the package failed: " << m_file->errorString().toStdString();
        m_writeFailed = true;
        // Aborting a running reply calls onDownloadCompleted() before returning, which clears
        // m_file and m_reply, so nothing may use them after this line.
        m_reply->abort();
    }
}

void UpdatePackageDownloadManager::onDownloadCompleted()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Fetches data that is still buffered, so that the size below covers the whole body.
    onDataAvailable();
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // QFile buffers its writes, so a full disk may show only at this flush.
    const bool flushed = m_file && m_file->flush();
    const qint64 written = m_file ? m_file->size() : -1;
    bool ok = reply->error() == QNetworkReply::NoError && !m_writeFailed && flushed;
    // A redirect such as 302 is no network error to Qt, so the status needs its own test. A reply
    // without a status gives 0 and fails as well.
    if (ok && httpStatus != 200) {
        LOG(ERROR) << "Upgrade package download: unexpected HTTP status " << httpStatus;
        ok = false;
    }
    // With 1000 bytes expected, a file of 990 is refused even when the reply ended without error.
    if (ok && written != m_spool.expectedSize()) {
        LOG(ERROR) << "Upgrade package download: received " << written << " bytes, expected " << m_receipt.size;
        ok = false;
    }
    if (ok)
        LOG(INFO) << "Upgrade package download request completed successfully";
    else if (m_cancelled)
        LOG(INFO) << "Upgrade package download request has been canceled by user";
    else
        LOG(ERROR) << "Upgrade package download request failed";
    if (m_file)
        m_file->close();
    m_file.reset();
    reply->deleteLater();
    // Cleared before finish() emits, so a stop() called from a connected slot does nothing.
    m_reply = nullptr;

    if (!ok || m_cancelled) {
        finish(false);
        return;
    }
    m_reply = m_manager.get(QNetworkRequest(QUrl(m_url + ".sig")));
    connect(m_reply, &QNetworkReply::finished, this, &UpdatePackageDownloadManager::onSignatureCompleted);
}

void UpdatePackageDownloadManager::onSignatureCompleted()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The extra byte shows when a signature is over the limit, as a read of just the limit would
    // look valid.
    const QByteArray signature = reply->read(kMaxSignatureBytes + 1);
    bool ok = reply->error() == QNetworkReply::NoError && httpStatus == 200 && !m_cancelled &&
              !signature.isEmpty() && signature.size() <= kMaxSignatureBytes;
    reply->deleteLater();
    m_reply = nullptr;
    if (ok) {
        // The file closes at the end of this block, before finish() tells the receiver that it can
        // be read.
        QFile file(QString::fromStdString(m_destination) + ".sig");
        ok = file.open(QIODevice::WriteOnly) && file.write(signature) == signature.size() && file.flush();
    }
    if (!ok && !m_cancelled)
        LOG(ERROR) << "Upgrade package download: no signature could be fetched for the package";
    finish(ok);
}

void UpdatePackageDownloadManager::removeFiles()
{
    // Absent files are skipped quietly, since a download may fail before its signature is written.
    for (const QString &path : {QString::fromStdString(m_destination), QString::fromStdString(m_destination) + ".sig"}) {
        QFile file(path);
        if (file.exists() && !file.remove())
            LOG(WARNING) << "remove failed: " << file.errorString().toStdString();
    }
}

void UpdatePackageDownloadManager::finish(bool success)
{
    if (!success)
        removeFiles();
    // Cancellation takes precedence over success or failure, and the flag is cleared before the
    // signal goes out.
    if (m_cancelled) {
        m_cancelled = false;
        emit updatePackageDownloadCanceled();
        return;
    }
    emit updatePackageDownloadCompleted(success);
}
