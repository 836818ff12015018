#include "install/installation.h"

#include "config/installerconfig.h"
#include "install/downloadtask.h"
#include "install/installerror.h"
#include "install/packagefile.h"
#include "install/registration.h"
#include "install/unzipworker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

Installation::Installation(QObject *parent) : QObject(parent) { }

Installation::~Installation()
{
    // A thread still running when its QThread is destroyed takes the process down.
    stop();
}

QString Installation::packageName() const
{
    return package ? package->name() : QString();
}

void Installation::start()
{
    if (started)
        return;
    started = true;
    writing = false;
    // Another try begins from nothing: what the last one left is of no use to it.
    removeWorkingFolder();
    const InstallerConfig &config = InstallerConfig::instance();
    package = std::make_unique<PackageFile>(config.packageUrl);
    emit stageChanged(Stage::Download);
    if (!package->isValid()) {
        finishLater(InstallError::LocalFileUnwritable,
            tr("Can't open the local file: %1").arg(package->errorString()));
        return;
    }
    downloadTask = new DownloadTask(config.packageUrl, package->path(), this);
    connect(downloadTask, &DownloadTask::progress, this, &Installation::onDownloadProgress);
    connect(downloadTask, &DownloadTask::done, this, &Installation::onDownloadDone);
    connect(downloadTask, &DownloadTask::stalled, this, &Installation::downloadStalled);
    if (waitingAfterMs >= 0)
        downloadTask->setWaitingAfter(waitingAfterMs);
    downloadTask->start();
}

void Installation::setWaitingAfter(int ms)
{
    waitingAfterMs = ms;
    if (downloadTask)
        downloadTask->setWaitingAfter(ms);
}

void Installation::stop()
{
    if (package)
        package->cancelCheck();
    if (downloadTask) {
        downloadTask->abort();
        downloadTask->deleteLater();
        downloadTask = nullptr;
    }
    if (workerThread) {
        worker->cancel();
        workerThread->quit();
        workerThread->wait();
        workerThread->deleteLater();
        workerThread = nullptr;
        // Its thread has ended, so nothing can run in the worker any more.
        delete worker;
        worker = nullptr;
    }
}

bool Installation::cancel()
{
    if (!canCancel())
        return false;
    stop();
    started = false;
    removeWorkingFolder();
    InstallerConfig::instance().installSucceeded = false;
    return true;
}

void Installation::removeWorkingFolder()
{
    if (!package)
        return;
    if (package->isValid())
        QDir(package->folder()).removeRecursively();
    package.reset();
}

void Installation::onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total)
{
    emit downloadProgress(bytes_received, bytes_total);
    if (bytes_total <= 0)
        return;
    const int value = static_cast<int>(
        static_cast<double>(bytes_received) / static_cast<double>(bytes_total) * 50.0);
    emit progress(value, package->name());
}

void Installation::onDownloadDone(int error, const QString &message)
{
    if (error != InstallError::None) {
        finish(error, message);
        return;
    }
    emit downloaded(QFileInfo(package->path()).size());
    beginUnpack();
}

void Installation::beginUnpack()
{
    const InstallerConfig &config = InstallerConfig::instance();
    const QString packagePath = package->path();
    if (!QFile::exists(packagePath)) {
        finish(InstallError::PackageMissing, tr("The install zip is not exist."));
        return;
    }
    if (config.packageSha256.isEmpty()) {
        startUnpack();
        return;
    }
    // On a thread of its own: hashing a large package takes seconds, in which the window and
    // the single-instance guard must keep answering.
    package->checkSha256(config.packageSha256, this, [this](bool matches) {
        if (matches) {
            startUnpack();
            return;
        }
        // A damaged or substituted package is of no use to a later attempt either.
        QFile::remove(package->path());
        finish(InstallError::PackageDamaged, tr("The install zip is damaged."));
    });
}

void Installation::startUnpack()
{
    const InstallerConfig &config = InstallerConfig::instance();
    const QString packagePath = package->path();
    writing = true;
    emit stageChanged(Stage::Unpack);

    worker = new UnzipWorker;
    // Beside the package, out of reach of other accounts like the package itself.
    worker->setUnpackParent(package->folder());
    workerThread = new QThread(this);
    worker->moveToThread(workerThread);
    connect(this, &Installation::copyRequested, worker, &UnzipWorker::doWork);
    connect(worker, &UnzipWorker::progress, this, &Installation::onUnpackProgress);
    connect(worker, &UnzipWorker::done, this, &Installation::finish);
    workerThread->start(QThread::InheritPriority);

    if (!QDir(config.installDir).exists() && !QDir().mkpath(config.installDir)) {
        finish(InstallError::TargetDirMissing, tr("Target dir is not exist."));
        return;
    }
    emit copyRequested(packagePath, config.bytesTotal, config.installDir);
}

void Installation::onUnpackProgress(double percent, const QString &current)
{
    const int value = 50 - static_cast<int>(percent * -50.0);
    emit progress(value, current);
}

void Installation::finishLater(int error, const QString &message)
{
    QMetaObject::invokeMethod(
        this, [this, error, message] { finish(error, message); }, Qt::QueuedConnection);
}

void Installation::finish(int error, const QString &message)
{
    stop();
    // Neither the package nor the unpacked tree is read again, whatever the outcome.
    if (package)
        package->removeFolder();
    started = false;
    InstallerConfig &config = InstallerConfig::instance();
    QString reason = message;
    if (error == InstallError::None) {
        // Entries, links and Launch would all point at nothing: a package without its program
        // (or a mistyped name) is not an installation.
        const QFileInfo program(QDir(config.installDir).filePath(config.programName));
        if (!program.isFile() && !program.isDir()) {
            error = InstallError::ProgramMissing;
            reason = tr("The package does not contain %1.").arg(config.programName);
        }
    }
    if (error == InstallError::None)
        registerInstallation();
    config.installSucceeded = error == InstallError::None;
    emit finished(error, reason);
}
