#pragma once

#include <QString>

/// Where the package of packageUrl is stored while an installation runs: the address's last
/// path segment (query included) in the system temporary directory. Used by the install page
/// and the registration, which removes the file after a successful installation.
QString packageFileName(const QString &packageUrl);
QString packageFilePath(const QString &packageUrl);
