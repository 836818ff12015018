#include "install/registration.h"

#include "config/installerconfig.h"
#include "install/registration_p.h"
#include "install/registration_unix.h"
#include "platform/desktopentry.h"
#include "platform/shellservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QLatin1String defaultApplicationsGroup("[Default Applications]");

// The first system folder of a kind: the first entry after the user's own.
QString firstSystemLocation(QStandardPaths::StandardLocation type, const QString &fallback)
{
    const QString own = QStandardPaths::writableLocation(type);
    const QStringList all = QStandardPaths::standardLocations(type);
    for (const QString &location : all) {
        if (location != own)
            return location;
    }
    return fallback;
}

// For a user this is QStandardPaths::ApplicationsLocation.
QString applicationsDir(const RegistrationFolders &folders)
{
    return folders.dataDir + QStringLiteral("/applications");
}

bool isInside(const QString &path, const QString &dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    return QDir::cleanPath(path).startsWith(clean + QLatin1Char('/'));
}

// A link in the search path makes the program startable by name. Whatever else sits there
// belongs to someone else: only a link into this product's folder is replaced.
void linkProgram(const QString &binDir, const InstallerConfig &config, const QString &exePath)
{
    if (!isPlainName(config.programName) || !QDir().mkpath(binDir))
        return;
    const QString linkPath = QDir(binDir).absoluteFilePath(config.programName);
    const QFileInfo existing(linkPath);
    if (existing.isSymLink()) {
        if (!isInside(existing.symLinkTarget(), config.installDir))
            return;
        QFile::remove(linkPath);
    } else if (existing.exists()) {
        return;
    }
    QFile::link(exePath, linkPath);
}

QString uninstallerPath(const QString &installDir)
{
    const QDir dir(installDir);
    const QString unixUninstaller = dir.absoluteFilePath(QStringLiteral("uninst"));
    return QFileInfo(unixUninstaller).isFile() ? unixUninstaller
                                               : dir.absoluteFilePath(QStringLiteral("uninst.exe"));
}

void writeUninstallRecord(const RegistrationFolders &folders, const InstallerConfig &config)
{
    if (!isPlainName(config.productName))
        return;
    const QString path = uninstallRecordPath(folders, config.productName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // Quoted like the command line of the Windows entry, so one reader serves both.
    const QString uninstallCommand
        = QLatin1Char('"') + uninstallerPath(config.installDir) + QLatin1Char('"');
    // Rewritten whole, so that a record of an earlier version keeps no stale keys.
    QFile::remove(path);
    QSettings record(path, QSettings::IniFormat);
    record.setIniCodec("UTF-8");
    writeUninstallEntry(record, config, uninstallCommand);
}

bool isGroupHeader(const QString &line)
{
    return line.trimmed().startsWith(QLatin1Char('['));
}

QString keyOf(const QString &line)
{
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.left(equals).trimmed();
}

// Makes entry the default for mimeType in the mimeapps.list at path, keeping every other line
// (comments, other groups, other types) as it was.
bool setDefaultApplication(const QString &path, const QString &mimeType, const QString &entry)
{
    QStringList lines;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly | QIODevice::Text)) {
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
        existing.close();
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
    }

    const QString line = mimeType + QLatin1Char('=') + entry + QLatin1Char(';');
    int groupStart = -1;
    int groupEnd = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        if (isGroupHeader(lines.at(i))) {
            if (groupStart >= 0) {
                groupEnd = i;
                break;
            }
            if (lines.at(i).trimmed() == defaultApplicationsGroup)
                groupStart = i;
        }
    }
    bool replaced = false;
    for (int i = groupStart + 1; groupStart >= 0 && i < groupEnd; ++i) {
        if (keyOf(lines.at(i)) == mimeType) {
            lines[i] = line;
            replaced = true;
            break;
        }
    }
    if (!replaced && groupStart >= 0) {
        // After the group's last line, so the blank line before the next group stays there.
        int at = groupEnd;
        while (at > groupStart + 1 && lines.at(at - 1).trimmed().isEmpty())
            --at;
        lines.insert(at, line);
    } else if (!replaced) {
        if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
            lines.append(QString());
        lines.append(defaultApplicationsGroup);
        lines.append(line);
    }

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

void createShortcuts(
    const RegistrationFolders &folders, const InstallerConfig &config, const QString &exePath)
{
    const QString entryName = config.productText + QStringLiteral(".desktop");
    if (isPlainName(config.productName) && isPlainName(config.productText)) {
        const QDir menu(applicationsDir(folders));
        if (menu.mkpath(config.productName))
            createShortcut(menu.absoluteFilePath(config.productName + QLatin1Char('/') + entryName),
                exePath, QString());
    }

    // Only onto a desktop that exists: a desktop folder made here would show nowhere.
    const QDir desktop(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (isPlainName(config.productText) && desktop.exists())
        createShortcut(desktop.absoluteFilePath(entryName), exePath, QString());

    if (!config.autoStart || !isPlainName(config.productName))
        return;
    if (folders.systemWide) {
        const QDir autostart(folders.configDir + QStringLiteral("/autostart"));
        if (autostart.mkpath(QStringLiteral(".")))
            createShortcut(
                autostart.absoluteFilePath(config.productName + QStringLiteral(".desktop")),
                exePath, QString());
    } else {
        createStartupShortcut(exePath, config.productName, QString());
    }
}

} // namespace

RegistrationFolders registrationFolders(bool systemWide)
{
    RegistrationFolders folders;
    folders.systemWide = systemWide;
    if (!systemWide) {
        folders.binDir = QDir::homePath() + QStringLiteral("/.local/bin");
        folders.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        folders.configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        return folders;
    }
    folders.dataDir = QDir::cleanPath(firstSystemLocation(
        QStandardPaths::GenericDataLocation, QStringLiteral("/usr/local/share")));
    folders.configDir = QDir::cleanPath(
        firstSystemLocation(QStandardPaths::GenericConfigLocation, QStringLiteral("/etc/xdg")));
    // /usr/local/share goes with /usr/local/bin.
    const QFileInfo data(folders.dataDir);
    folders.binDir = data.fileName() == QLatin1String("share")
        ? data.absolutePath() + QStringLiteral("/bin")
        : QStringLiteral("/usr/local/bin");
    return folders;
}

QString urlHandlerEntryName(const QString &protocol)
{
    return protocol.toLower() + QStringLiteral("-url-handler.desktop");
}

QString uninstallRecordPath(const RegistrationFolders &folders, const QString &productName)
{
    return folders.dataDir + QStringLiteral("/installer/uninstall/") + productName
        + QStringLiteral(".ini");
}

bool registerUrlProtocol(const QString &protocol, const QString &description,
    const QString &command, const RegistrationFolders &folders)
{
    // The scheme becomes part of a file name and of a MIME type.
    if (protocol.isEmpty() || command.isEmpty() || !isUrlScheme(protocol))
        return false;
    // Schemes are case-insensitive and MIME types are matched in lower case.
    const QString mimeType = QStringLiteral("x-scheme-handler/") + protocol.toLower();
    const QString applications = applicationsDir(folders);
    if (!QDir().mkpath(applications))
        return false;
    const QString entry = urlHandlerEntryName(protocol);
    const bool written = writeDesktopEntry(QDir(applications).absoluteFilePath(entry),
        { { QStringLiteral("Type"), QStringLiteral("Application") },
            { QStringLiteral("Name"),
                desktopStringValue(description.isEmpty() ? protocol : description) },
            { QStringLiteral("Exec"), desktopExecArgument(command) + QStringLiteral(" %u") },
            { QStringLiteral("Terminal"), QStringLiteral("false") },
            { QStringLiteral("NoDisplay"), QStringLiteral("true") },
            { QStringLiteral("MimeType"), mimeType + QLatin1Char(';') } });
    return written
        && setDefaultApplication(
            folders.configDir + QStringLiteral("/mimeapps.list"), mimeType, entry);
}

bool registerUrlProtocol(
    const QString &protocol, const QString &description, const QString &command)
{
    return registerUrlProtocol(
        protocol, description, command, registrationFolders(::geteuid() == 0));
}

void registerInstalledProduct(
    const InstallerConfig &config, const QString &exePath, const RegistrationFolders &folders)
{
    if (!config.protocol.isEmpty())
        registerUrlProtocol(config.protocol, config.protocolDescription,
            QDir::toNativeSeparators(exePath), folders);
    linkProgram(folders.binDir, config, exePath);
    writeUninstallRecord(folders, config);
    createShortcuts(folders, config, exePath);
}

void registerInstalledProduct(const InstallerConfig &config, const QString &exePath)
{
    registerInstalledProduct(config, exePath, registrationFolders(::geteuid() == 0));
}
