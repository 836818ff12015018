#pragma once

#include "wizard/wizardwidget.h"

#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <memory>

class DownloadTask;
class PackageFile;
class QLabel;
class QProgressBar;
class QThread;
class QTimer;
class UnzipWorker;

/// Page 1 of the wizard: shows the progress of an installation under a picture carousel and
/// drives it, from the download of the package through unpacking and copying on a worker
/// thread to the registration. The main window owns the page, calls start() when the page
/// becomes current (again after a failure, for another try) and moves on when the page emits
/// nextRequested(); the outcome is left in InstallerConfig::installSucceeded and, after a
/// failure, in failureMessage(). While nothing has been written into the install directory
/// the installation can be cancelled. GUI thread only.
class InstallWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallWidget)
public:
    // How long the download may receive nothing before the page says that it waits.
    static constexpr int StallNoticeMs = 10 * 1000;

    explicit InstallWidget(QWidget *parent = nullptr);
    ~InstallWidget() override;

    void start() override;
    void stop() override;

    // True while an installation runs that has not yet written into the install directory.
    bool canCancel() const;
    // Drops the running download and the installation's working folder; the outcome is a
    // failure that shows nothing.
    void cancel();

    // For tests: another wait than StallNoticeMs before the page says that it waits.
    void setStallNoticeMs(int ms);

    // The message of the last failed installation, as its message box showed it.
    QString failureMessage() const { return lastFailure; }

signals:
    void copyRequested(QString source_dir, qulonglong bytes_total, QString target_dir);
    // The installation begins to write into the install directory: from here on it cannot
    // be stopped half-way.
    void writingStarted();
    void nextRequested();

private:
    void onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total);
    void onDownloadDone(int error, const QString &message);
    void beginUnpack();
    void onUnpackProgress(double percent, const QString &current);
    void finish(int error, const QString &message);
    void removeWorkingFolder();

    int slideIndex = 0;
    QTimer *slideTimer = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *percentLabel = nullptr;
    QLabel *amountLabel = nullptr;
    DownloadTask *downloadTask = nullptr;
    QThread *workerThread = nullptr;
    UnzipWorker *worker = nullptr;
    // The package's working folder, made by start() and handed to every stage.
    std::unique_ptr<PackageFile> package;
    bool running = false;
    bool writing = false;
    QString lastFailure;

    // The download's pace: when the bytes so far arrived, over the last few seconds.
    struct Sample {
        qint64 atMs;
        qlonglong bytes;
    };
    QElapsedTimer downloadClock;
    QVector<Sample> samples;
    qlonglong lastReceived = -1;
    QTimer *stallTimer = nullptr;
};
