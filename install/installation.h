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
    enum class Stage { Download, Unpack };
    Q_ENUM(Stage)

    explicit Installation(QObject *parent = nullptr);
    ~Installation() override;

    // Starts the installation; does nothing when it was started before.
    void start();
    // Ends what runs without any result: no finished() follows.
    void stop();

    bool isStarted() const { return started; }
    // The file name the package is stored under; empty before start().
    QString packageName() const;

signals:
    void stageChanged(Installation::Stage stage);
    // The whole installation's progress, 0 to 100 (the download takes the first half), with
    // the name of what is being worked on: the package while it downloads, then each entry.
    void progress(int percent, const QString &current);
    void finished(int error, const QString &message);

    // Hands the work to the worker on its thread.
    void copyRequested(QString source_dir, qulonglong bytes_total, QString target_dir);

private:
    void onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total);
    void onDownloadDone(int error, const QString &message);
    void beginUnpack();
    void onUnpackProgress(double percent, const QString &current);
    void finish(int error, const QString &message);
    // finish() from the event loop, for a failure found inside start().
    void finishLater(int error, const QString &message);

    bool started = false;
    DownloadTask *downloadTask = nullptr;
    QThread *workerThread = nullptr;
    UnzipWorker *worker = nullptr;
    // The package's working folder, made by start() and handed to every stage.
    std::unique_ptr<PackageFile> package;
};
