#pragma once

#include <QString>

class BrandingInterface;

/// The first file of <program folder>/<folderName> (the program folder itself when that folder
/// is missing), in directory order, that loads as a Qt plug-in answering BrandingInterface.
/// The plug-in stays loaded for the whole run; null when none qualifies. Logs nothing: logging
/// is not configured yet when the programs call it.
const BrandingInterface *loadBrandingPlugin(const QString &folderName);
