#pragma once

// The file system steps of FileCopier, one implementation for Unix and one for Windows. The
// portable part (filecopier.cpp) decides what is written, moved and put back; these do each
// step on one folder of the install directory, by names inside that folder alone, and never
// through a link: on Unix a folder is an open descriptor and every step is relative to it.

#include "install/filecopier.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
struct stat;
#endif

namespace filecopier {

// The system's text for the error of the last step that failed on this thread.
QString systemError();

enum class Kind { Absent, File, Folder, Other };
enum class Outcome { Done, Failed, InUse };

class Folder final
{
    Q_DISABLE_COPY_MOVE(Folder)
public:
    ~Folder();

    // The install directory itself, as the user named it.
    static std::unique_ptr<Folder> openRoot(const QString &path);
    // A folder inside this one; null when name is anything else, a link to a folder included.
    std::unique_ptr<Folder> openChild(const QString &name) const;

    // What name is, the name itself and not what a link points at.
    Kind kindOf(const QString &name) const;

    // A new folder that only this account can enter until setModeOf() gives it its own.
    bool makeFolder(const QString &name) const;
    // A new file name (never one that is there already, in any form) with the contents and
    // mode (Windows: attributes) of the regular file source, complete when this returns;
    // flushed too with flushNow. *size is what was copied.
    bool writeFile(const QString &name, const QString &source, bool flushNow, qint64 *size) const;
    // Moves the regular file source (a file of a tree that is the caller's own) in as name,
    // never over anything, where the result is the one writeFile() would give: the same file
    // system, and nothing that a file made here would get and one made there keeps (the
    // folder's group, a default access list, a security label). *size is its size. False,
    // with nothing changed, where it cannot or must not be moved: copy it then.
    bool takeFile(const QString &name, const QString &source, qint64 *size) const;
    // The same for the folder source with all it holds.
    bool takeFolder(const QString &name, const QString &source) const;
    // The names and sizes of the files and folders below the folder name, each folder after
    // what it holds (size 0), as a copy of it reports them; for one that takeFolder() made.
    void listTree(const QString &name, std::vector<std::pair<QString, qint64>> *entries) const;
    // Gives the folder name the mode of the folder source.
    bool setModeOf(const QString &name, const QString &source) const;

    // Gives what name is a second name, backup, before it is replaced: with keepName a hard
    // link where the file system has them, so that name is never missing, else by moving it
    // there. *readOnly tells whether a read-only attribute had to be cleared for the
    // replacement (Windows).
    Outcome backUp(const QString &name, const QString &backup, bool keepName, bool *readOnly) const;
    // Moves from to to; over what is at to only with replace.
    Outcome rename(const QString &from, const QString &to, bool replace) const;
    void setReadOnly(const QString &name) const;
    // Lets this account write into the folder, which it owns, for the update's passing names;
    // the folder's old mode when that needed a change (restoreMode() puts it back), else -1.
    // A folder of the package may have come without write access for its owner.
    int makeWritable() const;
    void restoreMode(int mode) const;
    // Removes name, a whole folder with what is in it, without following any link; true when
    // nothing is left (also when there was nothing).
    bool removeTree(const QString &name) const;

    // The record: read whole, written new under name through a passing name (flushed), and
    // appended to (flushed).
    bool readFile(const QString &name, QByteArray *data) const;
    bool createFile(const QString &name, const QByteArray &data) const;
    bool appendFile(const QString &name, const QByteArray &data) const;

    // The file system the folder lies on, and making it or the folder's names durable.
    quint64 device() const;
    bool flushFileSystem(const FileCopier::FlushFunction &function) const;
    bool flushNames() const;

private:
#ifdef Q_OS_WIN
    explicit Folder(const QString &path) : m_path(path) { }
    QString pathOf(const QString &name) const
    {
        return m_path + name;
    }
    QString m_path; // native separators, ending in one
#else
    explicit Folder(int fd) : m_fd(fd) { }
    bool takes(const QByteArray &source, struct stat *status) const;
    // takeFile() or takeFolder(): source moved in as name when it is of that kind and takes().
    bool take(const QString &name, const QString &source, bool folder, struct stat *status) const;
    int m_fd;
    // Whether what is made in this folder gets nothing from it (-1: not looked at yet).
    mutable int m_plain = -1;
    mutable quint64 m_device = 0;
#endif
};

} // namespace filecopier
