#include "app/application.h"

#include "app/resourceloader.h"
#include "config/installerconfig.h"
#include "install/filecopier.h"
#include "install/unattended.h"
#include "platform/startuptrace.h"
#include "wizard/mainwindow.h"

Application::Application(int &argc, char *argv[], bool secondaryAllowed, int optionBits,
    int timeoutMs, const QString &extraKeyData)
    : SingleApplication(argc, argv, secondaryAllowed, optionBits, timeoutMs, extraKeyData)
{
}

int Application::run()
{
    // Before any widget exists: the pages translate their texts and take their style in
    // their constructors.
    loadResources();
    startupTrace("resources");

    // An unattended installation of the same product started meanwhile waits for this one.
    ProductLock productLock(InstallerConfig::instance().productName);
    const bool anotherInstallationRuns = productLock.tryLock(0) == ProductLock::Busy;

    MainWindow window(nullptr, missingFilesProblem(applicationDirPath()));
    startupTrace("window built");
    // An update of the installation that an earlier installer left half done (killed, or the
    // machine went down) is completed or undone before the user sees the folder on the start
    // page again. An installation of the product that is running now owns its unfinished
    // update: it is still copying.
    if (!anotherInstallationRuns)
        FileCopier::recover(InstallerConfig::instance().installDir);
    // Activating alone leaves a minimised window on the task bar, and the user who started the
    // installer again would see nothing happen: it comes back first, in the state it had.
    connect(this, &SingleApplication::instanceStarted, &window, [&window] {
        if (window.isMinimized())
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.raise();
        window.activateWindow();
    });
    window.resize(524, 308);
    window.show();
    startupTrace("shown");
    return exec();
}

void Application::loadResources()
{
    installResources(this, applicationDirPath(), InstallerConfig::instance().language);
}
