#pragma once

#include <QString>

class QIcon;
class QMovie;
class QPixmap;

/// The sample brand's pictures. They need Qt Gui, so they live in a library of their own,
/// "libacmebrandpictures.so" beside the plug-in, which the plug-in loads when the first picture is
/// asked for: a program that reads only the brand's texts (the sync process) never maps Qt Gui.
/// Without a GUI application (tests of non-GUI code) every picture is null.
class AcmeBrandPictures
{
public:
    /// The brand's SVG picture ":/acmebrand/pictures/<name>.svg" drawn at size × size.
    virtual QPixmap picture(const char *name, int size) const = 0;
    /// The picture <name> at the sizes a tray shows.
    virtual QIcon trayIcon(const char *name) const = 0;
    /// The desktop's icon for files of the extension, else the brand's file picture.
    virtual QPixmap fileTypePicture(const QString &lowerCaseExtension, int size) const = 0;
    /// A new, empty movie; the caller owns it.
    virtual QMovie *logoMovie() const = 0;

protected:
    ~AcmeBrandPictures() = default;
};

/// The library's one entry point, resolved by name: the pictures, alive as long as the library.
extern "C" const AcmeBrandPictures *acmeBrandPictures();
