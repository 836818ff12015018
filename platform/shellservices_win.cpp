#include "platform/shellservices.h"

#include "platform/win32/desktoplaunch.h"
#include "platform/win32/diskspace.h"
#include "platform/win32/processes.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/specialfolders.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

#include <algorithm>

#include <windows.h>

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
    // Started from the link, the program finds the files beside it as it does from Launch, and
    // the link shows the program's own icon.
    return win32::createShellLink(toNativeWide(linkPath), toNativeWide(targetPath),
        toWide(arguments), toNativeWide(QFileInfo(targetPath).absolutePath()),
        toNativeWide(targetPath));
}

QString shortcutPath(const QString &folder, const QString &name)
{
    return QDir(folder).absoluteFilePath(name + QLatin1String(".lnk"));
}

QString startupFolderPath()
{
    static QString cached;
    if (cached.isEmpty())
        cached = QString::fromStdWString(win32::startupFolder());
    return cached;
}

bool launchProgram(const QString &program, const QString &workingDir)
{
    if (isElevated()
        && win32::startAsDesktopUser(toNativeWide(program), std::wstring(), toNativeWide(workingDir)))
        return true;
    return QProcess::startDetached(program, QStringList(), workingDir);
}

bool isElevated()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool known
        = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

QString programFilesPath(bool elevated)
{
    if (elevated)
        return QString::fromStdWString(win32::programFilesFolder());
    // Where Windows itself puts a program installed for one user; a standard user cannot
    // create a folder in Program Files.
    const QString local = QString::fromStdWString(win32::localAppDataFolder());
    if (local.isEmpty())
        return QString();
    const QString programs = local + QLatin1String("\\Programs");
    if (!QDir().mkpath(programs))
        return QString();
    return programs;
}

quint64 findProcessByName(const QString &exeName, const QString &installDir)
{
    if (exeName.isEmpty() || installDir.isEmpty())
        return 0;
    // Only a copy started from the install directory is the product; another vendor's
    // program of the same file name is not ours to end.
    for (const win32::ProcessEntry &entry : win32::runningProcesses()) {
        if (QString::fromStdWString(entry.name).compare(exeName, Qt::CaseInsensitive) == 0
            && isInsideFolder(QString::fromStdWString(entry.path), installDir))
            return entry.id;
    }
    return 0;
}

QVector<ProcessInfo> processesUsingFolder(const QString &installDir)
{
    QVector<ProcessInfo> found;
    if (installDir.isEmpty() || !QFileInfo(installDir).isDir())
        return found;
    const quint64 self = ::GetCurrentProcessId();
    const auto add = [&found, self](const win32::ProcessEntry &entry) {
        if (entry.id == self)
            return;
        for (const ProcessInfo &known : qAsConst(found)) {
            if (known.id == entry.id)
                return;
        }
        QString name = QString::fromStdWString(entry.name);
        if (name.isEmpty())
            name = QFileInfo(QDir::fromNativeSeparators(QString::fromStdWString(entry.path)))
                       .fileName();
        found.append({ entry.id, name });
    };
    for (const win32::ProcessEntry &entry : win32::runningProcesses()) {
        if (isInsideFolder(QString::fromStdWString(entry.path), installDir))
            add(entry);
    }
    // The Restart Manager names the holders of the files; a folder of a huge product is
    // asked about its first files only, which include the program and its libraries.
    constexpr int MaxFiles = 10000;
    std::vector<std::wstring> files;
    QDirIterator it(installDir, QDir::Files | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext() && int(files.size()) < MaxFiles)
        files.push_back(toNativeWide(it.next()));
    for (const win32::ProcessEntry &entry : win32::processesHoldingFiles(files))
        add(entry);
    std::sort(found.begin(), found.end(),
        [](const ProcessInfo &a, const ProcessInfo &b) { return a.id < b.id; });
    return found;
}

bool isSystemFolder(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

QString folderOpenToOtherAccounts(const QString &path)
{
    Q_UNUSED(path)
    return QString();
}

int maxProgramPathLength()
{
    return MAX_PATH - 1;
}

bool terminateProcess(quint64 processId)
{
    return win32::terminateProcess(processId);
}

QVector<quint64> endProcesses(const QVector<quint64> &processIds, int graceMsec)
{
    const std::vector<std::uint64_t> left = win32::endProcesses(
        std::vector<std::uint64_t>(processIds.begin(), processIds.end()),
        unsigned(qMax(graceMsec, 0)));
    return QVector<quint64>(left.begin(), left.end());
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
