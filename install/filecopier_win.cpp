#include "install/filecopier.h"

#include <QFile>

// On Windows QFile::copy is CopyFileW, which copies the contents and attributes inside the
// system and does not wait for the disk after each file, so there is nothing to gain from a
// copy of our own; the system's cache writes the files back by itself.

FileCopier::FileCopier(Flush flush) : m_flush(flush) { }

FileCopier::~FileCopier() = default;

bool FileCopier::copy(const QString &source, const QString &destination)
{
    if (QFile::exists(destination) && !QFile::remove(destination))
        return false;
    return QFile::copy(source, destination);
}

bool FileCopier::copyMode(const QString &source, const QString &destination)
{
    Q_UNUSED(source)
    Q_UNUSED(destination)
    return true;
}

bool FileCopier::flush()
{
    return true;
}
