#include "external/brand/AcmeBrandPictures.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace {

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

class Pictures final : public AcmeBrandPictures
{
public:
    // The pictures are SVG files in this library's resources, drawn for this brand, rendered at
    // the size asked for.
    QPixmap picture(const char *name, int size) const override
    {
        if (!hasGuiApplication())
            return QPixmap();
        QSvgRenderer renderer(QStringLiteral(":/acmebrand/pictures/%1.svg").arg(QLatin1String(name)));
        const qreal ratio = qApp->devicePixelRatio();
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }

    QIcon trayIcon(const char *name) const override
    {
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48})
            icon.addPixmap(picture(name, size));
        return icon;
    }

    // The desktop's icon for the type that the extension names ("text-x-generic" for ".md",
    // "audio-x-generic" for ".mp3"): from the desktop's icon theme, else from Debian's default
    // theme (a session without a desktop has only "hicolor", which holds no file types), else the
    // brand's own file picture.
    QPixmap fileTypePicture(const QString &lowerCaseExtension, int size) const override
    {
        if (!hasGuiApplication())
            return QPixmap();
        if (!lowerCaseExtension.isEmpty()) {
            const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + lowerCaseExtension,
                                                                   QMimeDatabase::MatchExtension);
            for (const QString &name : {type.iconName(), type.genericIconName()}) {
                const QIcon themed = QIcon::fromTheme(name);
                if (!themed.isNull())
                    return themed.pixmap(size, size);
                const QString file = QStandardPaths::locate(
                    QStandardPaths::GenericDataLocation, QStringLiteral("icons/Adwaita/48x48/mimetypes/%1.png").arg(name));
                if (!file.isEmpty())
                    return QIcon(file).pixmap(size, size);
            }
        }
        return picture("file", size);
    }

    QMovie *logoMovie() const override { return new QMovie(); }
};

} // namespace

extern "C" Q_DECL_EXPORT const AcmeBrandPictures *acmeBrandPictures()
{
    static const Pictures pictures;
    return &pictures;
}
