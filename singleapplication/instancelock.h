#pragma once

#include <QString>

// Serialises the election between processes of one user. The toolkit's semaphore behind the
// shared block is not enough on every system: on Linux each create() attempt resets it and the
// process that made it removes it on exit, so two starts could both believe they hold it.
class InstanceLock final
{
    Q_DISABLE_COPY_MOVE(InstanceLock)
public:
    explicit InstanceLock(const QString &name);
    ~InstanceLock();

    // False when no lock could be taken; the caller goes on with the toolkit's lock alone.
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
