#include "install/registration.h"

#include "config/installerconfig.h"
#include "install/registration_p.h"
#include "platform/shellservices.h"

#ifdef Q_OS_WIN
#include "install/registration_win.h"
#else
#include "install/registration_unix.h"
#endif

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <limits>

namespace {

void writeUninstallEntry(QSettings &entry, const InstallerConfig &config, const QString &exePath)
{
    entry.setValue(QStringLiteral("DisplayName"), config.productText);
    entry.setValue(QStringLiteral("UninstallString"), uninstallCommand(config.installDir));
    // The list of installed programs shows the product's own icon.
    entry.setValue(QStringLiteral("DisplayIcon"), programIconLocation(exePath));
    entry.setValue(QStringLiteral("DisplayVersion"), config.productVersion);
    entry.setValue(QStringLiteral("HelpLink"), config.supportUrl);
    if (!config.supportUrl.isEmpty())
        entry.setValue(QStringLiteral("URLInfoAbout"), config.supportUrl);
    entry.setValue(QStringLiteral("Publisher"), config.publisher);
    // Where the next installation of the product finds this one, and what deployment tools
    // report.
    entry.setValue(QStringLiteral("InstallLocation"),
        QDir::toNativeSeparators(QDir(config.installDir).absolutePath()));
    entry.setValue(QStringLiteral("InstallDate"), installDateText(QDate::currentDate()));
    entry.setValue(QStringLiteral("EstimatedSize"), estimatedSizeKiB(config.bytesTotal));
    entry.setValue(QStringLiteral("NoRepair"), 1);
    entry.setValue(QStringLiteral("NoModify"), 1);
}

void createShortcuts(
    const RegistrationFolders &folders, const InstallerConfig &config, const QString &exePath)
{
    // The menu folder is named after the product, the link after its display name. mkpath also
    // makes the menu itself, which a fresh Linux account lacks.
    if (isPlainName(config.productName) && isPlainName(config.productText)
        && !folders.menuDir.isEmpty() && QDir(folders.menuDir).mkpath(config.productName))
        createShortcut(shortcutPath(QDir(folders.menuDir).absoluteFilePath(config.productName),
                           config.productText),
            exePath, QString());

    // Only onto a desktop that exists: a desktop folder made here would show nowhere. (Windows
    // makes the desktop with the profile, and its shell would not save a link into a missing
    // folder either.)
    if (isPlainName(config.productText) && !folders.desktopDir.isEmpty()
        && QFileInfo(folders.desktopDir).isDir())
        createShortcut(shortcutPath(folders.desktopDir, config.productText), exePath, QString());

    if (config.autoStart && isPlainName(config.productName))
        createStartupShortcut(exePath, config.productName, QString(), folders.startupDir);
}

} // namespace

QString installedProgramPath(const InstallerConfig &config)
{
    return QDir(config.installDir).absoluteFilePath(config.programName);
}

QString installDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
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

QString uninstallCommand(const QString &installDir)
{
    const QString uninstaller = QDir(installDir).absoluteFilePath(uninstallerName(installDir));
    return QLatin1Char('"') + QDir::toNativeSeparators(uninstaller) + QLatin1Char('"');
}

bool registerUrlProtocol(const QString &protocol, const QString &description,
    const QString &command, const RegistrationFolders &folders)
{
    // The scheme names a registry key or a file and a MIME type: anything but a scheme could
    // name another.
    if (protocol.isEmpty() || command.isEmpty() || !isUrlScheme(protocol))
        return false;
    return writeUrlProtocol(folders, protocol, description, command);
}

bool registerUrlProtocol(
    const QString &protocol, const QString &description, const QString &command)
{
    return registerUrlProtocol(protocol, description, command, registrationFolders(isElevated()));
}

void registerInstalledProduct(
    const InstallerConfig &config, const QString &exePath, const RegistrationFolders &folders)
{
    // A package whose programName is a folder has no program to start: a link or a protocol
    // handler would hand the folder to whatever opens folders.
    const bool programIsFile = !QFileInfo(exePath).isDir();
    if (!config.protocol.isEmpty() && programIsFile)
        registerUrlProtocol(config.protocol, config.protocolDescription,
            QDir::toNativeSeparators(exePath), folders);

    // The names become key and file names; a separator in them would address another.
    if (programIsFile && isPlainName(config.programName))
        enterProgramPath(folders, config.programName, exePath);

    if (isPlainName(config.productName)) {
        const std::unique_ptr<QSettings> entry = openUninstallEntry(folders, config.productName);
        if (entry)
            writeUninstallEntry(*entry, config, exePath);
    }

    createShortcuts(folders, config, exePath);
}

QString earlierInstallDir(const InstallerConfig &config, const RegistrationFolders &folders)
{
    if (!isPlainName(config.productName) || !isPlainName(config.programName))
        return QString();
    const std::unique_ptr<QSettings> entry = readUninstallEntry(folders, config.productName);
    if (!entry)
        return QString();
    QString folder = entry->value(QStringLiteral("InstallLocation")).toString().trimmed();
    if (folder.isEmpty()) {
        // An entry of an older installer: the uninstaller lies at the top of the folder, its
        // command is its path in quotes (a Linux path may hold quotes itself).
        QString command = entry->value(QStringLiteral("UninstallString")).toString().trimmed();
        if (command.startsWith(QLatin1Char('"'))) {
            const int close = command.lastIndexOf(QLatin1Char('"'));
            command = close > 0 ? command.mid(1, close - 1) : QString();
        }
        if (!command.isEmpty())
            folder = QFileInfo(QDir::fromNativeSeparators(command)).path();
    }
    folder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    // A folder that no longer holds the program was removed or emptied by hand: nothing of
    // the product is there to update.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)
        || !QFileInfo(QDir(folder).filePath(config.programName)).isFile())
        return QString();
    return folder;
}

QString earlierInstallDir(const InstallerConfig &config)
{
    return earlierInstallDir(config, registrationFolders(isElevated()));
}

void registerInstallation()
{
    const InstallerConfig &config = InstallerConfig::instance();
    registerInstalledProduct(
        config, installedProgramPath(config), registrationFolders(isElevated()));
}
