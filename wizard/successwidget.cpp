#include "wizard/successwidget.h"

#include "config/installerconfig.h"
#include "platform/shellservices.h"
#include "wizard/mainwindow.h"
#include "wizard/resultpage.h"

#include <QDir>
#include <QPushButton>

SuccessWidget::SuccessWidget(QWidget *parent) : WizardWidget(parent)
{
    QPushButton *launch = newResultButton(this, QStringLiteral("launch"), tr("Launch"));
    buildResultPage(this, QStringLiteral("success"), tr("Install successfully"), { launch });
    setDefaultButton(launch);
    connect(launch, &QPushButton::clicked, this, [] {
        const InstallerConfig &config = InstallerConfig::instance();
        const QDir installDir(config.installDir);
        // A program that does not start is no reason to keep the installer open: the
        // installation itself is done.
        launchProgram(installDir.absoluteFilePath(config.programName), installDir.absolutePath());
        if (MainWindow *window = MainWindow::instance())
            window->close();
    });
}

SuccessWidget::~SuccessWidget() = default;
