#include "singleapplication/singleapplicationprivate.h"

#include "platform/processstate_unix.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSharedMemory>

#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The room for a path in a local socket's address, less its terminating zero.
constexpr int MaxSocketPath = int(sizeof(sockaddr_un::sun_path)) - 1;

// A folder nobody but this user can put a file into, or replace one in.
bool isPrivateFolder(const QByteArray &path, bool followLink)
{
    struct stat info = {};
    const int result
        = followLink ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    return result == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 0077) == 0;
}

// Whether no other account can replace path or anything on the way to it: every folder from
// the root down is this user's or root's, and none is writable by others unless it is sticky
// (like /tmp, where nobody may rename or remove what is not theirs).
bool isSafePath(const QString &path)
{
    QString walked;
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            walked += QLatin1Char('/') + parts.at(i);
        const QByteArray native
            = QFile::encodeName(walked.isEmpty() ? QStringLiteral("/") : walked);
        struct stat info = {};
        if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return false;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
            return false;
    }
    return true;
}

// The user's cache folder (XDG_CACHE_HOME, else ~/.cache), made when missing; empty when it
// lies where another account could replace it.
QString cacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (!QDir::isAbsolutePath(home) || home == QLatin1String("/"))
            return QString();
        base = home + QLatin1String("/.cache");
    }
    base = QDir::cleanPath(base);
    // Made as private as the folders the desktop makes there itself.
    const QByteArray native = QFile::encodeName(base);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        QDir().mkpath(base);
    return isSafePath(base) ? base : QString();
}

// The guard's folder inside the user's cache folder, made when missing: only this user can
// create anything in a home folder, so no other account can take the name first, as it could
// in the shared temporary folder. Empty when no such folder can be had.
QString homePrivateFolder()
{
    const QString cache = cacheFolder();
    if (cache.isEmpty())
        return QString();
    const QString path = cache + QLatin1String("/singleinstance");
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // A link under our name is passed over, never followed.
    return isPrivateFolder(native, false) ? path : QString();
}

// The file in folder that names the socket's folder when folder itself is too deep for a
// socket's address.
QString socketPointerFile(const QString &folder, const QString &socketName)
{
    return folder + socketName + QLatin1String(".where");
}

// The socket's folder that pointer names, when it is still a private folder of this user's in
// the temporary directory; empty otherwise.
QString pointedFolder(const QString &pointer)
{
    QFile file(pointer);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString folder = QFile::decodeName(file.readAll().trimmed());
    if (!QDir::isAbsolutePath(folder) || !isPrivateFolder(QFile::encodeName(folder), false))
        return QString();
    return folder;
}

} // namespace

QString SingleApplicationPrivate::nativeObjectName(const QString &key)
{
    // The user id keeps one user's names apart from another's even where both share a folder.
    return key + QLatin1Char('-') + QString::number(::geteuid());
}

QString SingleApplicationPrivate::privateFolder()
{
    // Every file of the guard lives here: a key file, lock file or socket that another account
    // could create first would let that account block or impersonate the primary.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime, true))
        return QFile::decodeName(runtime);
    return homePrivateFolder();
}

QString SingleApplicationPrivate::lockFilePath(const QString &key)
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1String("/singleinstance-") + nativeObjectName(key)
        + QLatin1String(".lock");
}

QString SingleApplicationPrivate::blockKeyFile(
    const QString &folder, const QString &nativeName, int attempt)
{
    QString path = folder + QLatin1String("/singleinstance-") + nativeName;
    if (attempt > 0)
        path += QLatin1Char('.') + QString::number(attempt);
    return path + QLatin1String(".block");
}

bool SingleApplicationPrivate::setBlockKey(QSharedMemory *memory, const QString &key, int attempt)
{
    const QString folder = privateFolder();
    if (folder.isEmpty() || attempt >= BlockAttempts)
        return false;
    // The toolkit would put the key file into the shared temporary folder, and with it the
    // System V key; a native key names a file of our own folder. Such a block has no toolkit
    // lock: the election lock serves instead.
    memory->setNativeKey(blockKeyFile(folder, nativeObjectName(key), attempt));
    return true;
}

bool SingleApplicationPrivate::ownedByAnotherAccount(const QSharedMemory *memory)
{
    // System V keys are made from a file's inode and device, so a segment of another account
    // can hold ours by accident. Root could attach it and would write into someone else's data.
    const QByteArray keyFile = QFile::encodeName(memory->nativeKey());
    const key_t key = ::ftok(keyFile.constData(), 'Q');
    if (key == key_t(-1))
        return false;
    const int id = ::shmget(key, 0, 0);
    if (id < 0)
        return false;
    struct shmid_ds info = {};
    if (::shmctl(id, IPC_STAT, &info) != 0)
        return errno == EACCES;
    return info.shm_perm.uid != ::geteuid() || info.shm_perm.cuid != ::geteuid();
}

QString SingleApplicationPrivate::serverName(const QString &key, bool listening)
{
    // A socket's path has room for 107 bytes. The folder is private, so part of the key tells
    // the keys apart well enough; the handshake carries the whole key.
    const QString name
        = QLatin1String("/singleinstance-") + key.left(16) + QLatin1String(".socket");
    const auto fits = [&name](const QString &folder) {
        return !folder.isEmpty() && QFile::encodeName(folder + name).size() <= MaxSocketPath;
    };
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return QString();
    if (fits(folder))
        return folder + name;
    // A folder too deep for a socket's address: the socket goes into a folder of a random name
    // in the temporary directory, made private at once, and the private folder says which.
    // Nobody can take a name that is not known in advance, nor write the pointer.
    const QString pointer = socketPointerFile(folder, name);
    const QString known = pointedFolder(pointer);
    if (fits(known) || !listening)
        return fits(known) ? known + name : QString();
    QByteArray pattern
        = QFile::encodeName(QDir::tempPath() + QLatin1String("/singleinstance-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return QString();
    const QString made = QFile::decodeName(pattern);
    QFile file(pointer + QLatin1String(".new"));
    if (!fits(made) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(pattern + '\n') != pattern.size() + 1 || !file.flush()) {
        file.remove();
        ::rmdir(pattern.constData());
        return QString();
    }
    file.close();
    // Renamed into place, so that a start never reads half a name.
    if (::rename(
            QFile::encodeName(file.fileName()).constData(), QFile::encodeName(pointer).constData())
        != 0) {
        file.remove();
        ::rmdir(pattern.constData());
        return QString();
    }
    return made + name;
}

bool SingleApplicationPrivate::serverIsOurs(QLocalSocket *socket, qint64 *processId)
{
    *processId = 0;
    // The kernel records who listens on a socket; a server of another account's (which a
    // private folder should make impossible) must never be told anything.
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size)
        != 0)
        return true;
    if (credentials.uid != ::geteuid())
        return false;
    *processId = credentials.pid;
    return true;
}

bool SingleApplicationPrivate::processExists(qint64 processId)
{
    // 0 and negative ids would address process groups, and our own id can only be there
    // because a dead primary's id was handed out again.
    if (processId <= 0 || processId == QCoreApplication::applicationPid())
        return false;
    if (::kill(pid_t(processId), 0) != 0 && errno == ESRCH)
        return false;
    return !isZombie(pid_t(processId));
}
