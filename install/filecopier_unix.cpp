#include "install/filecopier_p.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Closes the descriptor when the copy is over, whichever way it ends.
class Descriptor final
{
    Q_DISABLE_COPY_MOVE(Descriptor)
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

constexpr size_t Chunk = size_t(1) << 30;
constexpr off_t WriteBackFrom = 64 * 1024;

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The kernel moves the data, inside the file system where it can (copy_file_range may even
// share the blocks); sendfile where the file systems refuse that, and a plain read and write
// only where neither is possible. Both descriptors' positions advance as the data goes, so
// each fallback goes on where the last one stopped. The copy takes the size the source had
// when it was opened (the unpacked tree is the installer's own), which spares a last call
// that would only find the end.
bool copyData(int in, int out, off_t size)
{
    bool useRange = true;
    bool useSendfile = true;
    for (off_t left = size; left > 0;) {
        const size_t chunk = static_cast<size_t>(std::min<off_t>(left, off_t(Chunk)));
        ssize_t moved = -1;
        if (useRange) {
            moved = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (moved < 0
                && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                useRange = false;
                continue;
            }
        } else if (useSendfile) {
            moved = ::sendfile(out, in, nullptr, chunk);
            if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
                useSendfile = false;
                continue;
            }
        } else {
            char buffer[64 * 1024];
            moved = ::read(in, buffer, std::min(chunk, sizeof buffer));
            if (moved > 0 && !writeAll(out, buffer, moved))
                return false;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return false;
        if (moved == 0)
            break; // the source became shorter meanwhile: it is copied as it is now
        left -= moved;
    }
    return true;
}

// The process's file mode creation mask, which Linux shows in /proc; -1 where it cannot be
// read. Asking umask() itself would change it for a moment under the other threads' feet.
int creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            const int mask = line.mid(6).trimmed().toInt(&ok, 8);
            return ok ? mask : -1;
        }
    }
    return -1;
}

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// Writes all of data to the file fd and makes it durable.
bool writeDurably(int fd, const QByteArray &data)
{
    return writeAll(fd, data.constData(), data.size()) && ::fdatasync(fd) == 0;
}

// Folder::listTree() below the open folder fd, which it closes.
void listFolder(int fd, std::vector<std::pair<QString, qint64>> *entries)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status = {};
        if (::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            const int child
                = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                listFolder(child, entries);
            entries->emplace_back(QFile::decodeName(name), 0);
        } else if (S_ISREG(status.st_mode)) {
            entries->emplace_back(QFile::decodeName(name), qint64(status.st_size));
        }
    }
    ::closedir(dir);
}

} // namespace

namespace filecopier {

QString systemError()
{
    return QString::fromLocal8Bit(::strerror(errno));
}

Folder::~Folder()
{
    ::close(m_fd);
}

std::unique_ptr<Folder> Folder::openRoot(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? nullptr : std::unique_ptr<Folder>(new Folder(fd));
}

std::unique_ptr<Folder> Folder::openChild(const QString &name) const
{
    const int fd = ::openat(
        m_fd, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? nullptr : std::unique_ptr<Folder>(new Folder(fd));
}

Kind Folder::kindOf(const QString &name) const
{
    struct stat status = {};
    if (::fstatat(m_fd, encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Absent : Kind::Other;
    if (S_ISDIR(status.st_mode))
        return Kind::Folder;
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

bool Folder::makeFolder(const QString &name) const
{
    return ::mkdirat(m_fd, encoded(name).constData(), 0700) == 0;
}

bool Folder::writeFile(
    const QString &name, const QString &source, bool flushNow, qint64 *size) const
{
    Descriptor in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Created with the source's bits where the creation mask leaves them alone; set exactly
    // afterwards otherwise. Never opened where anything is in the way already: whatever
    // another account may have put there, a file of another name included, stays untouched.
    static const int mask = creationMask();
    const mode_t mode = status.st_mode & 07777;
    const bool modeAsCreated = mask >= 0 && (mode & (mode_t(mask) | 07000)) == 0;
    const QByteArray path = encoded(name);
    Descriptor out(::openat(m_fd, path.constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modeAsCreated ? mode : mode_t(0600)));
    if (out.get() < 0)
        return false;
    if (!copyData(in.get(), out.get(), status.st_size)
        || (!modeAsCreated && ::fchmod(out.get(), mode) != 0)
        || (flushNow && ::fdatasync(out.get()) != 0)) {
        const int error = errno;
        ::unlinkat(m_fd, path.constData(), 0);
        errno = error;
        return false;
    }
    // Starts the write-back of a larger file now, so that the one flush at the end finds little
    // left to do. For a small one the call costs more than it saves (measured: 20,000 files of
    // 2 KiB took 1.8 s with it and 1.3 s without); the flush writes those back in one batch.
    if (!flushNow && status.st_size >= WriteBackFrom)
        ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    *size = qint64(status.st_size);
    return true;
}

bool Folder::takes(const QByteArray &source, struct stat *status) const
{
    if (m_plain < 0) {
        // A folder whose group new entries take, or whose access list they inherit, would
        // give a created file what a moved one does not get.
        struct stat folder = {};
        const bool plain = ::fstat(m_fd, &folder) == 0 && !(folder.st_mode & S_ISGID)
            && ::fgetxattr(m_fd, "system.posix_acl_default", nullptr, 0) < 0
            && (errno == ENODATA || errno == ENOTSUP);
        m_plain = plain ? 1 : 0;
        m_device = quint64(folder.st_dev);
    }
    // A file of this account's own as a create here would make it, with no access list or
    // security label of where it was made and no other name, on this file system (a rename
    // goes no further).
    const int saved = errno;
    const bool takes = m_plain == 1 && ::lstat(source.constData(), status) == 0
        && quint64(status->st_dev) == m_device
        && (S_ISDIR(status->st_mode) || status->st_nlink == 1) && status->st_uid == ::geteuid()
        && status->st_gid == ::getegid()
        && (::llistxattr(source.constData(), nullptr, 0) == 0 || errno == ENOTSUP);
    errno = saved;
    return takes;
}

bool Folder::take(
    const QString &name, const QString &source, bool folder, struct stat *status) const
{
    const QByteArray from = encoded(source);
    return takes(from, status) && (folder ? S_ISDIR(status->st_mode) : S_ISREG(status->st_mode))
        && ::renameat2(
               AT_FDCWD, from.constData(), m_fd, encoded(name).constData(), RENAME_NOREPLACE)
        == 0;
}

bool Folder::takeFile(const QString &name, const QString &source, qint64 *size) const
{
    struct stat status = {};
    if (!take(name, source, false, &status))
        return false;
    *size = qint64(status.st_size);
    return true;
}

bool Folder::takeFolder(const QString &name, const QString &source) const
{
    struct stat status = {};
    return take(name, source, true, &status);
}

void Folder::listTree(const QString &name, std::vector<std::pair<QString, qint64>> *entries) const
{
    const int fd = ::openat(
        m_fd, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        listFolder(fd, entries);
}

bool Folder::setModeOf(const QString &name, const QString &source) const
{
    struct stat status = {};
    const std::unique_ptr<Folder> folder = openChild(name);
    return folder && ::stat(encoded(source).constData(), &status) == 0
        && ::fchmod(folder->m_fd, status.st_mode & 07777) == 0;
}

Outcome Folder::backUp(
    const QString &name, const QString &backup, bool keepName, bool *readOnly) const
{
    *readOnly = false;
    const QByteArray from = encoded(name);
    const QByteArray to = encoded(backup);
    if (keepName && ::linkat(m_fd, from.constData(), m_fd, to.constData(), 0) == 0)
        return Outcome::Done;
    // No hard links here (or none to a file of another owner): the old file steps aside.
    return rename(name, backup, false);
}

Outcome Folder::rename(const QString &from, const QString &to, bool replace) const
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    if (replace)
        return ::renameat(m_fd, source.constData(), m_fd, target.constData()) == 0
            ? Outcome::Done
            : Outcome::Failed;
    if (::renameat2(m_fd, source.constData(), m_fd, target.constData(), RENAME_NOREPLACE) == 0)
        return Outcome::Done;
    if (errno != EINVAL && errno != ENOSYS)
        return Outcome::Failed;
    // A file system that cannot refuse by itself: the name was free a moment ago.
    if (kindOf(to) != Kind::Absent)
        return Outcome::Failed;
    return ::renameat(m_fd, source.constData(), m_fd, target.constData()) == 0 ? Outcome::Done
                                                                               : Outcome::Failed;
}

int Folder::makeWritable() const
{
    struct stat status = {};
    const mode_t needed = S_IWUSR | S_IXUSR;
    if (::geteuid() == 0 || ::fstat(m_fd, &status) != 0 || status.st_uid != ::geteuid()
        || (status.st_mode & needed) == needed)
        return -1;
    const mode_t mode = status.st_mode & 07777;
    return ::fchmod(m_fd, mode | needed) == 0 ? int(mode) : -1;
}

void Folder::restoreMode(int mode) const
{
    ::fchmod(m_fd, mode_t(mode));
}

void Folder::setReadOnly(const QString &name) const
{
    Q_UNUSED(name) // the mode went with the file
}

bool Folder::removeTree(const QString &name) const
{
    const QByteArray path = encoded(name);
    if (::unlinkat(m_fd, path.constData(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    const std::unique_ptr<Folder> folder = openChild(name);
    if (!folder)
        return false;
    // A folder of the package may have come without write access for its owner.
    struct stat status = {};
    if (::fstat(folder->m_fd, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder->m_fd, status.st_mode | S_IRWXU);
    const int listed = ::dup(folder->m_fd);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    bool ok = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            ok = folder->removeTree(QFile::decodeName(child)) && ok;
    }
    ::closedir(dir);
    return ok && ::unlinkat(m_fd, path.constData(), AT_REMOVEDIR) == 0;
}

bool Folder::readFile(const QString &name, QByteArray *data) const
{
    Descriptor fd(::openat(m_fd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    data->clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        data->append(buffer, int(got));
    }
}

bool Folder::createFile(const QString &name, const QByteArray &data) const
{
    const QString passing = name + QStringLiteral(".part");
    const QByteArray path = encoded(passing);
    ::unlinkat(m_fd, path.constData(), 0);
    Descriptor fd(::openat(
        m_fd, path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    if (!writeDurably(fd.get(), data) || rename(passing, name, true) != Outcome::Done) {
        ::unlinkat(m_fd, path.constData(), 0);
        return false;
    }
    return flushNames();
}

bool Folder::appendFile(const QString &name, const QByteArray &data) const
{
    Descriptor fd(
        ::openat(m_fd, encoded(name).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    return fd.get() >= 0 && writeDurably(fd.get(), data);
}

quint64 Folder::device() const
{
    struct stat status = {};
    return ::fstat(m_fd, &status) == 0 ? quint64(status.st_dev) : 0;
}

bool Folder::flushFileSystem(const FileCopier::FlushFunction &function) const
{
    return function ? function(m_fd) : ::syncfs(m_fd) == 0;
}

bool Folder::flushNames() const
{
    return ::fsync(m_fd) == 0;
}

} // namespace filecopier
