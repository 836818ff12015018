#include "singleapplication/instancelock.h"

// On Windows the toolkit's named semaphore is a dependable lock between processes of a session,
// so nothing is added here.

InstanceLock::InstanceLock(const QString &path)
{
    Q_UNUSED(path)
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::lock()
{
    m_locked = true;
    return true;
}

void InstanceLock::unlock()
{
    m_locked = false;
}

QString InstanceLock::path() const
{
    return m_path;
}
