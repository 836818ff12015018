#include "install/registration.h"

#include "config/installerconfig.h"
#include "install/registration_p.h"
#include "platform/shellservices.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

bool registerUrlProtocol(
    const QString &protocol, const QString &description, const QString &command)
{
    // The scheme names a key under HKEY_CLASSES_ROOT: anything but a scheme could name
    // another key.
    if (protocol.isEmpty() || command.isEmpty() || !isUrlScheme(protocol))
        return false;
    QSettings settings(
        QStringLiteral("HKEY_CLASSES_ROOT\\%1").arg(protocol), QSettings::NativeFormat);
    settings.setValue(QStringLiteral("."), description);
    settings.setValue(QStringLiteral("URL Protocol"), QString());
    settings.setValue(QStringLiteral("shell/."), QStringLiteral("open"));
    // One pass, so the %1 handed to the shell is not itself replaced by the command.
    settings.setValue(QStringLiteral("shell/open/command/."),
        QStringLiteral("\"%1\" \"%2\"").arg(command, QStringLiteral("%1")));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void registerInstalledProduct(const InstallerConfig &config, const QString &exePath)
{
    if (!config.protocol.isEmpty())
        registerUrlProtocol(
            config.protocol, config.protocolDescription, QDir::toNativeSeparators(exePath));

    // The names become registry key names; a separator in them would address another key.
    if (isPlainName(config.programName)) {
        QSettings appPaths(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                                          "CurrentVersion\\App Paths\\%1")
                               .arg(config.programName),
            QSettings::NativeFormat);
        appPaths.setValue(QStringLiteral("."), exePath);
    }

    if (isPlainName(config.productName)) {
        QSettings uninstall(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                                           "CurrentVersion\\Uninstall\\%1")
                                .arg(config.productName),
            QSettings::NativeFormat);
        const QString uninstallCommand
            = QStringLiteral("\"%1\\uninst.exe\"").arg(QDir::toNativeSeparators(config.installDir));
        writeUninstallEntry(uninstall, config, uninstallCommand);
    }

    const bool namesUsable = isPlainName(config.productName) && isPlainName(config.productText);
    QDir programs(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    if (namesUsable && (programs.exists(config.productName) || programs.mkdir(config.productName)))
        createShortcut(programs.absoluteFilePath(config.productName + QLatin1Char('/')
                           + config.productText + QStringLiteral(".lnk")),
            exePath, QString());

    const QDir desktop(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (isPlainName(config.productText))
        createShortcut(desktop.absoluteFilePath(config.productText + QStringLiteral(".lnk")),
            exePath, QString());

    if (config.autoStart && isPlainName(config.productName))
        createStartupShortcut(exePath, config.productName, QString());
}
