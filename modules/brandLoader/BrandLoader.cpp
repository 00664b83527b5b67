#include "modules/brandLoader/BrandLoader.h"

#include "app/common/BrandingInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

const BrandingInterface *loadBrandingPlugin(const QString &folderName)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cd(folderName);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Unsorted)) {
        // The loader goes out of scope without unload(): the plug-in stays for the run.
        QPluginLoader loader(dir.absoluteFilePath(name));
        if (auto *brand = qobject_cast<BrandingInterface *>(loader.instance()))
            return brand;
    }
    return nullptr;
}
