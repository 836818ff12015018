#pragma once

#include <QString>

// Serialises the election between processes of one user. On Linux it is the shared block's only
// lock: the toolkit's semaphore is reset by every create() attempt, removed by the process that
// made it, and keyed by a file in the shared temporary folder that another account can take.
class InstanceLock final
{
    Q_DISABLE_COPY_MOVE(InstanceLock)
public:
    // path: the lock file, in a folder only this user can write; empty where there is none.
    explicit InstanceLock(const QString &path);
    ~InstanceLock();

    // False when no lock could be taken.
    bool lock();
    void unlock();
    // The file that carries the lock, or an empty text where none is needed.
    QString path() const;

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    bool m_warned = false;
};
