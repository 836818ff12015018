#include "singleapplication/singleapplicationprivate.h"

#include "platform/processstate_unix.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSharedMemory>

#include <cerrno>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How many folders of the user's own the temporary directory is searched for, should another
// account have taken the first names.
constexpr int FolderAttempts = 4;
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

// A folder of the user's own in the temporary directory, made when missing; empty when other
// accounts hold every name tried.
QString temporaryPrivateFolder()
{
    const QString base
        = QDir::tempPath() + QLatin1String("/singleinstance-") + QString::number(::geteuid());
    for (int attempt = 0; attempt < FolderAttempts; ++attempt) {
        const QString path
            = attempt == 0 ? base : base + QLatin1Char('.') + QString::number(attempt);
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            continue;
        // A link or a folder of someone else's under our name is passed over, never used.
        if (isPrivateFolder(native, false))
            return path;
    }
    return QString();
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
    return temporaryPrivateFolder();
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

QString SingleApplicationPrivate::serverName(const QString &key)
{
    // A socket's path has room for 107 bytes. The folder is private, so part of the key tells
    // the keys apart well enough; the handshake carries the whole key.
    const QString name
        = QLatin1String("/singleinstance-") + key.left(16) + QLatin1String(".socket");
    const auto fits = [&name](const QString &folder) {
        return !folder.isEmpty() && QFile::encodeName(folder + name).size() <= MaxSocketPath;
    };
    const QString folder = privateFolder();
    if (fits(folder))
        return folder + name;
    // A runtime folder too deep for a socket's address: the temporary one, made only now.
    const QString fallback = temporaryPrivateFolder();
    return fits(fallback) ? fallback + name : QString();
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
