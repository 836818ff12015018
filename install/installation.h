#pragma once

#include <QObject>
#include <QString>

#include <memory>

class DownloadTask;
class PackageFile;
class QThread;
class UnzipWorker;

/// One installation from InstallerConfig::instance(), without any window: downloads the
/// package into a working folder of its own, checks it, unpacks and copies it on a worker
/// thread and registers the product. It reports what it does through signals and ends with
/// exactly one finished(), always delivered from the event loop; the outcome is also left in
/// InstallerConfig::installSucceeded. The install page shows it; the unattended mode runs it
/// with no page at all. GUI thread (the main thread) only.
class Installation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Installation)
public:
    // Download: nothing has been written into the install directory yet, the installation
    // can still be cancelled. Unpack: from the creation of the install directory on.
    enum class Stage { Download, Unpack };
    Q_ENUM(Stage)

    explicit Installation(QObject *parent = nullptr);
    ~Installation() override;

    // Starts the installation; does nothing while one runs. After finished() it starts another
    // try with the same choices, in a new working folder.
    void start();
    // Ends what runs without any result: no finished() follows.
    void stop();
    // While nothing has been written into the install directory: stops, removes the working
    // folder and leaves the outcome a failure; no finished() follows. False when too late.
    bool cancel();

    bool isStarted() const { return started; }
    bool canCancel() const { return started && !writing; }
    // The file name the package is stored under; empty before start().
    QString packageName() const;
    // The download while it runs (its amount, total and pace); null before and after.
    const DownloadTask *download() const { return downloadTask; }
    // For tests: another wait than DownloadTask::WaitingAfterMs before downloadStalled(true).
    void setWaitingAfter(int ms);

signals:
    void stageChanged(Installation::Stage stage);
    // The whole installation's progress, 0 to 100 (the download takes the first half), with
    // the name of what is being worked on: the package while it downloads, then each entry.
    void progress(int percent, const QString &current);
    // The package is complete, with this many bytes.
    void downloaded(qlonglong bytes);
    // The download's own figures, as the network reports them (total 0 or less: unknown).
    void downloadProgress(qlonglong bytes_received, qlonglong bytes_total);
    void finished(int error, const QString &message);
    // The download has gone DownloadTask::WaitingAfterMs without a byte (true), or bytes come
    // again (false).
    void downloadStalled(bool waiting);

    // Hands the work to the worker on its thread.
    void copyRequested(QString source_dir, qulonglong bytes_total, QString target_dir);

private:
    void onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total);
    void onDownloadDone(int error, const QString &message);
    void beginUnpack();
    void startUnpack();
    void onUnpackProgress(double percent, const QString &current);
    void finish(int error, const QString &message);
    // finish() from the event loop, for a failure found inside start().
    void finishLater(int error, const QString &message);
    void removeWorkingFolder();

    bool started = false;
    bool writing = false;
    DownloadTask *downloadTask = nullptr;
    int waitingAfterMs = -1;
    QThread *workerThread = nullptr;
    UnzipWorker *worker = nullptr;
    // The package's working folder, made by start() and handed to every stage.
    std::unique_ptr<PackageFile> package;
};
