#include "platform/shellservices.h"

#include "platform/desktopentry.h"
#include "platform/processstate_unix.h"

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
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The kernel marks the link of a program whose file was replaced or removed while it ran; it is
// still a running copy of that program.
const char DeletedSuffix[] = " (deleted)";

// Where a link of /proc points, without the kernel's mark.
QString readLinkPath(const QByteArray &link)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    if (length <= 0)
        return QString();
    target.truncate(int(length));
    if (target.endsWith(DeletedSuffix))
        target.chop(int(sizeof(DeletedSuffix) - 1));
    return QFile::decodeName(target);
}

// The path of a process's program, or empty when it is hidden from us.
QString executablePath(const QByteArray &procDir)
{
    return readLinkPath(procDir + "/exe");
}

QString executableName(const QByteArray &procDir)
{
    QByteArray exe = QFile::encodeName(executablePath(procDir));
    if (exe.isEmpty()) {
        // A process that hides its link from us still shows its command line.
        QFile cmdline(QFile::decodeName(procDir + "/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            return QString();
        exe = cmdline.read(4096);
        exe.truncate(exe.indexOf('\0') < 0 ? exe.size() : exe.indexOf('\0'));
    }
    return QFile::decodeName(exe.mid(exe.lastIndexOf('/') + 1));
}

// The real user id on the "Uid:" line of /proc/<pid>/status, or -1.
qint64 realUserOf(const QByteArray &procDir)
{
    QFile status(QFile::decodeName(procDir + "/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The file reports a size of 0, so it is read whole rather than line by line to its end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            const qint64 uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

// The folder as the kernel spells the paths of /proc: links resolved where it exists.
QString kernelPath(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The ids of the processes /proc shows, ascending.
std::vector<pid_t> processIds()
{
    std::vector<pid_t> pids;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool isPid = false;
        const int pid = it.fileName().toInt(&isPid);
        if (isPid && pid > 0)
            pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Whether one of the process's open files, or a file it maps (a library of the product that
// another program loaded), lies inside folder.
bool holdsFileInside(const QByteArray &procDir, const QString &folder)
{
    const QByteArray fdDir = procDir + "/fd";
    QDirIterator fds(QFile::decodeName(fdDir), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        fds.next();
        const QString target = readLinkPath(fdDir + '/' + QFile::encodeName(fds.fileName()));
        if (target.startsWith(QLatin1Char('/')) && isInsideFolder(target, folder))
            return true;
    }
    QFile maps(QFile::decodeName(procDir + "/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // The path, when there is one, is the last field and the only one that starts with '/'.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf(" /");
        if (slash < 0)
            continue;
        QByteArray path = line.mid(slash + 1);
        if (path.endsWith(DeletedSuffix))
            path.chop(int(sizeof(DeletedSuffix) - 1));
        if (isInsideFolder(QFile::decodeName(path), folder))
            return true;
    }
    return false;
}

// A zombie has ended; only its parent can reap it, and we must not. A process that /proc no
// longer shows has gone too.
bool hasVanished(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    if (!QFile::exists(QStringLiteral("/proc/%1/stat").arg(pid)))
        return true;
    return isZombie(pid);
}

} // namespace

bool createShortcut(const QString &linkPath, const QString &targetPath, const QString &arguments)
{
    const QString exec = desktopExecCommand(targetPath, QProcess::splitCommand(arguments));
    return writeDesktopEntry(linkPath,
        { { QStringLiteral("Type"), QStringLiteral("Application") },
            { QStringLiteral("Name"), desktopStringValue(QFileInfo(linkPath).completeBaseName()) },
            { QStringLiteral("Exec"), exec },
            // Started from the entry, the program finds the files beside it as from Launch.
            { QStringLiteral("Path"), desktopStringValue(QFileInfo(targetPath).absolutePath()) } });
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

bool launchProgram(const QString &program, const QString &workingDir)
{
    return QProcess::startDetached(program, QStringList(), workingDir);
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

quint64 findProcessByName(const QString &exeName, const QString &installDir)
{
    if (exeName.isEmpty() || exeName.contains(QLatin1Char('/')) || installDir.isEmpty())
        return 0;
    const QString folder = kernelPath(installDir);
    for (const pid_t pid : processIds()) {
        const QByteArray procDir = "/proc/" + QByteArray::number(pid);
        const QString exe = executablePath(procDir);
        // Root must never end another program that merely shares the product's name, nor
        // may a user be offered to end one of their own from another folder.
        if (isInsideFolder(exe, folder)
            && executableName(procDir).compare(exeName, Qt::CaseInsensitive) == 0)
            return quint64(pid);
    }
    return 0;
}

QVector<ProcessInfo> processesUsingFolder(const QString &installDir)
{
    QVector<ProcessInfo> found;
    if (installDir.isEmpty() || !QFileInfo(installDir).isDir())
        return found;
    const QString folder = kernelPath(installDir);
    const pid_t self = ::getpid();
    const qint64 account = qint64(::getuid());
    for (const pid_t pid : processIds()) {
        if (pid == self)
            continue;
        const QByteArray procDir = "/proc/" + QByteArray::number(pid);
        const QString exe = executablePath(procDir);
        // Another account's open files are none of ours to judge; its program running from
        // the folder is.
        if (isInsideFolder(exe, folder)
            || (realUserOf(procDir) == account && holdsFileInside(procDir, folder)))
            found.append({ quint64(pid), executableName(procDir) });
    }
    return found;
}

bool isSystemFolder(const QString &path)
{
    if (!isElevated() || path.isEmpty())
        return false;
    QStringList forms { QDir::cleanPath(QDir(path).absolutePath()) };
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        forms.append(canonical);
    QStringList homes { QStringLiteral("/root") };
    ::setpwent();
    while (const passwd *account = ::getpwent()) {
        if (account->pw_dir && *account->pw_dir)
            homes.append(QDir::cleanPath(QFile::decodeName(account->pw_dir)));
    }
    ::endpwent();
    // The trees of the system itself, at every depth: a product's uninstaller would take away
    // what the system keeps there, and a file put there may be run or read by the system.
    static const QStringList systemTrees { "bin", "boot", "dev", "etc", "proc", "run", "sbin",
        "sys", "usr", "var" };
    // The folders of /usr/local that programs share; a product's own folder lies beside or
    // below them (/usr/local/Demo, /usr/local/lib/Demo), never in place of one, and nothing
    // goes into the folders of commands.
    static const QStringList sharedLocal { "bin", "etc", "games", "include", "lib", "libexec",
        "man", "sbin", "share", "src" };
    for (const QString &form : qAsConst(forms)) {
        if (form == QLatin1String("/") || homes.contains(form))
            return true;
        const QStringList parts = form.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The first level holds the system and the mount points.
        if (parts.size() == 1)
            return true;
        const QString &top = parts.at(0);
        if (top.startsWith(QLatin1String("lib")))
            return true;
        if (!systemTrees.contains(top))
            continue;
        if (top == QLatin1String("usr") && parts.at(1) == QLatin1String("local")) {
            if (parts.size() == 2)
                return true;
            const QString &local = parts.at(2);
            if ((parts.size() == 3 && (sharedLocal.contains(local) || local.startsWith("lib")))
                || local == QLatin1String("bin") || local == QLatin1String("sbin"))
                return true;
            continue;
        }
        if (top == QLatin1String("var") && parts.at(1) == QLatin1String("opt") && parts.size() > 2)
            continue;
        return true;
    }
    return false;
}

namespace {

// The folder on the way to path that another account could change, or empty; itself says
// whether path is the install folder itself (any write right of another account counts) or a
// folder above it (a sticky folder of root's keeps the others' hands off root's entries).
QString folderOpenOnTheWay(const QString &path, bool itself, int linksLeft)
{
    QString current = QDir::cleanPath(QDir(path).absolutePath());
    for (;;) {
        struct stat info = {};
        if (::lstat(QFile::encodeName(current).constData(), &info) == 0) {
            if (info.st_uid != 0)
                return current;
            if (S_ISLNK(info.st_mode)) {
                const QString target = QFileInfo(current).canonicalFilePath();
                if (linksLeft == 0 || target.isEmpty())
                    return current;
                const QString open = folderOpenOnTheWay(target, itself, linksLeft - 1);
                if (!open.isEmpty())
                    return open;
            } else {
                const bool othersWrite = (info.st_mode & S_IWOTH) != 0
                    || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
                if (othersWrite && (itself || (info.st_mode & S_ISVTX) == 0))
                    return current;
            }
        }
        itself = false;
        if (current == QLatin1String("/"))
            return QString();
        current = QFileInfo(current).absolutePath();
    }
}

} // namespace

QString folderOpenToOtherAccounts(const QString &path)
{
    if (!isElevated() || path.isEmpty())
        return QString();
    return folderOpenOnTheWay(path, true, 40);
}

int maxProgramPathLength()
{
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

QVector<quint64> endProcesses(const QVector<quint64> &processIds, int graceMsec)
{
    QVector<quint64> left;
    std::vector<pid_t> asked;
    for (const quint64 id : processIds) {
        // kill() with 0 or a negative value would signal whole process groups.
        if (id == 0 || id > quint64(std::numeric_limits<pid_t>::max())) {
            left.append(id);
            continue;
        }
        // A program that saves its state on SIGTERM gets the chance to.
        if (::kill(static_cast<pid_t>(id), SIGTERM) == 0)
            asked.push_back(static_cast<pid_t>(id));
        else if (!hasVanished(static_cast<pid_t>(id)))
            left.append(id);
    }
    const auto waitFor = [&asked](int msec) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            asked.erase(std::remove_if(asked.begin(), asked.end(), hasVanished), asked.end());
            if (asked.empty() || waited.elapsed() >= msec)
                return;
            const timespec pause = { 0, 10 * 1000 * 1000 };
            ::nanosleep(&pause, nullptr);
        }
    };
    waitFor(graceMsec);
    for (const pid_t pid : asked)
        ::kill(pid, SIGKILL);
    // SIGKILL cannot be ignored; the wait only covers a machine too busy to reap at once.
    waitFor(5000);
    for (const pid_t pid : asked)
        left.append(quint64(pid));
    return left;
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
