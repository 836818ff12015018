#include "install/unzipworker.h"

#include "install/datasize.h"
#include "install/filecopier.h"
#include "install/installerror.h"
#include "install/zipentry.h"
#include "platform/shellservices.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
};

quint32 unixModeOf(const QuaZipFileInfo64 &info)
{
    const int system = info.versionCreated >> 8;
    return system == MadeOnUnix || system == MadeOnMac ? info.externalAttr >> 16 : 0;
}

// The permission bits an entry is installed with: the archive's own, less set-id, sticky and
// world-write, so that a package can neither hand out privileges nor let every user change the
// program; defaults where the archive stores none. Folders stay open to their owner, whom the
// installer runs as: it must walk and fill them, now and at the next update.
quint32 installModeOf(const QuaZipFileInfo64 &info, bool isDir)
{
    const quint32 mode = unixModeOf(info);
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
// this build cannot decode, or contradicts itself.
bool readEntries(const QString &zipFileName, QVector<Entry> *entries)
{
    QuaZip zip(zipFileName);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    QStringList names;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info) || !UnzipWorker::isSafeEntryName(info.name)
            || (info.flags & EncryptedFlag))
            return false;
        Entry entry;
        entry.name = info.name;
        entry.isDir = info.name.endsWith(QLatin1Char('/'));
        const quint32 type = unixModeOf(info) & UnixTypeMask;
        if (type != 0 && type != (entry.isDir ? UnixDirectory : UnixRegularFile))
            return false;
        entry.method = info.method;
        entry.size = info.uncompressedSize;
        entry.packedSize = info.compressedSize;
        entry.crc = info.crc;
        entry.mode = installModeOf(info, entry.isDir);
        const bool consistent = entry.isDir ? entry.size == 0
                                            : zipentry::isSupportedMethod(entry.method)
                && (entry.method != Stored || info.compressedSize == info.uncompressedSize);
        if (!consistent)
            return false;
        names << entry.name;
        entries->append(entry);
    }
    const bool ok = zip.getZipError() == UNZ_OK;
    zip.close();
    return ok && !entries->isEmpty()
        && UnzipWorker::collidingEntryName(names, TargetCase).isEmpty();
}

// The declared sizes are what the decoding holds every entry to, so their sum is what the
// unpacking may write at most.
// Empty when the declared sizes fit the unpack directory's volume, else why not.
QString spaceShortfall(const QVector<Entry> &entries, const QDir &unpackDir)
{
    quint64 total = 0;
    for (const Entry &entry : entries) {
        if (entry.size > ~quint64(0) - total)
            total = ~quint64(0);
        else
            total += entry.size;
    }
    const quint64 available = total == 0 ? 0 : freeDiskSpace(unpackDir);
    if (total == 0 || total <= available)
        return QString();
    return DataSize::shortfall(unpackDir.absolutePath(), total, available);
}

quint64 littleEndian(const QByteArray &bytes, int at, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes.at(at + i));
    return value;
}

// The raw bytes of one entry, read straight from the package.
class RawData final : public QIODevice
{
public:
    RawData(QFile &file, quint64 size) : m_file(file), m_left(size) { }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = m_file.read(data, qMin<quint64>(quint64(maxSize), m_left));
        if (got > 0)
            m_left -= quint64(got);
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile &m_file;
    quint64 m_left;
};

// The unzip library will not open entries of some methods at all, not even raw, and offers no
// way to its position in the archive on every system. For those entries the worker reads the
// central directory itself (in the order the library walks it) and insists that the local
// header names the same entry as the central record.
class RawLocator final
{
public:
    explicit RawLocator(const QString &zipFileName) : m_file(zipFileName) { }

    // The offset in the package of the data of the entry at index, or -1.
    qint64 dataOffset(int index)
    {
        if (!m_read && !readDirectory())
            return -1;
        if (index < 0 || index >= m_records.size())
            return -1;
        const Record &record = m_records.at(index);
        const qint64 local = qint64(record.localOffset) + m_prefix;
        const QByteArray header = readAt(local, 30);
        const int nameSize = record.name.size();
        if (!header.startsWith("PK\x03\x04") || littleEndian(header, 26, 2) != quint64(nameSize)
            || m_file.read(nameSize) != record.name)
            return -1;
        return local + 30 + nameSize + qint64(littleEndian(header, 28, 2));
    }

    QFile &file() { return m_file; }

private:
    struct Record
    {
        QByteArray name;
        quint64 localOffset = 0;
    };

    QByteArray readAt(qint64 at, int size)
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return QByteArray();
        if (at < 0 || !m_file.seek(at))
            return QByteArray();
        const QByteArray bytes = m_file.read(size);
        return bytes.size() == size ? bytes : QByteArray();
    }

    // Finds the central directory from its end record, as the library does, including the
    // bytes in front of the archive (a self-extractor's stub), and reads every record.
    bool readDirectory()
    {
        m_read = true;
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return false;
        const qint64 tailSize = qMin<qint64>(m_file.size(), 22 + 0xFFFF);
        const QByteArray tail = readAt(m_file.size() - tailSize, int(tailSize));
        const int end = tail.lastIndexOf("PK\x05\x06");
        if (end < 0 || end + 22 > tail.size())
            return false;
        quint64 count = littleEndian(tail, end + 10, 2);
        quint64 size = littleEndian(tail, end + 12, 4);
        quint64 start = littleEndian(tail, end + 16, 4);
        qint64 centralEnd = m_file.size() - tailSize + end;
        if (end >= 20 && tail.mid(end - 20, 4) == "PK\x06\x07") {
            const qint64 record = qint64(littleEndian(tail, end - 20 + 8, 8));
            const QByteArray zip64 = readAt(record, 56);
            if (!zip64.startsWith("PK\x06\x06"))
                return false;
            count = littleEndian(zip64, 32, 8);
            size = littleEndian(zip64, 40, 8);
            start = littleEndian(zip64, 48, 8);
            centralEnd = record;
        }
        m_prefix = centralEnd - qint64(start + size);
        if (m_prefix < 0)
            return false;
        qint64 at = qint64(start) + m_prefix;
        for (quint64 i = 0; i < count; ++i) {
            const QByteArray central = readAt(at, 46);
            if (!central.startsWith("PK\x01\x02"))
                return false;
            const int nameSize = int(littleEndian(central, 28, 2));
            const int extraSize = int(littleEndian(central, 30, 2));
            const int commentSize = int(littleEndian(central, 32, 2));
            Record record;
            record.name = m_file.read(nameSize);
            const QByteArray extra = m_file.read(extraSize);
            record.localOffset = littleEndian(central, 42, 4);
            if (record.name.size() != nameSize || extra.size() != extraSize
                || (record.localOffset == 0xFFFFFFFF
                    && !zip64Offset(central, extra, &record.localOffset)))
                return false;
            m_records.append(record);
            at += 46 + nameSize + extraSize + commentSize;
        }
        return true;
    }

    // The local header's offset from the central record's zip64 extra field, whose values
    // appear only for the fields the record itself leaves at all ones.
    static bool zip64Offset(const QByteArray &central, const QByteArray &extra, quint64 *offset)
    {
        for (int at = 0; at + 4 <= extra.size();) {
            const quint64 id = littleEndian(extra, at, 2);
            const int size = int(littleEndian(extra, at + 2, 2));
            if (at + 4 + size > extra.size())
                return false;
            if (id == 0x0001) {
                int field = at + 4;
                if (littleEndian(central, 24, 4) == 0xFFFFFFFF)
                    field += 8;
                if (littleEndian(central, 20, 4) == 0xFFFFFFFF)
                    field += 8;
                if (field + 8 > at + 4 + size)
                    return false;
                *offset = littleEndian(extra, field, 8);
                return true;
            }
            at += 4 + size;
        }
        return false;
    }

    QFile m_file;
    bool m_read = false;
    qint64 m_prefix = 0;
    QVector<Record> m_records;
};

// Writes every entry below root, creating each file new, and gives files and folders the
// archive's modes (folders last, so that a read-only one is filled first).
bool extractEntries(const QString &zipFileName, const QVector<Entry> &entries, const QString &root)
{
    QuaZip zip(zipFileName);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    RawLocator locator(zipFileName);
    QHash<QString, quint32> dirModes;
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (index >= entries.size())
            return false;
        const Entry &entry = entries.at(index);
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry.name);
        QString parent = entry.isDir ? path : QFileInfo(path).path();
        if (!QDir().mkpath(parent))
            return false;
        for (; parent.startsWith(root + QLatin1Char('/')); parent = QFileInfo(parent).path()) {
            if (!dirModes.contains(parent))
                dirModes.insert(parent, DefaultDirMode);
        }
        if (entry.isDir) {
            dirModes.insert(path, entry.mode);
            continue;
        }
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        bool decoded = false;
        if (zipentry::needsOwnReading(entry.method)) {
            const qint64 offset = locator.dataOffset(index);
            if (offset < 0 || !locator.file().seek(offset))
                return false;
            RawData in(locator.file(), entry.packedSize);
            decoded = in.open(QIODevice::ReadOnly)
                && zipentry::decode(entry.method, in, out, entry.size, entry.crc);
        } else {
            QuaZipFile in(&zip);
            int method = 0;
            int level = 0;
            decoded = in.open(QIODevice::ReadOnly, &method, &level, true)
                && zipentry::decode(entry.method, in, out, entry.size, entry.crc);
        }
        if (!decoded || !out.setPermissions(permissionsOf(entry.mode)))
            return false;
    }
    if (index != entries.size() || zip.getZipError() != UNZ_OK)
        return false;
    QStringList dirs = dirModes.keys();
    std::sort(dirs.begin(), dirs.end(),
        [](const QString &a, const QString &b) { return a.count('/') > b.count('/'); });
    for (const QString &dir : qAsConst(dirs)) {
        if (!QFile::setPermissions(dir, permissionsOf(dirModes.value(dir))))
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
        if (part == QLatin1String("..") || QFile::encodeName(part).size() > MaxComponentBytes)
            return false;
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

    QVector<Entry> entries;
    const bool listed = readEntries(zip_file_name, &entries);
    const QString shortfall = listed ? spaceShortfall(entries, unpackDir) : QString();
    if (!shortfall.isEmpty()) {
        removeWhole(unpackDir);
        emit done(InstallError::UnzipFailed, tr("Failed to unzip install zip: %1").arg(shortfall));
        return;
    }
    const bool unpacked = listed && extractEntries(zip_file_name, entries, root);
    if (!unpacked) {
        removeWhole(unpackDir);
        emit done(InstallError::UnzipFailed, tr("Failed to unzip install zip."));
        return;
    }

    totalBytes = bytes_total;
    // The copy goes into place whole or not at all; what it reports after each entry of the
    // package keeps the progress moving and lets a cancel stop it (which undoes it).
    FileCopier copier;
    const FileCopier::Result copied
        = copier.copyTree(root, target_dir, [this](const QString &name, qint64 size) {
              if (cancelled)
                  return false;
              if (size > 0 && static_cast<qint64>(totalBytes) > 0) {
                  copiedBytes += static_cast<quint64>(size);
                  emit progress(static_cast<double>(static_cast<qint64>(copiedBytes))
                          / static_cast<double>(static_cast<qint64>(totalBytes)),
                      name);
              }
              // Keeps the disk and the progress display from being swamped by packages of many
              // small files.
              if (entryPauseMs > 0)
                  QThread::msleep(entryPauseMs);
              return true;
          });
    if (copied == FileCopier::Result::Cancelled || cancelled)
        return;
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
