/*
 * Carries out the Linux half of the registration on plain files: desktop entries, a link in the
 * search path and an INI record for each product. registrationFolders() decides between the user's
 * folders and the system's, and the other functions that write take their places from its result,
 * so they need no notion of elevation. A URL handler is written in two steps, first the desktop
 * entry and then the default in mimeapps.list that names it. The uninstall record is started
 * afresh by openUninstallEntry() and found again by readUninstallEntry(), both through the path
 * that uninstallRecordPath() builds.
 */
#include "install/registration_unix.h"

#include "platform/desktopentry.h"
#include "platform/mimeapps.h"
#include "platform/shellservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The first system folder of a kind: the first entry after the user's own.
QString firstSystemLocation(QStandardPaths::StandardLocation type, const QString &fallback)
{
    const QString own = QStandardPaths::writableLocation(type);
    const QStringList all = QStandardPaths::standardLocations(type);
    // The user's folder is skipped by comparison, not by position; fallback is returned only when
    // the list holds nothing else.
    for (const QString &location : all) {
        if (location != own)
            return location;
    }
    return fallback;
}

bool isInside(const QString &path, const QString &dir)
{
    // The added slash keeps a sibling out: /opt/demo-old/run does not lie inside /opt/demo. The
    // comparison is of text alone, so links within either path are not resolved.
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    return QDir::cleanPath(path).startsWith(clean + QLatin1Char('/'));
}

} // namespace

RegistrationFolders registrationFolders(bool elevated)
{
    RegistrationFolders folders;
    // Shared by both branches: an elevated run too gets the desktop of the account it runs as.
    folders.desktopDir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!elevated) {
        folders.binDir = QDir::homePath() + QStringLiteral("/.local/bin");
        folders.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        folders.configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        folders.menuDir = folders.dataDir + QStringLiteral("/applications");
        folders.startupDir = startupFolderPath();
        return folders;
    }
    // Cleaning drops a trailing slash, with which fileName() below would be empty and the match
    // with "share" would fail.
    folders.dataDir = QDir::cleanPath(firstSystemLocation(
        QStandardPaths::GenericDataLocation, QStringLiteral("/usr/local/share")));
    folders.configDir = QDir::cleanPath(
        firstSystemLocation(QStandardPaths::GenericConfigLocation, QStringLiteral("/etc/xdg")));
    // /usr/local/share goes with /usr/local/bin.
    const QFileInfo data(folders.dataDir);
    // /usr/share gives /usr/bin in the same way, while a data folder with another last name, such
    // as /opt/data, gives /usr/local/bin.
    folders.binDir = data.fileName() == QLatin1String("share")
        ? data.absolutePath() + QStringLiteral("/bin")
        : QStringLiteral("/usr/local/bin");
    folders.menuDir = folders.dataDir + QStringLiteral("/applications");
    // Root's own autostart folder would start the product for root alone.
    folders.startupDir = folders.configDir + QStringLiteral("/autostart");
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

bool writeUrlProtocol(const RegistrationFolders &folders, const QString &protocol,
    const QString &description, const QString &command)
{
    // Schemes are case-insensitive and MIME types are matched in lower case.
    const QString mimeType = QStringLiteral("x-scheme-handler/") + protocol.toLower();
    if (!QDir().mkpath(folders.menuDir))
        return false;
    const QString entry = urlHandlerEntryName(protocol);
    // For "Demo" the file is demo-url-handler.desktop and the type x-scheme-handler/demo. The %u
    // stays outside the quoted command, since the launcher puts the address in its place.
    const bool written = writeDesktopEntry(QDir(folders.menuDir).absoluteFilePath(entry),
        { { QStringLiteral("Type"), QStringLiteral("Application") },
            { QStringLiteral("Name"),
                desktopStringValue(description.isEmpty() ? protocol : description) },
            { QStringLiteral("Exec"), desktopExecArgument(command) + QStringLiteral(" %u") },
            { QStringLiteral("Terminal"), QStringLiteral("false") },
            { QStringLiteral("NoDisplay"), QStringLiteral("true") },
            { QStringLiteral("MimeType"), mimeType + QLatin1Char(';') } });
    // The default is set only once the entry it names exists. If setting it fails, the result is
    // false but the entry stays.
    return written
        && setDefaultApplication(
            folders.configDir + QStringLiteral("/mimeapps.list"), mimeType, entry);
}

void enterProgramPath(
    const RegistrationFolders &folders, const QString &programName, const QString &exePath)
{
    // A link in the search path makes the program startable by name. Whatever else sits there
    // belongs to someone else: only a link into this product's folder is replaced.
    if (!QDir().mkpath(folders.binDir))
        return;
    const QString linkPath = QDir(folders.binDir).absoluteFilePath(programName);
    const QFileInfo existing(linkPath);
    // Asked before exists(), which follows a link and is false for a dangling one.
    if (existing.isSymLink()) {
        if (!isInside(existing.symLinkTarget(), QFileInfo(exePath).absolutePath()))
            return;
        // Removes the link, not its target; QFile::link() does not overwrite an existing name.
        QFile::remove(linkPath);
    } else if (existing.exists()) {
        return;
    }
    QFile::link(exePath, linkPath);
}

std::unique_ptr<QSettings> openUninstallEntry(
    const RegistrationFolders &folders, const QString &productName)
{
    const QString path = uninstallRecordPath(folders, productName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return nullptr;
    // Rewritten whole, so that a record of an earlier version keeps no stale keys.
    QFile::remove(path);
    auto record = std::make_unique<QSettings>(path, QSettings::IniFormat);
    record->setIniCodec("UTF-8");
    return record;
}

std::unique_ptr<QSettings> readUninstallEntry(
    const RegistrationFolders &folders, const QString &productName)
{
    const QString path = uninstallRecordPath(folders, productName);
    // QSettings opens a missing file without complaint, as an empty record, so absence has to be
    // detected here.
    if (!QFileInfo(path).isFile())
        return nullptr;
    auto record = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Must match the codec used for writing, or a folder named Café would be misread.
    record->setIniCodec("UTF-8");
    return record;
}

QString programIconLocation(const QString &exePath)
{
    return QFileInfo(exePath).absoluteFilePath();
}

QString uninstallerName(const QString &installDir)
{
    // A package built for Windows carries uninst.exe; one for Linux its own uninst.
    const QString unixUninstaller = QStringLiteral("uninst");
    // When neither file is there the answer is still uninst.exe, so the name is no proof that an
    // uninstaller exists.
    return QFileInfo(QDir(installDir).absoluteFilePath(unixUninstaller)).isFile()
        ? unixUninstaller
        : QStringLiteral("uninst.exe");
}
