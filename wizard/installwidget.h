#pragma once

#include "wizard/wizardwidget.h"

#include <QString>

class Installation;
class QLabel;
class QProgressBar;
class QTimer;

/// Page 1 of the wizard: runs an Installation and shows its progress under a picture carousel
/// (the download with its amount and pace, and a server that has gone quiet), and a failure in
/// a message box. The main window owns the page, calls start() when the page becomes current
/// (again after a failure, for another try) and moves on when the page emits nextRequested();
/// the outcome is left in InstallerConfig::installSucceeded and, after a failure, in
/// failureMessage(). GUI thread only.
class InstallWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallWidget)
public:
    explicit InstallWidget(QWidget *parent = nullptr);
    ~InstallWidget() override;

    void start() override;
    void stop() override;

    // True while the installation runs and has not yet written into the install directory.
    bool canCancel() const;
    // Drops the running download and the installation's working folder; the outcome is a
    // failure that shows nothing.
    void cancel();

    // For tests: another wait than DownloadTask::WaitingAfterMs before the page says that it
    // waits for the server.
    void setStallNoticeMs(int ms);

    // The message of the last failed installation, as its message box showed it.
    QString failureMessage() const { return lastFailure; }

signals:
    // The installation begins to write into the install directory: from here on it cannot
    // be stopped half-way.
    void writingStarted();
    void nextRequested();

private:
    void onFinished(int error, const QString &message);
    void onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total);

    int slideIndex = 0;
    QTimer *slideTimer = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *percentLabel = nullptr;
    QLabel *amountLabel = nullptr;
    Installation *installation = nullptr;
    QString lastFailure;
};
