#include "app/application.h"

#include "app/resourceloader.h"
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

    MainWindow window;
    connect(this, &SingleApplication::instanceStarted, &window, &QWidget::activateWindow);
    window.resize(524, 308);
    window.show();
    return exec();
}

void Application::loadResources()
{
    installResources(this, applicationDirPath());
}
