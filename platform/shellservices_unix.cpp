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
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The kernel marks the link of a program whose file was replaced or removed while it ran; it is
// still a running copy of that program.
const char DeletedSuffix[] = " (deleted)";

// The path of a process's program, or empty when it is hidden from us.
QByteArray executablePath(const QByteArray &procDir)
{
    QByteArray exe(4096, '\0');
    const ssize_t length = ::readlink((procDir + "/exe").constData(), exe.data(), exe.size());
    if (length <= 0)
        return QByteArray();
    exe.truncate(int(length));
    if (exe.endsWith(DeletedSuffix))
        exe.chop(int(sizeof(DeletedSuffix) - 1));
    return exe;
}

QString executableName(const QByteArray &procDir)
{
    QByteArray exe = executablePath(procDir);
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

// Whether a process is a running copy that this installer may offer to end: one of the user's
// own, or, for root, whoever runs it, one started from the install directory. Root must never
// end another user's program that merely shares the product's name.
bool isOursToEnd(const QByteArray &procDir, const QString &installDir)
{
    if (!isElevated())
        return realUserOf(procDir) == qint64(::getuid());
    if (installDir.isEmpty())
        return false;
    const QFileInfo dir(installDir);
    const QString folder
        = dir.exists() ? dir.canonicalFilePath() : QDir::cleanPath(dir.absoluteFilePath());
    const QString exe = QFile::decodeName(executablePath(procDir));
    return !folder.isEmpty() && exe.startsWith(folder + QLatin1Char('/'));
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
        const QByteArray procDir = "/proc/" + QByteArray::number(pid);
        const QString name = executableName(procDir);
        if (!name.isEmpty() && name.compare(exeName, Qt::CaseInsensitive) == 0
            && isOursToEnd(procDir, installDir))
            return pid;
    }
    return 0;
}

bool isSystemFolder(const QString &path)
{
    if (!isElevated() || path.isEmpty())
        return false;
    // The first levels of these hold the system; below them lie a product's own folders, such
    // as /opt/<product> or /usr/local/lib/<product>.
    static const char *const Parents[] = { "/", "/usr", "/usr/local", "/var" };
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
    for (const QString &form : qAsConst(forms)) {
        if (form == QLatin1String("/") || homes.contains(form))
            return true;
        const QString parent = QFileInfo(form).path();
        for (const char *system : Parents) {
            if (parent == QLatin1String(system))
                return true;
        }
    }
    return false;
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
