#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QDir;

/// Unpacks the downloaded package into a fresh directory under the temporary directory and
/// copies that tree into the install directory. The install page creates one worker per
/// installation without a parent, moves it to a thread of its own and drives it only through
/// queued signals; cancel() is the one call that may come from another thread.
class UnzipWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnzipWorker)
public:
    explicit UnzipWorker(QObject *parent = nullptr);
    ~UnzipWorker() override;

    // Makes a running doWork() return at the next entry of the copy without a result, and a
    // later one return at once.
    void cancel();

    // The folder the unpack directory is made in (the installation's working folder); the
    // system temporary directory when none is set. Set before the worker moves to its thread.
    void setUnpackParent(const QString &dir) { unpackParent = dir; }

    // The pause after each copied entry, EntryPauseMs for every installation. The benchmarks
    // set 0 to measure the copy itself, the pause being a fixed cost by design.
    static constexpr unsigned long EntryPauseMs = 5;
    void setEntryPause(unsigned long ms) { entryPauseMs = ms; }

    // The least time between two progress reports of the copy; the last one always comes.
    static constexpr qint64 ProgressIntervalMs = 15;

    // True when an entry of this name lands strictly inside the unpack directory, on every
    // system the package may be unpacked on, and fits the file systems' name limits.
    static bool isSafeEntryName(const QString &name);

    // The first of the entry names (as the archive lists them, folders with a trailing '/')
    // that lands on a path an earlier one already takes, or that needs as a folder a path an
    // earlier one takes as a file (and the other way round); empty when every entry has a path
    // of its own. With Qt::CaseInsensitive, names that differ only in letter case collide.
    static QString collidingEntryName(const QStringList &names, Qt::CaseSensitivity cs);

public slots:
    void doWork(const QString &zip_file_name, qulonglong bytes_total, const QString &target_dir);

signals:
    void progress(double percent, const QString &current = QString());
    // The package is unpacked into the working folder; the copy begins.
    void unpacked();
    void done(int error, const QString &message);

private:
    std::atomic_bool cancelled { false };
    QString unpackParent;
    unsigned long entryPauseMs = EntryPauseMs;
    quint64 totalBytes = 0;
    quint64 copiedBytes = 0;
};
