#pragma once

#include "wizard/wizardwidget.h"

#include <QString>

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
/// becomes current and moves on when the page emits nextRequested(); the outcome is left in
/// InstallerConfig::installSucceeded. GUI thread only.
class InstallWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallWidget)
public:
    explicit InstallWidget(QWidget *parent = nullptr);
    ~InstallWidget() override;

    void start() override;
    void stop() override;

signals:
    void copyRequested(QString source_dir, qulonglong bytes_total, QString target_dir);
    void nextRequested();

private:
    void onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total);
    void onDownloadDone(int error, const QString &message);
    void beginUnpack();
    void startUnpack();
    void onUnpackProgress(double percent, const QString &current);
    void finish(int error, const QString &message);

    int slideIndex = 0;
    QTimer *slideTimer = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *percentLabel = nullptr;
    DownloadTask *downloadTask = nullptr;
    QThread *workerThread = nullptr;
    UnzipWorker *worker = nullptr;
    // The package's working folder, made by start() and handed to every stage.
    std::unique_ptr<PackageFile> package;
};
