#include "wizard/installwidget.h"

#include "config/installerconfig.h"
#include "install/downloadtask.h"
#include "install/installerror.h"
#include "install/packagefile.h"
#include "install/registration.h"
#include "install/unzipworker.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/picture.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

constexpr int SlideIntervalMs = 5000;
constexpr int SlideDurationMs = 500;

} // namespace

InstallWidget::InstallWidget(QWidget *parent) : WizardWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *container = new QFrame(this);
    container->setObjectName(QStringLiteral("container"));
    layout->addWidget(container, 0);
    // The headlines painted into the slides, for assistive technology.
    const std::array<std::pair<QString, QString>, 3> headlines { {
        { tr("Fast setup"), tr("Ready in just a few moments") },
        { tr("Thoughtfully designed"), tr("Simple and clear from the first start") },
        { tr("Always up to date"), tr("Every release brings improvements") },
    } };
    const QString &language = InstallerConfig::instance().language;
    std::array<QFrame *, 3> frames {};
    for (int i = 0; i < 3; ++i) {
        auto *picture = new Picture(container);
        picture->setObjectName(QStringLiteral("image%1").arg(i + 1));
        picture->setSource(
            QStringLiteral(":/style/images/installer/p%1_%2.png").arg(i + 1).arg(language));
        picture->setAccessibleName(headlines[i].first);
        picture->setAccessibleDescription(headlines[i].second);
        frames[i] = picture;
        if (i > 0)
            frames[i]->move(-2000, 0);
    }

    progressBar = new QProgressBar(this);
    progressBar->setAccessibleName(tr("Installation progress"));
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    layout->addWidget(progressBar, 0);

    auto *labels = new QHBoxLayout;
    labels->setContentsMargins(12, 0, 0, 0);
    labels->setSpacing(10);
    layout->addLayout(labels, 1);
    statusLabel = new QLabel(tr("In progress"), this);
    statusLabel->setObjectName(QStringLiteral("status"));
    labels->addWidget(statusLabel);
    percentLabel = new QLabel(QStringLiteral("0%"), this);
    percentLabel->setObjectName(QStringLiteral("percent"));
    labels->addWidget(percentLabel);
    labels->addStretch(1);

    auto *outgoing = new QPropertyAnimation(this);
    auto *incoming = new QPropertyAnimation(this);
    for (QPropertyAnimation *animation : { outgoing, incoming }) {
        animation->setPropertyName("pos");
        animation->setLoopCount(1);
        animation->setDuration(SlideDurationMs);
    }

    slideTimer = new QTimer(this);
    slideTimer->setInterval(SlideIntervalMs);
    // The pictures slide from right to left: the one shown leaves by the left edge while the
    // next one enters from the right.
    const auto slideImages = [this, container, outgoing, incoming, frames] {
        const QRect area = container->contentsRect();
        outgoing->stop();
        incoming->stop();
        outgoing->setStartValue(area.topLeft());
        outgoing->setEndValue(area.topLeft() - QPoint(area.width(), 0));
        incoming->setStartValue(area.topRight());
        incoming->setEndValue(area.topLeft());
        slideIndex = (slideIndex + 1) % 3;
        QFrame *leaving = frames[(slideIndex + 2) % 3];
        QFrame *entering = frames[slideIndex];
        outgoing->setTargetObject(leaving);
        incoming->setTargetObject(entering);
        entering->move(area.right(), 0);
        outgoing->start();
        incoming->start();
    };
    connect(slideTimer, &QTimer::timeout, this, slideImages);
    slideTimer->start();
}

InstallWidget::~InstallWidget()
{
    // A thread still running when its QThread is destroyed takes the process down.
    stop();
}

void InstallWidget::start()
{
    if (downloadTask || package)
        return;
    const InstallerConfig &config = InstallerConfig::instance();
    package = std::make_unique<PackageFile>(config.packageUrl);
    statusLabel->setText(tr("Download the package"));
    if (!package->isValid()) {
        // From the event loop, like every result: the box it opens must not run inside the
        // main window's page change.
        QMetaObject::invokeMethod(
            this, [this] { finish(InstallError::LocalFileUnwritable, QStringLiteral("Can't open the local file.")); },
            Qt::QueuedConnection);
        return;
    }
    downloadTask = new DownloadTask(config.packageUrl, package->path(), this);
    connect(downloadTask, &DownloadTask::progress, this, &InstallWidget::onDownloadProgress);
    connect(downloadTask, &DownloadTask::done, this, &InstallWidget::onDownloadDone);
    downloadTask->start();
}

void InstallWidget::stop()
{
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

void InstallWidget::onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total)
{
    if (bytes_total <= 0)
        return;
    const int value = static_cast<int>(
        static_cast<double>(bytes_received) / static_cast<double>(bytes_total) * 50.0);
    progressBar->setValue(value);
    percentLabel->setText(QStringLiteral("%1 (%2%)").arg(package->name(), QString::number(value)));
}

void InstallWidget::onDownloadDone(int error, const QString &message)
{
    if (error != InstallError::None)
        finish(error, message);
    else
        beginUnpack();
}

void InstallWidget::beginUnpack()
{
    const InstallerConfig &config = InstallerConfig::instance();
    const QString packagePath = package->path();
    if (!QFile::exists(packagePath)) {
        finish(InstallError::PackageMissing, tr("The install zip is not exist."));
        return;
    }
    if (!config.packageSha256.isEmpty() && !package->hasSha256(config.packageSha256)) {
        // A damaged or substituted package is of no use to a later attempt either.
        QFile::remove(packagePath);
        finish(InstallError::PackageDamaged, tr("The install zip is damaged."));
        return;
    }

    statusLabel->setText(tr("In progress"));
    percentLabel->setText(tr("unzipping (50%)"));

    worker = new UnzipWorker;
    // Beside the package, out of reach of other accounts like the package itself.
    worker->setUnpackParent(package->folder());
    workerThread = new QThread(this);
    worker->moveToThread(workerThread);
    connect(this, &InstallWidget::copyRequested, worker, &UnzipWorker::doWork);
    connect(worker, &UnzipWorker::progress, this, &InstallWidget::onUnpackProgress);
    connect(worker, &UnzipWorker::done, this, &InstallWidget::finish);
    workerThread->start(QThread::InheritPriority);

    if (!QDir(config.installDir).exists() && !QDir().mkpath(config.installDir)) {
        finish(InstallError::TargetDirMissing, tr("Target dir is not exist."));
        return;
    }
    emit copyRequested(packagePath, config.bytesTotal, config.installDir);
}

void InstallWidget::onUnpackProgress(double percent, const QString &current)
{
    const int value = 50 - static_cast<int>(percent * -50.0);
    progressBar->setValue(value);
    percentLabel->setText(QStringLiteral("%1 (%2%)").arg(current, QString::number(value)));
}

void InstallWidget::finish(int error, const QString &message)
{
    stop();
    InstallerConfig &config = InstallerConfig::instance();
    // Neither the package nor the unpacked tree is read again, whatever the outcome.
    if (package)
        package->removeFolder();
    if (error != InstallError::None) {
        config.installSucceeded = false;
        Messagebox::prompt(window(), tr("Install ") + config.productText,
            tr("Failed to install(") + message + QLatin1Char(')'), DialogWithButtons::Ok,
            DialogWithButtons::Ok, {});
        emit nextRequested();
        return;
    }
    registerInstallation();
    config.installSucceeded = true;
    emit nextRequested();
}
