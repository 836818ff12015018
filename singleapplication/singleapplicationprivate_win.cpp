#include "singleapplication/singleapplicationprivate.h"

#include <QSharedMemory>

QString SingleApplicationPrivate::nativeObjectName(const QString &key)
{
    // Shared memory and its semaphore are session objects already; the pipe admits only the
    // user under UserScope.
    return key;
}

QString SingleApplicationPrivate::privateFolder()
{
    // The objects are named kernel objects of the session, not files.
    return QString();
}

QString SingleApplicationPrivate::lockFilePath(const QString &key)
{
    Q_UNUSED(key)
    return QString();
}

QString SingleApplicationPrivate::blockKeyFile(
    const QString &folder, const QString &nativeName, int attempt)
{
    Q_UNUSED(folder)
    Q_UNUSED(nativeName)
    Q_UNUSED(attempt)
    return QString();
}

bool SingleApplicationPrivate::setBlockKey(QSharedMemory *memory, const QString &key, int attempt)
{
    // Session objects cannot be taken by another account's session, so there is no other key.
    if (attempt > 0)
        return false;
    memory->setKey(key);
    return true;
}

bool SingleApplicationPrivate::ownedByAnotherAccount(const QSharedMemory *memory)
{
    Q_UNUSED(memory)
    return false;
}

QString SingleApplicationPrivate::serverName(const QString &key)
{
    return key;
}

bool SingleApplicationPrivate::processExists(qint64 processId)
{
    // The segment ends with the last process that holds it, so a recorded primary is alive.
    Q_UNUSED(processId)
    return true;
}
