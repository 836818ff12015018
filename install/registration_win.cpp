#include "install/registration_win.h"

#include "platform/shellservices.h"
#include "platform/win32/specialfolders.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QLatin1String currentVersion("\\Microsoft\\Windows\\CurrentVersion\\");

} // namespace

RegistrationFolders registrationFolders(bool elevated)
{
    RegistrationFolders folders;
    // Windows reads the user's own App Paths, Uninstall and Classes keys for that user; a
    // standard user cannot write the machine's.
    folders.softwareKey = elevated ? QStringLiteral("HKEY_LOCAL_MACHINE\\Software")
                                   : QStringLiteral("HKEY_CURRENT_USER\\Software");
    folders.classesKey = folders.softwareKey + QStringLiteral("\\Classes");
    if (elevated) {
        // A per-machine product is there for every account, including the standard user who
        // elevated with an administrator's credentials.
        folders.menuDir = QString::fromStdWString(win32::commonProgramsFolder());
        folders.desktopDir = QString::fromStdWString(win32::commonDesktopFolder());
        folders.startupDir = QString::fromStdWString(win32::commonStartupFolder());
        return folders;
    }
    folders.menuDir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    folders.desktopDir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    folders.startupDir = startupFolderPath();
    return folders;
}

QString appPathsKey(const RegistrationFolders &folders, const QString &programName)
{
    return folders.softwareKey + currentVersion + QStringLiteral("App Paths\\") + programName;
}

QString uninstallKey(const RegistrationFolders &folders, const QString &productName)
{
    return folders.softwareKey + currentVersion + QStringLiteral("Uninstall\\") + productName;
}

bool writeUrlProtocol(const RegistrationFolders &folders, const QString &protocol,
    const QString &description, const QString &command)
{
    QSettings settings(folders.classesKey + QLatin1Char('\\') + protocol, QSettings::NativeFormat);
    settings.setValue(QStringLiteral("."), description);
    settings.setValue(QStringLiteral("URL Protocol"), QString());
    settings.setValue(QStringLiteral("shell/."), QStringLiteral("open"));
    // One pass, so the %1 handed to the shell is not itself replaced by the command.
    settings.setValue(QStringLiteral("shell/open/command/."),
        QStringLiteral("\"%1\" \"%2\"").arg(command, QStringLiteral("%1")));
    settings.setValue(QStringLiteral("DefaultIcon/."), programIconLocation(command));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void enterProgramPath(
    const RegistrationFolders &folders, const QString &programName, const QString &exePath)
{
    QSettings appPaths(appPathsKey(folders, programName), QSettings::NativeFormat);
    appPaths.setValue(QStringLiteral("."), QDir::toNativeSeparators(exePath));
}

std::unique_ptr<QSettings> openUninstallEntry(
    const RegistrationFolders &folders, const QString &productName)
{
    return std::make_unique<QSettings>(uninstallKey(folders, productName), QSettings::NativeFormat);
}

std::unique_ptr<QSettings> readUninstallEntry(
    const RegistrationFolders &folders, const QString &productName)
{
    // Opening a key that is not there would create it, and an empty entry would show in the
    // list of installed programs: asked of the parent first.
    const QString parentKey = folders.softwareKey + currentVersion + QStringLiteral("Uninstall");
    const QSettings parent(parentKey, QSettings::NativeFormat);
    if (!parent.childGroups().contains(productName, Qt::CaseInsensitive))
        return nullptr;
    return std::make_unique<QSettings>(uninstallKey(folders, productName), QSettings::NativeFormat);
}

QString programIconLocation(const QString &exePath)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(exePath) + QStringLiteral("\",0");
}

QString uninstallerName(const QString &)
{
    return QStringLiteral("uninst.exe");
}
