#include "singleapplication/singleapplicationprivate.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSharedMemory>

#include <windows.h>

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

QString SingleApplicationPrivate::serverName(const QString &key, bool listening)
{
    Q_UNUSED(listening)
    return key;
}

bool SingleApplicationPrivate::serverIsOurs(QLocalSocket *socket, qint64 *processId)
{
    // The pipe admits only this user under UserScope; who serves it is still worth knowing.
    ULONG server = 0;
    *processId = ::GetNamedPipeServerProcessId(
                     reinterpret_cast<HANDLE>(socket->socketDescriptor()), &server)
        ? qint64(server)
        : 0;
    return true;
}

bool SingleApplicationPrivate::processExists(qint64 processId)
{
    // Our own id can only be recorded because a dead primary's id was handed out again.
    if (processId <= 0 || processId == QCoreApplication::applicationPid())
        return false;
    HANDLE process
        = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(processId));
    if (!process)
        // A process of another session or account that we may not open still exists.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}
