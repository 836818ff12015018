#include "app/application.h"
#include "app/scalefactor.h"
#include "install/unattended.h"
#include "platform/startuptrace.h"
#include "ui/monitorinfo.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
    startupTrace("main");
#ifdef Q_OS_WIN
    // Before anything can load a DLL: DLLs come from System32 only, never from the folder the
    // installer was started from (a Downloads folder holds whatever anyone put there) or the
    // current folder. The system DLLs that are not KnownDLLs are delay-loaded by the build, so
    // none of them has been looked for yet.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
#endif
    // The instance key is made of the version, and Qt reads the attributes and the scale only
    // when the application object is built: all of it has to be in place first.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // An unattended installation shows no window and never hands over to another start.
    if (UnattendedOptions::requested(argc, argv))
        return runUnattended(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_DontShowShortcutsInContextMenus, false);
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);

    const MonitorInfo monitor = primaryMonitorInfo();
    startupTrace("monitor");
    qputenv("QT_SCALE_FACTOR", scaleFactorText(monitor.scale));
    leaveDpiScalingToScaleFactor();
    // Nothing here draws with OpenGL, yet Qt's xcb plugin would load Mesa (and with it LLVM,
    // some 50 MB resident) at start-up for a GL integration nobody uses. A user who asks for
    // one in the environment keeps it.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    Application application(argc, argv, false, SingleApplication::UserScope, 1000, QString());
    startupTrace("application");
    return application.run();
}
