#include "singleapplication/singleapplicationprivate.h"

#include <QCoreApplication>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

QString SingleApplicationPrivate::nativeObjectName(const QString &key)
{
    // The segment, its semaphore and the server socket live in the shared temporary folder;
    // the user id keeps one user's objects out of another's way.
    return key + QLatin1Char('-') + QString::number(::geteuid());
}

bool SingleApplicationPrivate::processExists(qint64 processId)
{
    // 0 and negative ids would address process groups, and our own id can only be there
    // because a dead primary's id was handed out again.
    if (processId <= 0 || processId == QCoreApplication::applicationPid())
        return false;
    if (::kill(pid_t(processId), 0) == 0)
        return true;
    return errno != ESRCH;
}
