#pragma once

// Shared by the portable and the platform halves of the registration; not for other folders.

#include <QString>

class InstallerConfig;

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

// The platform half: everything after the package is removed and exePath is known.
void registerInstalledProduct(const InstallerConfig &config, const QString &exePath);
