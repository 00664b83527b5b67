/*
 * Builds and drives one list row, with the thumbnail download and the file manager call kept off
 * the GUI thread. setPath, setProgress and setEvent feed the row and switch between progress bar
 * and status label. Thumbnails take their own path: updateThumbnail or restartThumbnailDownload
 * starts a worker, which writes a temporary file and copies it to m_thumbPath, and the
 * setThumbnail signal leads back to loadThumb in the row's thread. The worker uses members of the
 * row, so the destructor has to wait for it.
 */
#include "widgets/historyWidget/HistoryWidget.h"

#include "app/common/BrandingInterface.h"
#include "core/ClientConfig.h"
#include "dovaris/DVMediaRequestManager.h"
#include "ioStream/FileOutputStream.h"
#include "platform/revealer/FileRevealer.h"
#include "utils/FileSystem.h"
#include "utils/Logging.h"
#include "widgets/historyWidget/DateTimeFormatter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

const QSize kIconSize(46, 46);
const QSize kButtonSize(24, 24);
constexpr int kVirusDetected = 5;
constexpr int kValidating = 16;
constexpr int kValidatingPending = 20;

// Passing parent to the layout's constructor installs it there, so a widget can be given only one.
QHBoxLayout *hbox(const char *name, QWidget *parent, int margin)
{
    auto *layout = new QHBoxLayout(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

} // namespace

HistoryWidget::HistoryWidget(const std::string &path, const std::string &guid, const BrandingInterface *brand,
                             ClientConfig *config, QWidget *parent)
    : QFrame(parent)
    , m_displayName(QString::fromStdString(path))
    , m_guid(guid)
    , m_brand(brand)
    , m_config(config)
{
    // The download is written next to its target in the user's own thumbnail folder, never under
    // a predictable name in the shared temporary folder.
    m_thumbPath = QString::fromStdString(m_config->getThumbFolder()) + QLatin1Char('/') + QString::fromStdString(guid);
    m_tmpThumbPath = m_thumbPath + QStringLiteral(".part");

    buildForm();
    // Applies the style to the row and its children now, because the eliding of the name and the
    // size hint below depend on the final font.
    ensurePolished();
    m_fileIconLabel->setFixedSize(kIconSize);

    m_getLinkButton->setIcon(QIcon(m_brand->getGetLinkButtonIcon()));
    m_getLinkButton->setIconSize(kButtonSize);
    m_getLinkButton->setFixedSize(kButtonSize);
    m_getLinkButton->setToolTip(tr("Get link"));
    // m_fullPath is read at the click, so a later setPath counts; it is empty until setPath has
    // run.
    connect(m_getLinkButton, &QPushButton::clicked, this, [this] { emit showGetLinkDialog(m_fullPath); });
    m_getLinkButton->hide();

    setElidedName(m_displayName);
    setMouseTracking(true);
    setFixedHeight(sizeHint().height());
    loadThumb();
    // The signal is emitted in the worker thread; the queued connection makes loadThumb, which
    // touches widgets, run in the row's thread.
    connect(this, &HistoryWidget::setThumbnail, this, &HistoryWidget::loadThumb, Qt::QueuedConnection);
}

HistoryWidget::~HistoryWidget()
{
    // Must come first: the worker still reads members, and it could write the files again after
    // they are removed below.
    m_thumbnailWatcher.waitForFinished();
    if (m_deleteThumbnailOnDestroy && QFile::exists(m_thumbPath) && !QFile::remove(m_thumbPath))
        LOG(ERROR) << "Unable to delete thumbnail " << m_thumbPath.toStdString();
    if (QFile::exists(m_tmpThumbPath) && !QFile::remove(m_tmpThumbPath))
        LOG(WARNING) << "Unable to delete tmp thumbnail " << m_tmpThumbPath.toStdString();
}

void HistoryWidget::buildForm()
{
    setObjectName(QStringLiteral("HistoryWidget"));
    setWindowTitle(QStringLiteral("Frame"));
    resize(352, 66);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    QHBoxLayout *layout = hbox("horizontalLayout", this, 0);

    m_fileIconWidget = new QWidget(this);
    m_fileIconWidget->setObjectName(QStringLiteral("m_fileIconWidget"));
    QHBoxLayout *iconLayout = hbox("horizontalLayout_3", m_fileIconWidget, 10);
    m_fileIconLabel = new QLabel(m_fileIconWidget);
    m_fileIconLabel->setObjectName(QStringLiteral("m_fileIconLabel"));
    m_fileIconLabel->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(m_fileIconLabel);
    layout->addWidget(m_fileIconWidget);

    m_fileInfoWidget = new QWidget(this);
    m_fileInfoWidget->setObjectName(QStringLiteral("m_fileInfoWidget"));
    m_fileInfoWidget->setSizePolicy(sizePolicy());
    m_fileInfoWidget->setMaximumWidth(270);
    auto *infoLayout = new QVBoxLayout(m_fileInfoWidget);
    infoLayout->setObjectName(QStringLiteral("verticalLayout"));
    infoLayout->setSpacing(0);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    m_filenameLabel = new QLabel(QStringLiteral("filename"), m_fileInfoWidget);
    m_filenameLabel->setObjectName(QStringLiteral("m_filenameLabel"));
    m_transferProgressBar = new QProgressBar(m_fileInfoWidget);
    m_transferProgressBar->setObjectName(QStringLiteral("m_transferProgressBar"));
    m_transferProgressBar->setValue(39);
    m_transferProgressBar->setTextVisible(false);
    m_lastModLabel = new QLabel(QStringLiteral("last modified"), m_fileInfoWidget);
    m_lastModLabel->setObjectName(QStringLiteral("m_lastModLabel"));
    infoLayout->addWidget(m_filenameLabel);
    infoLayout->addWidget(m_transferProgressBar);
    infoLayout->addWidget(m_lastModLabel);
    layout->addWidget(m_fileInfoWidget, 0, Qt::AlignVCenter);

    m_buttonsWidget = new QWidget(this);
    m_buttonsWidget->setObjectName(QStringLiteral("m_buttonsWidget"));
    QHBoxLayout *buttonsLayout = hbox("horizontalLayout_2", m_buttonsWidget, 10);
    m_getLinkButton = new QPushButton(m_buttonsWidget);
    m_getLinkButton->setObjectName(QStringLiteral("m_getLinkButton"));
    m_getLinkButton->setStyleSheet(QStringLiteral("border: none"));
    buttonsLayout->addWidget(m_getLinkButton);
    layout->addWidget(m_buttonsWidget);
}

void HistoryWidget::setPath(const std::string &path)
{
    m_fullPath = QString::fromStdString(path);
    // The label gets the last path component and the tooltip the whole path; m_displayName, and
    // with it the file-type icon, stays as constructed.
    setElidedName(QFileInfo(m_fullPath).fileName());
    m_filenameLabel->setToolTip(m_fullPath);
}

void HistoryWidget::setProgress(int percent)
{
    m_lastModLabel->hide();
    // setEvent may have left the range at 0 to 0, which shows a busy bar, so the range is restored
    // before the value.
    m_transferProgressBar->setRange(0, 100);
    m_transferProgressBar->setValue(percent);
    m_transferProgressBar->show();
}

void HistoryWidget::setEvent(int result, qint64 time, bool canGetLink, bool finishedTransfer)
{
    m_lastModLabel->show();
    if (result == kVirusDetected) {
        m_lastModLabel->setText(tr("Virus detected"));
        m_lastModLabel->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
        m_transferProgressBar->hide();
        return;
    }
    // A row is reused for later events of its item: only the virus text is red.
    m_lastModLabel->setStyleSheet(QString());
    if (result == kValidating || result == kValidatingPending) {
        m_lastModLabel->setText(tr("Validating item..."));
        m_transferProgressBar->setRange(0, 0);
        m_transferProgressBar->show();
        return;
    }
    m_canGetLink = canGetLink;
    // Seconds become milliseconds: 1700000000 turns into 1700000000000.
    m_time = QDateTime::fromMSecsSinceEpoch(time * 1000);
    if (finishedTransfer) {
        m_lastModLabel->setText(tr("Validating item..."));
        m_transferProgressBar->setRange(0, 0);
        m_transferProgressBar->show();
        // The validating text stays for half a second before the time replaces it. With the row as
        // context object, the timer does not call into a destroyed row.
        QTimer::singleShot(500, this, &HistoryWidget::updateLastModLabel);
    } else {
        updateLastModLabel();
    }
}

void HistoryWidget::updateLastModLabel()
{
    m_transferProgressBar->hide();
    // Until an event has set m_time it is invalid, and the label keeps its text.
    if (m_time.isValid())
        m_lastModLabel->setText(DateTimeFormatter().formatLastUpdate(m_time));
}

void HistoryWidget::updateThumbnail()
{
    if (!QFile::exists(m_thumbPath) && !m_thumbnailWatcher.isRunning())
        startThumbnailDownload();
    loadThumb();
}

void HistoryWidget::restartThumbnailDownload()
{
    if (!m_thumbnailWatcher.isRunning())
        startThumbnailDownload();
}

// Callers check isRunning first: setFuture replaces the watched future, so the destructor would
// wait only for the newer of two downloads, and both would write the same temporary file.
void HistoryWidget::startThumbnailDownload()
{
    m_thumbnailWatcher.setFuture(QtConcurrent::run([this] { downloadThumbFromServer(); }));
}

// Runs in a worker thread, so it must not touch widgets and reports back through the signal. The
// temporary file stays behind; the next download or the destructor removes it.
void HistoryWidget::downloadThumbFromServer()
{
    const std::string tmpPath = m_tmpThumbPath.toStdString();
    const std::string thumbPath = m_thumbPath.toStdString();
    Nembrik::FileSystem::removeFile(tmpPath);
    Nembrik::DVRequestStatus status;
    {
        // The inner block destroys the stream before the copy below reads the file.
        Nembrik::FileOutputStream stream(tmpPath);
        Nembrik::DVMediaRequestManager manager(*m_config);
        status = manager.downloadThumbail(m_guid, &stream);
    }
    if (status == Nembrik::DVRequestStatus::Success) {
        Nembrik::FileSystem::removeFile(thumbPath);
        Nembrik::FileSystem::copyFile(tmpPath, thumbPath);
        emit setThumbnail();
    } else if (status == Nembrik::DVRequestStatus::NotFound) {
        LOG(DEBUG) << "Thumbnail not found for item " << m_guid;
        // The temporary file takes the thumbnail's place here too: once a file exists there,
        // updateThumbnail stops asking the server, and loadThumb falls back to the icon if it
        // holds no readable picture.
        Nembrik::FileSystem::removeFile(thumbPath);
        Nembrik::FileSystem::copyFile(tmpPath, thumbPath);
    } else {
        LOG(ERROR) << "Unable to download thumb for item " << m_guid << ": error " << status;
    }
}

void HistoryWidget::loadThumb()
{
    const QPixmap thumb(m_thumbPath);
    if (!thumb.isNull()) {
        // Scaled to cover the square and cut by the fixed label: 100 x 50 becomes 92 x 46, of
        // which the middle 46 x 46 shows.
        m_fileIconLabel->setPixmap(thumb.scaled(kIconSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        m_fileIconLabel->setFrameShape(QFrame::NoFrame);
        return;
    }
    // The icon is looked up by the lower-case suffix: "Report.PDF" asks for "pdf".
    const QPixmap icon = m_brand->getFileTypeIcon(QFileInfo(m_displayName).suffix().toLower());
    m_fileIconLabel->setPixmap(icon.scaled(kIconSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    m_fileIconLabel->setFrameShape(QFrame::StyledPanel);
}

void HistoryWidget::setElidedName(const QString &text)
{
    const QFontMetrics metrics = m_filenameLabel->fontMetrics();
    const int limit = m_fileInfoWidget->maximumWidth();
    QString shown = text;
    if (metrics.horizontalAdvance(shown) > limit) {
        // With a limit of 270 and dots 9 pixels wide, characters are dropped until the rest fits
        // in 261. The test for an empty text ends the loop when not even one character fits.
        const int room = limit - metrics.horizontalAdvance(QStringLiteral("..."));
        while (!shown.isEmpty() && metrics.horizontalAdvance(shown) > room)
            shown.chop(1);
        shown += QStringLiteral("...");
    }
    m_filenameLabel->setText(shown);
}

void HistoryWidget::setHovered(bool hovered)
{
    // Style sheet rules that depend on a property are not evaluated again when it changes, so the
    // style is taken off and applied anew.
    setProperty("hovered", hovered);
    style()->unpolish(this);
    style()->polish(this);
}

void HistoryWidget::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    // The flag is read on entry only; a change while the mouse rests on the row shows at the next
    // entry.
    if (m_canGetLink)
        m_getLinkButton->show();
    setHovered(true);
}

void HistoryWidget::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    m_getLinkButton->hide();
    setHovered(false);
}

void HistoryWidget::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    // Captures a copy of the path instead of the row, because nothing waits for this job and the
    // row may be gone before it ends.
    QtConcurrent::run([path = m_fullPath] {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // canonicalFilePath is empty when the item does not exist, and then nothing is revealed.
        if (canonical.isEmpty())
            return;
        Nembrik::FileRevealer::reveal(QDir::toNativeSeparators(canonical), QFileInfo(canonical).isDir());
    });
}
