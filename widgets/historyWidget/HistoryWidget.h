#pragma once

#include <QDateTime>
#include <QFrame>
#include <QFutureWatcher>
#include <QString>

#include <memory>
#include <string>

class BrandingInterface;
class ClientConfig;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

/// One row of the tray window's lists: a recently synced item or a running transfer. Shows the
/// item's thumbnail (downloaded in the background into the private thumbnail folder) or its
/// file-type icon, the elided name, a progress bar or a status text, and a get-link button while
/// the mouse is over the row. A click shows the item in the file manager.
class HistoryWidget : public QFrame
{
    Q_OBJECT
public:
    /// path: an event's path or a transfer's item name (UTF-8); guid names the thumbnail files.
    HistoryWidget(const std::string &path, const std::string &guid, const BrandingInterface *brand,
                  ClientConfig *config, QWidget *parent = nullptr);
    ~HistoryWidget() override;

    void setPath(const std::string &path);
    void setProgress(int percent);
    /// time in seconds since the epoch.
    void setEvent(int result, qint64 time, bool canGetLink, bool finishedTransfer);
    /// Starts a download when none runs, whether or not a thumbnail file exists.
    void restartThumbnailDownload();
    void markThumbnailForDeletion() { m_deleteThumbnailOnDestroy = true; }
    const std::string &getGuid() const { return m_guid; }
    QString thumbnailPath() const { return m_thumbPath; }

signals:
    void showGetLinkDialog(QString path);
    void setThumbnail();

public slots:
    void updateLastModLabel();
    /// Downloads the thumbnail when there is no file and no download runs; then shows it.
    void updateThumbnail();
    void loadThumb();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildForm();
    void setElidedName(const QString &text);
    void startThumbnailDownload();
    void downloadThumbFromServer();
    void setHovered(bool hovered);

    QString m_displayName;
    QString m_fullPath;
    std::string m_guid;
    QFutureWatcher<void> m_thumbnailWatcher;
    const BrandingInterface *m_brand;
    bool m_canGetLink = false;
    QDateTime m_time;
    ClientConfig *m_config;
    QString m_thumbPath;
    QString m_tmpThumbPath;
    bool m_deleteThumbnailOnDestroy = false;

    QWidget *m_fileIconWidget = nullptr;
    QLabel *m_fileIconLabel = nullptr;
    QWidget *m_fileInfoWidget = nullptr;
    QLabel *m_filenameLabel = nullptr;
    QProgressBar *m_transferProgressBar = nullptr;
    QLabel *m_lastModLabel = nullptr;
    QWidget *m_buttonsWidget = nullptr;
    QPushButton *m_getLinkButton = nullptr;
};
