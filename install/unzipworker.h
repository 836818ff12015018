#pragma once

#include <QObject>
#include <QString>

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

public slots:
    void doWork(const QString &zip_file_name, qulonglong bytes_total, const QString &target_dir);

signals:
    void progress(double percent, const QString &current = QString());
    void done(int error, const QString &message);

private:
    bool copyTree(const QDir &source, const QDir &target);

    std::atomic_bool cancelled { false };
    QString unpackParent;
    quint64 totalBytes = 0;
    quint64 copiedBytes = 0;
};
