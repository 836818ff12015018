#include "singleapplication/singleapplicationprivate.h"

QString SingleApplicationPrivate::nativeObjectName(const QString &key)
{
    // Shared memory and its semaphore are session objects already; the pipe admits only the
    // user under UserScope.
    return key;
}

bool SingleApplicationPrivate::processExists(qint64 processId)
{
    // The segment ends with the last process that holds it, so a recorded primary is alive.
    Q_UNUSED(processId)
    return true;
}
