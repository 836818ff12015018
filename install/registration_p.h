#pragma once

// Shared by the portable and the platform halves of the registration; not for other folders.

#include <QString>

class InstallerConfig;
class QSettings;

// programName inside installDir, with forward slashes.
QString installedProgramPath(const InstallerConfig &config);

// bytesTotal in whole KiB, the remainder dropped, as the 32-bit value installers record;
// sizes beyond its range are recorded as its largest value.
int estimatedSizeKiB(quint64 bytesTotal);

// Whether a configured name can serve as one file or key name: not empty, no folder separator
// of any platform, not "." or "..". The names come from settings.ini, and a separator would
// move a link or a key elsewhere.
bool isPlainName(const QString &name);

// Whether protocol is a URI scheme (a letter, then letters, digits, '+', '-' or '.').
bool isUrlScheme(const QString &protocol);

// Writes the values of a product's uninstall entry, the same on every platform: the system's
// list of programs on Windows, the record on Linux. uninstallCommand is the quoted uninstaller,
// which serves as the icon too.
void writeUninstallEntry(
    QSettings &entry, const InstallerConfig &config, const QString &uninstallCommand);

// The platform half: everything after the package is removed and exePath is known.
void registerInstalledProduct(const InstallerConfig &config, const QString &exePath);
