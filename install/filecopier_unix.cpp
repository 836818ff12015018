#include "install/filecopier.h"

#include "platform/shellservices.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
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

// A name in the destination's folder for a file on its way in: hidden, unique, and never the
// name of anything the package holds.
QByteArray passingName(const QString &destination)
{
    const QFileInfo info(destination);
    return QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + uuidString() + QStringLiteral(".part"));
}

// Links the unnamed file fd under path: by the descriptor alone where the kernel allows it
// (root may), else through /proc, as any user may. Which of the two works is learnt once.
bool linkUnnamed(int fd, const QByteArray &path)
{
    static std::atomic_bool byDescriptor { true };
    if (byDescriptor) {
        if (::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL)
            return false;
        byDescriptor = false;
    }
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool syncPath(const QByteArray &path, bool (*sync)(int))
{
    Descriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.get() >= 0 && sync(fd.get());
}

} // namespace

FileCopier::FileCopier(Flush flush) : m_flush(flush) { }

FileCopier::~FileCopier() = default;

bool FileCopier::copy(const QString &source, const QString &destination)
{
    Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;

    const QByteArray finalName = QFile::encodeName(destination);
    const QByteArray folder = QFile::encodeName(QFileInfo(destination).path());
    // The copy is written into a file without a name and linked in only when complete, so
    // neither a failure nor a killed installer ever leaves a partial file under the final name.
    // Created with the source's bits where the creation mask leaves them alone; set exactly
    // afterwards otherwise.
    static const int mask = creationMask();
    const mode_t mode = status.st_mode & 07777;
    const bool modeAsCreated = mask >= 0 && (mode & (mode_t(mask) | 07000)) == 0;
    Descriptor out(::open(
        folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, modeAsCreated ? mode : mode_t(0600)));
    QByteArray namedTemporary;
    if (out.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        // A file system without unnamed files: the copy grows under a passing name instead.
        namedTemporary = passingName(destination);
        out.reset(::open(namedTemporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return false;
    }
    const auto discard = [&namedTemporary] {
        if (!namedTemporary.isEmpty())
            ::unlink(namedTemporary.constData());
        return false;
    };
    if (!copyData(in.get(), out.get(), status.st_size)
        || (!(modeAsCreated && namedTemporary.isEmpty()) && ::fchmod(out.get(), mode) != 0))
        return discard();
    // Starts the write-back of a larger file now, so that the one flush at the end finds little
    // left to do. For a small one the call costs more than it saves (measured: 20,000 files of
    // 2 KiB took 1.8 s with it and 1.3 s without); the flush writes those back in one batch.
    if (status.st_size >= WriteBackFrom)
        ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);

    if (namedTemporary.isEmpty()) {
        if (linkUnnamed(out.get(), finalName)) {
            remember(destination);
            return true;
        }
        if (errno != EEXIST)
            return false;
        // Something is there already: link under a passing name and rename over it, so that
        // the old file is replaced in one step and never missing.
        namedTemporary = passingName(destination);
        if (!linkUnnamed(out.get(), namedTemporary))
            return false;
    }
    if (::rename(namedTemporary.constData(), finalName.constData()) != 0)
        return discard();
    remember(destination);
    return true;
}

void FileCopier::remember(const QString &destination)
{
    if (m_flush == Flush::EachFile) {
        m_copied.append(destination);
        return;
    }
    // A whole file system is flushed through any folder on it; the walk copies folder by
    // folder, so comparing with the last one keeps the list short.
    const QString folder = QFileInfo(destination).path();
    if (m_copied.isEmpty() || m_copied.constLast() != folder)
        m_copied.append(folder);
}

bool FileCopier::copyMode(const QString &source, const QString &destination)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(source).constData(), &status) == 0
        && ::chmod(QFile::encodeName(destination).constData(), status.st_mode & 07777) == 0;
}

bool FileCopier::flush()
{
    bool ok = true;
    if (m_flush == Flush::EachFile) {
        QSet<QString> folders;
        for (const QString &path : qAsConst(m_copied)) {
            ok = syncPath(QFile::encodeName(path), [](int fd) { return ::fdatasync(fd) == 0; })
                && ok;
            folders.insert(QFileInfo(path).path());
        }
        // The names the copies were linked under live in their folders.
        for (const QString &folder : qAsConst(folders))
            ok = syncPath(QFile::encodeName(folder), [](int fd) { return ::fsync(fd) == 0; }) && ok;
    } else {
        // Each file system the copies went to (the folders', not the sources'), once.
        QSet<quint64> devices;
        for (const QString &folder : qAsConst(m_copied)) {
            struct stat status = {};
            const QByteArray path = QFile::encodeName(folder);
            if (::stat(path.constData(), &status) != 0) {
                ok = false;
                continue;
            }
            if (devices.contains(quint64(status.st_dev)))
                continue;
            devices.insert(quint64(status.st_dev));
            ok = syncPath(path, [](int fd) { return ::syncfs(fd) == 0; }) && ok;
        }
    }
    m_copied.clear();
    return ok;
}
