#include "install/filecopier_p.h"

#include <QDir>

#include <windows.h>

// A folder is its path here: Windows has no steps relative to an open folder. Links inside
// the install directory (junctions and symbolic links, both reparse points) are never entered
// and never written through: a reparse point counts as something other than a folder, and
// every file is created new.

namespace {

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

DWORD attributesOf(const QString &path)
{
    return ::GetFileAttributesW(wide(path));
}

bool isInUse(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
        || error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
}

// A file or folder may not be removed or replaced while it is read-only.
void clearReadOnly(const QString &path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(wide(path), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

bool flushPath(const QString &path, DWORD flags)
{
    const HANDLE handle = ::CreateFileW(wide(path), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = ::FlushFileBuffers(handle) != 0;
    ::CloseHandle(handle);
    return ok;
}

bool writeDurably(HANDLE handle, const QByteArray &data)
{
    DWORD written = 0;
    return ::WriteFile(handle, data.constData(), DWORD(data.size()), &written, nullptr) != 0
        && written == DWORD(data.size()) && ::FlushFileBuffers(handle) != 0;
}

} // namespace

namespace filecopier {

QString systemError()
{
    const DWORD error = ::GetLastError();
    wchar_t *text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = size > 0 ? QString::fromWCharArray(text, int(size)).trimmed()
                               : QStringLiteral("error %1").arg(error);
    ::LocalFree(text);
    return message;
}

Folder::~Folder() = default;

std::unique_ptr<Folder> Folder::openRoot(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    const DWORD attributes = attributesOf(native);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    if (!native.endsWith(QLatin1Char('\\')))
        native += QLatin1Char('\\');
    return std::unique_ptr<Folder>(new Folder(native));
}

std::unique_ptr<Folder> Folder::openChild(const QString &name) const
{
    if (name == QLatin1String("."))
        return std::unique_ptr<Folder>(new Folder(m_path));
    if (kindOf(name) != Kind::Folder)
        return nullptr;
    return std::unique_ptr<Folder>(new Folder(pathOf(name) + QLatin1Char('\\')));
}

Kind Folder::kindOf(const QString &name) const
{
    const DWORD attributes = attributesOf(pathOf(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Absent
                                                                              : Kind::Other;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Other;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::Folder : Kind::File;
}

bool Folder::makeFolder(const QString &name) const
{
    return ::CreateDirectoryW(wide(pathOf(name)), nullptr) != 0;
}

bool Folder::writeFile(
    const QString &name, const QString &source, bool flushNow, qint64 *size) const
{
    // CopyFileW copies the contents and attributes inside the system; told to fail when the
    // name is taken, it never writes into anything that was there.
    const QString path = pathOf(name);
    const auto discard = [&path] {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            clearReadOnly(path);
            ::DeleteFileW(wide(path));
        }
        ::SetLastError(error);
        return false;
    };
    if (!::CopyFileW(wide(QDir::toNativeSeparators(source)), wide(path), TRUE))
        return discard();
    if (flushNow && !flushPath(path, FILE_ATTRIBUTE_NORMAL))
        return discard();
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data))
        return discard();
    *size = qint64((quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

// A file moved in keeps the access list of the folder it was made in (the temporary
// directory's: this account alone) instead of taking the install directory's, as a copy does.
bool Folder::takeFile(const QString &name, const QString &source, qint64 *size) const
{
    Q_UNUSED(name)
    Q_UNUSED(source)
    Q_UNUSED(size)
    return false;
}

bool Folder::takeFolder(const QString &name, const QString &source) const
{
    Q_UNUSED(name)
    Q_UNUSED(source)
    return false;
}

void Folder::listTree(const QString &name, std::vector<std::pair<QString, qint64>> *entries) const
{
    // Nothing is taken here, so there is no folder takeFolder() made.
    Q_UNUSED(name)
    Q_UNUSED(entries)
}

bool Folder::setModeOf(const QString &name, const QString &source) const
{
    Q_UNUSED(name)
    Q_UNUSED(source)
    return true;
}

Outcome Folder::backUp(
    const QString &name, const QString &backup, bool keepName, bool *readOnly) const
{
    const QString path = pathOf(name);
    const DWORD attributes = attributesOf(path);
    *readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    // Cleared on the file itself, so on every name it has: a file the package marked
    // read-only must not stop the next update.
    if (*readOnly)
        clearReadOnly(path);
    // A file another program holds open without letting it be deleted cannot be replaced:
    // found out before it gets a second name, which could not be taken back while it is held.
    const HANDLE probe = ::CreateFileW(wide(path), DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (*readOnly)
            setReadOnly(name);
        ::SetLastError(error);
        return isInUse(error) ? Outcome::InUse : Outcome::Failed;
    }
    ::CloseHandle(probe);
    if (keepName && ::CreateHardLinkW(wide(pathOf(backup)), wide(path), nullptr))
        return Outcome::Done;
    return rename(name, backup, false);
}

Outcome Folder::rename(const QString &from, const QString &to, bool replace) const
{
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (::MoveFileExW(wide(pathOf(from)), wide(pathOf(to)), flags))
        return Outcome::Done;
    return isInUse(::GetLastError()) ? Outcome::InUse : Outcome::Failed;
}

int Folder::makeWritable() const
{
    return -1; // a folder's read-only attribute does not keep anyone from adding files
}

void Folder::restoreMode(int mode) const
{
    Q_UNUSED(mode)
}

void Folder::setReadOnly(const QString &name) const
{
    const QString path = pathOf(name);
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        ::SetFileAttributesW(wide(path), attributes | FILE_ATTRIBUTE_READONLY);
}

bool Folder::removeTree(const QString &name) const
{
    const QString path = pathOf(name);
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
    clearReadOnly(path);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ::DeleteFileW(wide(path)) != 0;
    // A link to a folder goes by itself, never with what it points at.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const Folder folder(path + QLatin1Char('\\'));
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(wide(folder.pathOf(QStringLiteral("*"))), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const QString child = QString::fromWCharArray(found.cFileName);
                if (child != QLatin1String(".") && child != QLatin1String(".."))
                    folder.removeTree(child);
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
    }
    return ::RemoveDirectoryW(wide(path)) != 0;
}

bool Folder::readFile(const QString &name, QByteArray *data) const
{
    const HANDLE handle = ::CreateFileW(wide(pathOf(name)), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    data->clear();
    char buffer[64 * 1024];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        data->append(buffer, int(got));
    ::CloseHandle(handle);
    return ok;
}

bool Folder::createFile(const QString &name, const QByteArray &data) const
{
    const QString passing = name + QStringLiteral(".part");
    ::DeleteFileW(wide(pathOf(passing)));
    const HANDLE handle = ::CreateFileW(wide(pathOf(passing)), GENERIC_WRITE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool written = writeDurably(handle, data);
    ::CloseHandle(handle);
    if (!written
        || !::MoveFileExW(wide(pathOf(passing)), wide(pathOf(name)),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(wide(pathOf(passing)));
        return false;
    }
    return true;
}

bool Folder::appendFile(const QString &name, const QByteArray &data) const
{
    const HANDLE handle = ::CreateFileW(wide(pathOf(name)), FILE_APPEND_DATA, FILE_SHARE_READ,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = writeDurably(handle, data);
    ::CloseHandle(handle);
    return ok;
}

quint64 Folder::device() const
{
    DWORD serial = 0;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(wide(m_path), volume, MAX_PATH)
        || !::GetVolumeInformationW(volume, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    return serial;
}

bool Folder::flushFileSystem(const FileCopier::FlushFunction &function) const
{
    if (function) {
        const HANDLE handle = ::CreateFileW(wide(m_path), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = function(reinterpret_cast<qintptr>(handle));
        ::CloseHandle(handle);
        return ok;
    }
    // The whole volume at once, where the account may (an administrator). Anyone else has
    // only the files' own flush, far slower for many files; their data is in the system's
    // cache already, which no end of the installer's process can lose.
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(wide(m_path), volume, MAX_PATH))
        return true;
    QString device = QString::fromWCharArray(volume);
    if (device.size() < 2 || device.at(1) != QLatin1Char(':'))
        return true;
    device = QStringLiteral("\\\\.\\") + device.left(2);
    const HANDLE handle = ::CreateFileW(wide(device), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    const bool ok = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    // A volume that cannot be flushed this way (Wine's, a network drive's) is not one that
    // failed to write.
    if (!ok
        && (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED
            || error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_PARAMETER
            || error == ERROR_ACCESS_DENIED))
        return true;
    ::SetLastError(error);
    return ok;
}

bool Folder::flushNames() const
{
    return true;
}

} // namespace filecopier
