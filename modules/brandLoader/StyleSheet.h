#pragma once

#include <QString>

class BrandingInterface;

/// Builds the application style sheet from "generic.css" and "win.css" (a copy in the program
/// folder replaces the built-in one, file by file), fills in the brand's colours and sets it on
/// the application. Nothing is set when neither file can be read.
void loadStyleSheet(const BrandingInterface *branding);

/// The sheet text with "@mainColor" (#rrggbb), "@hoverColor", "@lighter80Color" and
/// "@lighter90Color" (#aarrggbb, alpha 204, 52 and 25) filled from the main colour.
QString fillStyleSheetColors(QString sheet, const QString &mainColor);
