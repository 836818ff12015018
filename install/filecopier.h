#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

/// Copies the unpacked files into the install directory for the unzip worker, on the worker's
/// thread. Each copy is complete before it takes its final name, replaces a file already there,
/// keeps the source's permission bits, and its contents never pass through the installer's own
/// memory where the system can move them itself. What makes the copies durable is left to one
/// flush() at the end, which is far cheaper than waiting for the disk after every file.
class FileCopier final
{
    Q_DISABLE_COPY_MOVE(FileCopier)
public:
    // How flush() makes the copies durable: every copied file (and folder) on its own, or
    // each file system the copies went to as a whole.
    enum class Flush { EachFile, FileSystem };

    explicit FileCopier(Flush flush = Flush::FileSystem);
    ~FileCopier();

    // Copies the regular file source to destination, whose folder exists.
    bool copy(const QString &source, const QString &destination);

    // Gives the folder destination the permission bits of the folder source.
    bool copyMode(const QString &source, const QString &destination);

    // Returns once everything copied so far is on the disk; false when that failed.
    bool flush();

private:
    // Keeps what flush() needs to know of a finished copy.
    void remember(const QString &destination);

    Flush m_flush;
    // The copied files, or for Flush::FileSystem only the folders they went to.
    QStringList m_copied;
};
