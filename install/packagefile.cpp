#include "install/packagefile.h"

#include "platform/shellservices.h"

#include <QDir>

QString packageFileName(const QString &packageUrl)
{
    const QString name = fileNameOf(packageUrl);
    // An address ending in "/" or in a dot segment names no file, and a backslash is a folder
    // separator on Windows: any of them would put the download beside, not inside, the
    // temporary directory.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')))
        return QStringLiteral("package.zip");
    return name;
}

QString packageFilePath(const QString &packageUrl)
{
    return QDir::temp().absoluteFilePath(packageFileName(packageUrl));
}
