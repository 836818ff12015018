#include "install/unzipworker.h"

#include "install/installerror.h"
#include "platform/shellservices.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfileinfo.h>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// The type bits of a Unix mode, as zip tools store it in the upper half of the external
// attributes. Archives made on other systems leave them zero.
constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixRegularFile = 0100000;
constexpr quint32 UnixDirectory = 0040000;

bool hasDriveLetter(const QString &name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

// root is an absolute, clean path. A name is accepted only if it lands strictly inside root
// on every platform the package may be unpacked on.
bool isSafeEntryName(const QString &name, const QString &root)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || hasDriveLetter(name))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return false;
    return QDir::cleanPath(root + QLatin1Char('/') + name).startsWith(root + QLatin1Char('/'));
}

bool isPlainEntry(const QuaZipFileInfo64 &info)
{
    const quint32 type = (info.externalAttr >> 16) & UnixTypeMask;
    return type == 0 || type == UnixRegularFile || type == UnixDirectory;
}

// The package comes from the network. The extractor would create link entries with any target
// and then write later entries through them, so every entry is looked at before anything is
// written: the archive is refused as a whole when one of them is a link, a device or the like,
// or would land outside root. Returns the number of entries, or -1 when refused or unreadable.
int countSafeEntries(const QString &zipFileName, const QString &root)
{
    QuaZip zip(zipFileName);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdUnzip))
        return -1;
    int count = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info) || !isPlainEntry(info)
            || !isSafeEntryName(info.name, root))
            return -1;
        ++count;
    }
    const bool ok = zip.getZipError() == UNZ_OK;
    zip.close();
    return ok ? count : -1;
}

// Checks what actually landed in root (nothing but directories and regular files) and takes
// away the set-id and world-writable bits: the archive chooses the permissions the extractor
// applies, and the installed files must not be writable by every user. Setting the permissions
// through Qt also drops the set-id and sticky bits, which it has no flags for.
bool sanitizeTree(const QString &root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !(info.isFile() || info.isDir()))
            return false;
        const QFile::Permissions mode = info.permissions() & ~QFile::WriteOther;
        if (!QFile::setPermissions(info.absoluteFilePath(), mode))
            return false;
    }
    return true;
}

// The shared helper leaves hidden entries (and so their folders) in place; a refused or broken
// archive must leave nothing behind, whatever names it held.
void removeWhole(const QDir &dir)
{
    removeDirectoryTree(dir);
    if (dir.exists())
        QDir(dir.absolutePath()).removeRecursively();
}

} // namespace

UnzipWorker::UnzipWorker(QObject *parent) : QObject(parent) { }

UnzipWorker::~UnzipWorker() = default;

void UnzipWorker::cancel()
{
    cancelled = true;
}

void UnzipWorker::doWork(
    const QString &zip_file_name, qulonglong bytes_total, const QString &target_dir)
{
    if (cancelled)
        return;
    if (!QFileInfo(target_dir).isDir()) {
        emit done(InstallError::TargetDirMissing, tr("The target dir is not exist."));
        return;
    }

    QDir unpackDir = unpackParent.isEmpty() ? QDir::temp() : QDir(unpackParent);
    const QString unpackName = uuidString();
    if (!unpackDir.mkdir(unpackName) || !unpackDir.cd(unpackName)) {
        emit done(InstallError::UnzipDirFailed, tr("Failed to create unzip dir."));
        return;
    }
    const QString root = QDir::cleanPath(unpackDir.absolutePath());

    // The extractor reports success by a non-empty list, and skips entries it dislikes without
    // saying so; only a list that covers every entry of an archive that passed the check counts.
    bool unpacked = false;
    const int entries = countSafeEntries(zip_file_name, root);
    if (entries > 0) {
        QuaZip zip(zip_file_name);
        zip.setUtf8Enabled(true);
        zip.setDataDescriptorWritingEnabled(false);
        const QStringList extracted = JlCompress::extractDir(zip, root);
        unpacked = extracted.size() == entries && sanitizeTree(root);
    }
    if (!unpacked) {
        removeWhole(unpackDir);
        emit done(InstallError::UnzipFailed, tr("Failed to unzip install zip."));
        return;
    }

    totalBytes = bytes_total;
    const bool copied = copyTree(unpackDir, QDir(target_dir));
    qDebug() << unpackDir;
    if (cancelled)
        return;
    if (copied)
        emit done(InstallError::None, QString());
    else
        emit done(InstallError::CopyFailed, tr("Failed to copy files."));
}

bool UnzipWorker::copyTree(const QDir &source, const QDir &target)
{
    const QFileInfoList entries
        = source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (cancelled)
            return false;
        if (entry.isDir()) {
            const QString name = entry.fileName();
            if (!target.exists(name) && !target.mkdir(name))
                return false;
            if (!copyTree(QDir(entry.absoluteFilePath()), QDir(target.absoluteFilePath(name))))
                return false;
        } else if (entry.isFile()) {
            const QString destination = target.absoluteFilePath(entry.fileName());
            if (QFile::exists(destination) && !QFile::remove(destination))
                return false;
            if (!QFile::copy(entry.absoluteFilePath(), destination))
                return false;
            if (static_cast<qint64>(totalBytes) > 0) {
                copiedBytes += static_cast<quint64>(entry.size());
                emit progress(static_cast<double>(static_cast<qint64>(copiedBytes))
                        / static_cast<double>(static_cast<qint64>(totalBytes)),
                    entry.fileName());
            }
        }
        // Keeps the disk and the progress display from being swamped by packages of many
        // small files.
        QThread::msleep(5);
    }
    return true;
}
