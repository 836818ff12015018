#include "ui/compositorwatch.h"
#include "ui/dialog.h"

#include "../app/xserver.h"

#include <QApplication>
#include <QFrame>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// The watch on a real X server of its own, with and without xcompmgr: what it reports, and the
// shadow frame of a dialog (Window's is built by the same chrome) following it.
class tst_CompositorWatch final : public QObject
{
    Q_OBJECT

private slots:
    void followsTheCompositingManager();
};

namespace {

XServer *s_server = nullptr;

} // namespace

void tst_CompositorWatch::followsTheCompositingManager()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CompositorWatch *watch = CompositorWatch::instance();
    QVERIFY(!watch->isActive());
    QVERIFY(!compositingManagerRunning());
    Dialog dialog;
    auto *shadow = dialog.findChild<QFrame *>(QStringLiteral("dialog_shadow"));
    QVERIFY(shadow);
    QCOMPARE(shadow->property("opaque").toBool(), true);

    QSignalSpy changes(watch, &CompositorWatch::activeChanged);
    QProcess compositor;
    compositor.setProcessEnvironment(s_server->environment());
    compositor.start(QStringLiteral("xcompmgr"), QStringList());
    QVERIFY2(compositor.waitForStarted(10000), qPrintable(compositor.errorString()));
    // The watch looks once a second; the bound only ends a hung run.
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() == 1, 20000);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QVERIFY(watch->isActive());
    QCOMPARE(shadow->property("opaque").toBool(), false);

    compositor.terminate();
    QVERIFY(compositor.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() == 2, 20000);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
    QCOMPARE(shadow->property("opaque").toBool(), true);
}

int main(int argc, char *argv[])
{
    // The application has to meet the server when it starts: xcb, on the private display.
    XServer server;
    if (!server.start())
        qFatal("Xvfb did not start");
    s_server = &server;
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    tst_CompositorWatch test;
    const int status = QTest::qExec(&test, argc, argv);
    s_server = nullptr;
    return status;
}

#include "tst_compositorwatch.moc"
