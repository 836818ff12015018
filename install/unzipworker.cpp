#include "install/unzipworker.h"

#include "install/filecopier.h"
#include "install/freespace.h"
#include "install/installerror.h"
#include "install/zipentry.h"
#include "platform/shellservices.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QVector>

#include <algorithm>

namespace {

// The type bits of a Unix mode, as zip tools store it in the upper half of the external
// attributes. Archives made on other systems leave them zero.
constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixRegularFile = 0100000;
constexpr quint32 UnixDirectory = 0040000;
// The "made by" systems whose external attributes carry a Unix mode: Unix and macOS.
constexpr int MadeOnUnix = 3;
constexpr int MadeOnMac = 19;
constexpr quint16 EncryptedFlag = 0x0001;
constexpr int Stored = 0;
// Longest name of one path component, in bytes of the file name encoding, on the file
// systems an installation may go to; and of a whole entry name, so that the installed path
// stays well inside the systems' path limits.
constexpr int MaxComponentBytes = 255;
constexpr int MaxNameBytes = 1024;

// Windows' file systems ignore letter case: names that differ only in it are one path there.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity TargetCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity TargetCase = Qt::CaseSensitive;
#endif

constexpr quint32 DefaultFileMode = 0644;
constexpr quint32 DefaultDirMode = 0755;

bool hasDriveLetter(const QString &name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

struct Entry
{
    QString name;
    bool isDir = false;
    int method = Stored;
    quint64 size = 0;
    quint64 packedSize = 0;
    quint32 crc = 0;
    quint32 mode = 0;
    qint64 dataOffset = -1;
};

quint32 unixModeOf(const zipentry::Record &record)
{
    const int system = record.versionMadeBy >> 8;
    return system == MadeOnUnix || system == MadeOnMac ? record.externalAttr >> 16 : 0;
}

// The permission bits an entry is installed with: the archive's own, less set-id, sticky and
// world-write, so that a package can neither hand out privileges nor let every user change the
// program; defaults where the archive stores none. Folders stay open to their owner, whom the
// installer runs as: it must walk and fill them, now and at the next update.
quint32 installModeOf(const zipentry::Record &record, bool isDir)
{
    const quint32 mode = unixModeOf(record);
    if (mode == 0)
        return isDir ? DefaultDirMode : DefaultFileMode;
    const quint32 tamed = mode & 0777 & ~quint32(0002);
    return isDir ? tamed | 0700 : tamed;
}

// Only the owner, group and other flags: the "user" flags stand for what the running account
// may do, which is not the file's mode (as root everything would become owner-writable).
QFile::Permissions permissionsOf(quint32 mode)
{
    struct Bit
    {
        quint32 mode;
        QFile::Permission permission;
    };
    static const Bit bits[] = {
        { 0400, QFile::ReadOwner },
        { 0200, QFile::WriteOwner },
        { 0100, QFile::ExeOwner },
        { 0040, QFile::ReadGroup },
        { 0020, QFile::WriteGroup },
        { 0010, QFile::ExeGroup },
        { 0004, QFile::ReadOther },
        { 0002, QFile::WriteOther },
        { 0001, QFile::ExeOther },
    };
    QFile::Permissions permissions;
    for (const Bit &bit : bits) {
        if (mode & bit.mode)
            permissions |= bit.permission;
    }
    return permissions;
}

// The package comes from the network. Every entry is looked at before anything is written: the
// archive is refused as a whole when one of them is a link, a device or the like, would land
// outside the unpack directory or on the path of another entry, is encrypted, uses a method
// this build cannot decode, contradicts itself, or shares its bytes with another entry.
bool readEntries(zipentry::PackageReader &package, QVector<Entry> *entries)
{
    QVector<zipentry::Record> records;
    if (!zipentry::readDirectory(package, &records))
        return false;
    QStringList names;
    names.reserve(records.size());
    entries->reserve(records.size());
    for (const zipentry::Record &record : qAsConst(records)) {
        if (!UnzipWorker::isSafeEntryName(record.name) || (record.flags & EncryptedFlag))
            return false;
        Entry entry;
        entry.name = record.name;
        entry.isDir = record.name.endsWith(QLatin1Char('/'));
        const quint32 type = unixModeOf(record) & UnixTypeMask;
        if (type != 0 && type != (entry.isDir ? UnixDirectory : UnixRegularFile))
            return false;
        entry.method = record.method;
        entry.size = record.size;
        entry.packedSize = record.packedSize;
        entry.crc = record.crc;
        entry.mode = installModeOf(record, entry.isDir);
        entry.dataOffset = record.dataOffset;
        const bool consistent = entry.isDir ? entry.size == 0
                                            : zipentry::isSupportedMethod(entry.method)
                && (entry.method != Stored || record.packedSize == record.size);
        if (!consistent)
            return false;
        names << entry.name;
        entries->append(entry);
    }
    return !entries->isEmpty() && UnzipWorker::collidingEntryName(names, TargetCase).isEmpty();
}

// The declared sizes are what the decoding holds every entry to, so their sum is what the
// unpacking may write at most, and what the copy writes again into the install directory.
quint64 unpackedSize(const QVector<Entry> &entries)
{
    quint64 total = 0;
    for (const Entry &entry : entries)
        total = entry.size > ~quint64(0) - total ? ~quint64(0) : total + entry.size;
    return total;
}

// Folders of the unpack directory, each made once: the directory is new, so what the worker
// has not made is not there.
class FolderMaker final
{
public:
    explicit FolderMaker(const QString &root) { m_made.insert(root); }

    bool make(const QString &path)
    {
        if (m_made.contains(path))
            return true;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || !make(path.left(slash)) || !QDir().mkdir(path))
            return false;
        m_made.insert(path);
        return true;
    }

    QStringList made() const { return QStringList(m_made.cbegin(), m_made.cend()); }

private:
    QSet<QString> m_made;
};

// Writes every entry below root, creating each file new, and gives files and folders the
// archive's modes (folders last, so that a read-only one is filled first). A failure of the
// file system leaves its path and the system's reason in *reason; a broken entry leaves none.
bool extractEntries(zipentry::PackageReader &package, const QVector<Entry> &entries,
    const QString &root, QString *reason)
{
    const auto failed = [reason](const QString &path, const QString &why) {
        *reason = QDir::toNativeSeparators(path) + QStringLiteral(": ") + why;
        return false;
    };
    FolderMaker folders(root);
    QHash<QString, quint32> dirModes;
    for (const Entry &entry : entries) {
        // Joined by hand: the checked name is only ever a part of a path below root.
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry.name);
        if (entry.isDir) {
            if (!folders.make(path))
                return false;
            dirModes.insert(path, entry.mode);
            continue;
        }
        if (!folders.make(path.left(path.lastIndexOf(QLatin1Char('/')))))
            return false;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return failed(path, out.errorString());
        zipentry::EntryData in(package, entry.dataOffset, entry.packedSize);
        if (!zipentry::decode(entry.method, in, out, entry.size, entry.crc))
            return out.error() == QFileDevice::NoError ? false : failed(path, out.errorString());
        if (!out.setPermissions(permissionsOf(entry.mode)))
            return failed(path, out.errorString());
    }
    QStringList dirs = folders.made();
    dirs.removeOne(root);
    std::sort(dirs.begin(), dirs.end(),
        [](const QString &a, const QString &b) { return a.count('/') > b.count('/'); });
    for (const QString &dir : qAsConst(dirs)) {
        if (!QFile::setPermissions(dir, permissionsOf(dirModes.value(dir, DefaultDirMode))))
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

bool UnzipWorker::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || hasDriveLetter(name) || QFile::encodeName(name).size() > MaxNameBytes)
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // Qt takes a path that starts with ':' for one of its resources, which counts as
        // absolute: any QDir or QFileInfo call given such a part alone would leave the folder.
        if (part == QLatin1String("..") || part.startsWith(QLatin1Char(':'))
            || QFile::encodeName(part).size() > MaxComponentBytes)
            return false;
#ifdef Q_OS_WIN
        // On NTFS "name:stream" writes a hidden stream of another file.
        if (part.contains(QLatin1Char(':')))
            return false;
#endif
    }
    // A stand-in root: the name must name something strictly below it, not the root itself.
    const QString root = QStringLiteral("/unpack");
    return QDir::cleanPath(root + QLatin1Char('/') + name).startsWith(root + QLatin1Char('/'));
}

QString UnzipWorker::collidingEntryName(const QStringList &names, Qt::CaseSensitivity cs)
{
    // Every path the entries take, explicitly or as a folder above one, and whether it is a
    // folder. A folder listed twice is one folder; anything else listed twice is two entries
    // fighting over one path.
    QHash<QString, bool> taken;
    for (const QString &name : names) {
        const bool isDir = name.endsWith(QLatin1Char('/'));
        QString key = QDir::cleanPath(name);
        if (cs == Qt::CaseInsensitive)
            key = key.toCaseFolded();
        const QStringList parts = key.split(QLatin1Char('/'));
        QString prefix;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            prefix += parts.at(i);
            const auto found = taken.constFind(prefix);
            if (found == taken.constEnd())
                taken.insert(prefix, true);
            else if (!found.value())
                return name;
            prefix += QLatin1Char('/');
        }
        const auto found = taken.constFind(key);
        if (found != taken.constEnd() && !(found.value() && isDir))
            return name;
        taken.insert(key, isDir);
    }
    return QString();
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

    QFile packageFile(zip_file_name);
    const bool opened = packageFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    zipentry::PackageReader package(packageFile);
    QVector<Entry> entries;
    const bool listed = opened && readEntries(package, &entries);
    // The package is on the disk already (its room is taken): the unpacked tree must fit beside
    // it, and the product once more into the install directory, both at once where the two
    // share a volume. Found out here, before anything is written.
    const quint64 size = listed ? unpackedSize(entries) : 0;
    const QString unpackShortfall = listed ? freespace::shortfall({ { root, size } }) : QString();
    const QString copyShortfall = listed && unpackShortfall.isEmpty()
        ? freespace::shortfall(freespace::installationNeeds(root, target_dir, 0, size))
        : QString();
    QString writeFailure;
    const bool extracted = listed && unpackShortfall.isEmpty() && copyShortfall.isEmpty()
        && extractEntries(package, entries, root, &writeFailure);
    packageFile.close();
    if (!extracted) {
        removeWhole(unpackDir);
        // A shortfall of room says where and how much.
        if (!copyShortfall.isEmpty())
            emit done(InstallError::CopyFailed, tr("Failed to copy files: %1").arg(copyShortfall));
        else if (!unpackShortfall.isEmpty() || !writeFailure.isEmpty())
            emit done(InstallError::UnzipFailed,
                tr("Failed to unzip install zip: %1")
                    .arg(unpackShortfall.isEmpty() ? writeFailure : unpackShortfall));
        else
            emit done(InstallError::UnzipFailed, tr("Failed to unzip install zip."));
        return;
    }

    emit unpacked();

    totalBytes = bytes_total;
    // The copy goes into place whole or not at all; what it reports after each entry of the
    // package keeps the progress moving and lets a cancel stop it (which undoes it). The
    // window shows at most one report per frame or so: the others wait, and the last one of
    // a copy always comes.
    FileCopier copier;
    // The unpacked tree is the worker's own and is never read again.
    copier.setTakeSource(true);
    QElapsedTimer sinceReport;
    double pendingPercent = -1;
    QString pendingName;
    const FileCopier::Result copied = copier.copyTree(root, target_dir,
        [this, &sinceReport, &pendingPercent, &pendingName](const QString &name, qint64 size) {
            if (cancelled)
                return false;
            if (size > 0 && static_cast<qint64>(totalBytes) > 0) {
                copiedBytes += static_cast<quint64>(size);
                const double percent = static_cast<double>(static_cast<qint64>(copiedBytes))
                    / static_cast<double>(static_cast<qint64>(totalBytes));
                if (!sinceReport.isValid() || sinceReport.elapsed() >= ProgressIntervalMs) {
                    sinceReport.start();
                    pendingPercent = -1;
                    emit progress(percent, name);
                } else {
                    pendingPercent = percent;
                    pendingName = name;
                }
            }
            // Keeps the disk and the progress display from being swamped by packages of many
            // small files.
            if (entryPauseMs > 0)
                QThread::msleep(entryPauseMs);
            return true;
        });
    if (copied == FileCopier::Result::Cancelled || cancelled)
        return;
    if (copied == FileCopier::Result::Copied && pendingPercent >= 0)
        emit progress(pendingPercent, pendingName);
    if (copied == FileCopier::Result::Copied)
        emit done(InstallError::None, QString());
    else if (copied == FileCopier::Result::InUse)
        emit done(InstallError::FilesInUse,
            tr("A file of the earlier installation is in use; it was left as it was."));
    else if (copier.errorString().isEmpty())
        emit done(InstallError::CopyFailed, tr("Failed to copy files."));
    else
        emit done(
            InstallError::CopyFailed, tr("Failed to copy files: %1").arg(copier.errorString()));
}
