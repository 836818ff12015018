#pragma once

#include "wizard/wizardwidget.h"

#include <QString>

class Installation;
class QLabel;
class QProgressBar;
class QTimer;

/// Page 1 of the wizard: runs an Installation and shows its progress under a picture carousel,
/// and a failure in a message box. The main window owns the page, calls start() when the page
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
    void nextRequested();

private:
    void onFinished(int error, const QString &message);

    int slideIndex = 0;
    QTimer *slideTimer = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *percentLabel = nullptr;
    Installation *installation = nullptr;
};
