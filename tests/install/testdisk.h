#pragma once

// Helpers of the install tests that look at files as the Unix file system holds them, and a
// small volume for the tests where a full disk matters.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testdisk {

// The permission bits as the file system holds them (QFileInfo would mix in what the running
// account may do); -1 when there is nothing at path.
inline int modeOf(const QString &path)
{
#ifndef Q_OS_UNIX
    return QFile::exists(path) ? 0 : -1;
#else
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                      : -1;
#endif
}

inline bool isRegularFile(const QString &path)
{
#ifndef Q_OS_UNIX
    return QFileInfo(path).isFile() && !QFileInfo(path).isSymLink();
#else
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

// A tmpfs of a given size mounted on a folder until unmount(), which the fixture's cleanup
// calls. Only root may mount one; elsewhere mount() is false and the test skips.
class SmallTmpfs final
{
public:
    bool mount(const QString &dir, const QString &size)
    {
#ifndef Q_OS_UNIX
        Q_UNUSED(dir)
        Q_UNUSED(size)
        return false;
#else
        if (geteuid() != 0
            || QProcess::execute(QStringLiteral("mount"),
                   { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=") + size, QStringLiteral("tmpfs"), dir })
                != 0)
            return false;
        m_dir = dir;
        return true;
#endif
    }

    void unmount()
    {
        if (!m_dir.isEmpty())
            QProcess::execute(QStringLiteral("umount"), { m_dir });
        m_dir.clear();
    }

private:
    QString m_dir;
};

} // namespace testdisk
