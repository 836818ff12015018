#include "singleapplication/instancelock.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanceLock::InstanceLock(const QString &path) : m_path(path) { }

InstanceLock::~InstanceLock()
{
    // The file stays: removing it while another start waits on it would give that start a lock
    // on a file nobody else sees. The kernel drops the lock with the descriptor.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceLock::lock()
{
    if (m_locked)
        return true;
    if (m_fd < 0) {
        if (m_path.isEmpty())
            return false;
        const QByteArray path = QFile::encodeName(m_path);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            if (!m_warned)
                qWarning("SingleApplication: Unable to open the lock file %s: %s", path.constData(),
                    std::strerror(errno));
            m_warned = true;
            return false;
        }
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            // Someone else's file under our name must not decide who runs.
            if (!m_warned)
                qWarning("SingleApplication: The lock file %s does not belong to this user.",
                    path.constData());
            m_warned = true;
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
    }
    int result = 0;
    do {
        result = ::flock(m_fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (!m_warned)
            qWarning("SingleApplication: Unable to lock %s: %s", qPrintable(m_path),
                std::strerror(errno));
        m_warned = true;
        return false;
    }
    m_locked = true;
    return true;
}

void InstanceLock::unlock()
{
    if (!m_locked)
        return;
    ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

QString InstanceLock::path() const
{
    return m_path;
}
