#include "install/registration.h"

#include "app/installerconfig.h"
#include "install/registration_p.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <limits>

QString installedProgramPath(const InstallerConfig &config)
{
    return QDir(config.installDir).absoluteFilePath(config.programName);
}

int estimatedSizeKiB(quint64 bytesTotal)
{
    const quint64 kib = bytesTotal / 1024;
    constexpr auto largest = static_cast<quint64>(std::numeric_limits<int>::max());
    return static_cast<int>(kib > largest ? largest : kib);
}

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

bool isUrlScheme(const QString &protocol)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return scheme.match(protocol).hasMatch();
}

void writeUninstallEntry(
    QSettings &entry, const InstallerConfig &config, const QString &uninstallCommand)
{
    entry.setValue(QStringLiteral("DisplayName"), config.productText);
    entry.setValue(QStringLiteral("UninstallString"), uninstallCommand);
    entry.setValue(QStringLiteral("DisplayIcon"), uninstallCommand);
    entry.setValue(QStringLiteral("DisplayVersion"), config.productVersion);
    entry.setValue(QStringLiteral("HelpLink"), config.supportUrl);
    entry.setValue(QStringLiteral("Publisher"), config.publisher);
    entry.setValue(QStringLiteral("EstimatedSize"), estimatedSizeKiB(config.bytesTotal));
    entry.setValue(QStringLiteral("NoRepair"), 1);
    entry.setValue(QStringLiteral("NoModify"), 1);
}

void registerInstallation()
{
    const InstallerConfig &config = InstallerConfig::instance();
    registerInstalledProduct(config, installedProgramPath(config));
}
