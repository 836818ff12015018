#include "platform/shellservices.h"

#include "platform/desktopentry.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The kernel marks the link of a program whose file was replaced or removed while it ran; it is
// still a running copy of that program.
const char DeletedSuffix[] = " (deleted)";

QString executableName(const QByteArray &procDir)
{
    QByteArray exe(4096, '\0');
    const ssize_t length = ::readlink((procDir + "/exe").constData(), exe.data(), exe.size());
    if (length > 0) {
        exe.truncate(int(length));
        if (exe.endsWith(DeletedSuffix))
            exe.chop(int(sizeof(DeletedSuffix) - 1));
    } else {
        // Another user's process hides its link from us, but not its command line.
        QFile cmdline(QFile::decodeName(procDir + "/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            return QString();
        exe = cmdline.read(4096);
        exe.truncate(exe.indexOf('\0') < 0 ? exe.size() : exe.indexOf('\0'));
    }
    return QFile::decodeName(exe.mid(exe.lastIndexOf('/') + 1));
}

// A zombie has ended; only its parent can reap it, and we must not.
bool hasVanished(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state follows the command name in parentheses, which may itself hold ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state == 'Z' || state == 'X';
}

} // namespace

bool createShortcut(const QString &linkPath, const QString &targetPath, const QString &arguments)
{
    const QString exec = desktopExecCommand(targetPath, QProcess::splitCommand(arguments));
    return writeDesktopEntry(linkPath,
        { { QStringLiteral("Type"), QStringLiteral("Application") },
            { QStringLiteral("Name"), desktopStringValue(QFileInfo(linkPath).completeBaseName()) },
            { QStringLiteral("Exec"), exec } });
}

QString shortcutPath(const QString &folder, const QString &name)
{
    return QDir(folder).absoluteFilePath(name + QLatin1String(".desktop"));
}

QString startupFolderPath()
{
    static QString cached;
    if (cached.isEmpty()) {
        const QString config
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!config.isEmpty())
            cached = config + QLatin1String("/autostart");
    }
    return cached;
}

bool isElevated()
{
    return ::geteuid() == 0;
}

QString programFilesPath(bool elevated)
{
    const QString path
        = elevated ? QStringLiteral("/opt") : QDir::homePath() + QLatin1String("/.local/opt");
    if (!QDir().mkpath(path))
        return QString();
    return path;
}

quint64 findProcessByName(const QString &exeName)
{
    if (exeName.isEmpty() || exeName.contains(QLatin1Char('/')))
        return 0;
    std::vector<quint64> pids;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isPid = false;
        const quint64 pid = it.fileName().toULongLong(&isPid);
        if (isPid && pid != 0)
            pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (const quint64 pid : pids) {
        const QString name = executableName("/proc/" + QByteArray::number(pid));
        if (!name.isEmpty() && name.compare(exeName, Qt::CaseInsensitive) == 0)
            return pid;
    }
    return 0;
}

bool terminateProcess(quint64 processId)
{
    // Anything that does not fit a positive pid_t must not be narrowed: kill() with 0 or a
    // negative value signals whole process groups, -1 every process we may signal.
    if (processId == 0 || processId > quint64(std::numeric_limits<pid_t>::max()))
        return false;
    const auto pid = static_cast<pid_t>(processId);
    if (::kill(pid, SIGKILL) != 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!hasVanished(pid) && waited.elapsed() < 200) {
        const timespec pause = { 0, 2 * 1000 * 1000 };
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

quint64 freeDiskSpace(const QDir &dir)
{
    // Volumes are mounted anywhere in the tree, not at drive roots: the first directory that
    // exists lies on the volume the path will be created on, its root may well not.
    QDir existing(dir);
    while (!existing.exists() && !existing.isRoot() && existing.cdUp()) { }
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(existing.path()).constData(), &info) != 0) {
        qDebug() << "ERROR: Call to GetDiskFreeSpaceEx() failed.";
        return 0;
    }
    // f_bavail leaves out the blocks reserved for root, which a user install cannot use.
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}
