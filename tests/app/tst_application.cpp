#include "app/application.h"
#include "wizard/mainwindow.h"

#include <QPointer>
#include <QResource>
#include <QTimer>
#include <QtTest>

// Application::run() in this process: the window it shows, the hand-over signal that brings
// the window to the front (restored when minimised), and the event loop's exit code passed
// through.
class tst_Application final : public QObject
{
    Q_OBJECT

private slots:
    void runShowsWindowAndReturnsEventLoopCode();
};

void tst_Application::runShowsWindowAndReturnsEventLoopCode()
{
    static int argc = 1;
    static char name[] = "tst_application";
    static char *argv[] = { name, nullptr };
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    Application application(argc, argv, false, SingleApplication::UserScope, 1000, QString());
    // Beside this test there are no resources; the pictures the pages name come from the
    // installer's pack.
    QVERIFY(QResource::registerResource(QStringLiteral(INSTALLER_STYLE_PACK)));
    // The offscreen platform cannot pass the fixed size on to a window system.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    // Nor raise it: once for each of the three hand-overs below.
    for (int handOver = 0; handOver < 3; ++handOver)
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");

    bool checked = false;
    QTimer::singleShot(0, &application, [&] {
        const auto finish = qScopeGuard([&] { QCoreApplication::exit(42); });
        QPointer<MainWindow> window = MainWindow::instance();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(524, 308));

        // Another window takes the focus; a later start of the installer gives it back.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        emit application.instanceStarted();
        QTRY_COMPARE(QApplication::activeWindow(), window.data());

        // A minimised window comes back in the state it had before.
        for (const Qt::WindowStates before :
            { Qt::WindowStates(Qt::WindowNoState), Qt::WindowStates(Qt::WindowMaximized) }) {
            window->setWindowState(before);
            window->showMinimized();
            QTRY_VERIFY(window->isMinimized());
            emit application.instanceStarted();
            QTRY_VERIFY(!window->isMinimized());
            QCOMPARE(window->windowState(), before);
            QVERIFY(window->isVisible());
            QTRY_COMPARE(QApplication::activeWindow(), window.data());
        }
        checked = true;
    });
    QCOMPARE(application.run(), 42);
    QVERIFY(checked);
    // The window lived on run()'s stack.
    QVERIFY(!MainWindow::instance());
}

QTEST_APPLESS_MAIN(tst_Application)
#include "tst_application.moc"
