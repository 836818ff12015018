#include "platform/shellservices.h"

#include "platform/win32/diskspace.h"
#include "platform/win32/processes.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/specialfolders.h"

#include <QtDebug>

#include <string>

namespace {

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

// The shell stores what it is given; callers hold Qt's forward slashes, Windows expects
// backslashes in a link's target and in the path it is saved under.
std::wstring toNativeWide(const QString &path)
{
    return toWide(QDir::toNativeSeparators(path));
}

} // namespace

bool createShortcut(const QString &linkPath, const QString &targetPath, const QString &arguments)
{
    return win32::createShellLink(
        toNativeWide(linkPath), toNativeWide(targetPath), toWide(arguments));
}

bool createStartupShortcut(
    const QString &targetPath, const QString &linkName, const QString &arguments)
{
    const QString folder = startupFolderPath();
    // Without the folder the link would land in the root of the current drive.
    if (folder.isEmpty())
        return false;
    const QString linkPath
        = QStringLiteral("%1\\%2").arg(folder, linkName) + QStringLiteral(".lnk");
    return createShortcut(linkPath, targetPath, arguments);
}

QString startupFolderPath()
{
    static QString cached;
    if (cached.isEmpty())
        cached = QString::fromStdWString(win32::startupFolder());
    return cached;
}

QString programFilesPath()
{
    return QString::fromStdWString(win32::programFilesFolder());
}

quint64 findProcessByName(const QString &exeName, const QString &installDir)
{
    Q_UNUSED(installDir)
    return win32::findProcessByName(toWide(exeName));
}

bool isSystemFolder(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool terminateProcess(quint64 processId)
{
    return win32::terminateProcess(processId);
}

quint64 freeDiskSpace(const QDir &dir)
{
    // The install directory usually does not exist yet: ask for its nearest existing ancestor,
    // up to the volume root.
    QDir current(dir);
    while (!current.isRoot() && current.cdUp()) { }
    std::uint64_t freeBytes = 0;
    if (!win32::freeDiskSpace(toNativeWide(current.absolutePath()), &freeBytes)) {
        qDebug("ERROR: Call to GetDiskFreeSpaceEx() failed.");
        return 0;
    }
    return freeBytes;
}
