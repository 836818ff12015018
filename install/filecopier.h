#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

/// Copies the unpacked tree into the install directory for the unzip worker, on the worker's
/// thread, whole or not at all. Every new file is written completely under a passing name
/// beside the one it replaces (a new folder is filled under a passing name of its own) and
/// made durable before any file of an earlier installation is touched; only then does each
/// take its final name by a rename, the old file kept under a second name until all are in
/// place. A failure or a cancel on the way puts every old file back and leaves no new one. A
/// small record in the install directory (RecordName) lists the step reached, so that an
/// installer killed on the way lets the next one complete or undo it (recover()). Files the
/// package does not hold are never touched, and no link inside the install directory is ever
/// followed.
class FileCopier final
{
    Q_DISABLE_COPY_MOVE(FileCopier)
public:
    // How the new files are made durable before they are moved into place: every file (and
    // folder) on its own, or each file system they went to as a whole.
    enum class Flush { EachFile, FileSystem };

    enum class Result {
        Copied,
        // Nothing changed: a file could not be read or written, the disk was full, or the
        // package needs a folder where the installation has a file of its own (or the other
        // way round).
        Failed,
        // Nothing changed: a file of the earlier installation is held open by another program
        // that does not let it be replaced (Windows).
        InUse,
        // Nothing changed: the step callback asked to stop.
        Cancelled,
    };

    // The record of an update on its way, in the install directory.
    static const QString RecordName;

    explicit FileCopier(Flush flush = Flush::FileSystem);
    ~FileCopier();

    // Called after each folder and file of the package is written, with its name and size
    // (0 for a folder); returning false cancels the copy.
    using Step = std::function<bool(const QString &name, qint64 size)>;

    // The source tree is the caller's own, never read again, and made by it in one go (every
    // file with one name, what a folder holds made inside it): its files and folders may move
    // into the install directory instead of being copied, where that ends the same (Unix,
    // one file system, neither side giving a created file anything a moved one lacks; a
    // folder's top stands for what it holds). What a failed or cancelled copy moved is gone
    // from the source then.
    void setTakeSource(bool take) { m_takeSource = take; }

    // Copies the contents of the folder source into the existing folder target.
    Result copyTree(const QString &source, const QString &target, const Step &step = Step());

    // Where and why the last copyTree() failed ("<path>: <the system's reason>"); empty after
    // one that did not fail.
    QString errorString() const { return m_errorString; }

    // Completes or undoes an update of target that an earlier installer left unfinished, as
    // its record says; true when none was left or it is settled now. Cheap when there is no
    // record.
    static bool recover(const QString &target);

    // What makes the written files durable: called once with a descriptor (Windows: a handle)
    // of each file system's folder under Flush::FileSystem. Tests put a failing one here.
    using FlushFunction = std::function<bool(qintptr)>;
    void setFlushFunction(const FlushFunction &function) { m_flushFunction = function; }

private:
    static QString pathIn(const QString &target, const QString &relative);
    Result fail(Result result, const QString &path, const QString &reason);

    QString m_errorString;
    Flush m_flush;
    bool m_takeSource = false;
    FlushFunction m_flushFunction;
};
