#pragma once

#include <QString>

#include <functional>

class QApplication;

/// Installs what lies in <baseDirPath>/resources: for the interface language "zh" a translator
/// per base name of the .qm files in "translations" (owned by the application; "en" needs
/// none, the texts are English), and the style pack "installer.brc" of "styles" with the style
/// sheets it carries. Missing parts are skipped; nothing is shown to the user. Main thread,
/// before any widget exists.
void installResources(
    QApplication *application, const QString &baseDirPath, const QString &language);

/// Why the installer cannot run from <baseDirPath>, in the user's language: resources/ is not
/// beside the executable, as when it was started from inside a ZIP (Explorer copies out only
/// the file it runs); or resources/ is there but settings.ini is missing or cannot be read.
/// Empty when both are there.
QString missingFilesProblem(const QString &baseDirPath);

/// <styleSheet> with each font-family list cut down to the families <installed> accepts, in
/// their order; a list left with none goes, and the style's font is the application's. A
/// family is given as the sheet gives it, without its quotes.
QString withInstalledFontFamilies(
    const QString &styleSheet, const std::function<bool(const QString &)> &installed);
