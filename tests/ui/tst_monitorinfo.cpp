/*
 * Runs primaryMonitorInfo() against an Xvfb server of its own and checks the record it returns and
 * the shared monitorList it fills. initTestCase() starts the server and points DISPLAY at it; the
 * tests then change the server's resources or DISPLAY before querying, so a query has to read the
 * display afresh. The old DISPLAY is put back at the end.
 */
#include "ui/monitorinfo.h"

#include "../app/xserver.h"

#include <QtTest>

// The primary monitor as the X11 desktop describes it: the scale follows Xft.dpi.
class tst_MonitorInfo final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scaleFollowsDesktopDpi_data();
    void scaleFollowsDesktopDpi();
    void repeatedQueriesListOneMonitor();
    void noDisplayGivesDefaultRecord();

private:
    XServer server;
    QByteArray savedDisplay;
};

void tst_MonitorInfo::initTestCase()
{
    QVERIFY2(server.start(QStringLiteral("1280x800x24")), "cannot start Xvfb");
    savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display().toLatin1());
}

void tst_MonitorInfo::cleanupTestCase()
{
    qputenv("DISPLAY", savedDisplay);
}

void tst_MonitorInfo::scaleFollowsDesktopDpi_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("logPixels");
    QTest::newRow("no resources") << QByteArray() << 1.0 << 96;
    QTest::newRow("other resources only") << QByteArray("Xcursor.size: 24\n") << 1.0 << 96;
    QTest::newRow("96") << QByteArray("Xft.dpi: 96\n") << 1.0 << 96;
    // The scale is the dpi over 96: 120 / 96 = 1.25. A missing, unreadable or zero value falls
    // back to 96 and scale 1.
    QTest::newRow("120") << QByteArray("Xft.dpi: 120\n") << 1.25 << 120;
    QTest::newRow("144") << QByteArray("Xft.dpi: 144\n") << 1.5 << 144;
    QTest::newRow("168") << QByteArray("Xft.dpi: 168\n") << 1.75 << 168;
    QTest::newRow("192") << QByteArray("Xft.dpi: 192\n") << 2.0 << 192;
    QTest::newRow("100, not snapped to a step")
        << QByteArray("Xft.dpi: 100\n") << 100.0 / 96.0 << 100;
    QTest::newRow("not a number") << QByteArray("Xft.dpi: large\n") << 1.0 << 96;
    QTest::newRow("zero") << QByteArray("Xft.dpi: 0\n") << 1.0 << 96;
}

void tst_MonitorInfo::scaleFollowsDesktopDpi()
{
    QFETCH(QByteArray, resources);
    QFETCH(double, scale);
    QFETCH(int, logPixels);
    QVERIFY(server.setResources(resources));

    const MonitorInfo info = primaryMonitorInfo();
    QVERIFY(info.primary);
    QCOMPARE(info.scale, scale);
    QCOMPARE(info.logPixels, logPixels);
    QCOMPARE(info.width, 1280);
    QCOMPARE(info.height, 800);
    QCOMPARE(info.pixelWidth, 1280);
    QCOMPARE(info.pixelHeight, 800);
    // The screen was started with depth 24, yet 32 bits per pixel are expected, so this field is
    // not the depth.
    QCOMPARE(info.bitsPerPixel, 32);
    QCOMPARE(info.deviceName, server.display());
}

void tst_MonitorInfo::repeatedQueriesListOneMonitor()
{
    QVERIFY(server.setResources("Xft.dpi: 144\n"));
    const MonitorInfo first = primaryMonitorInfo();
    const MonitorInfo second = primaryMonitorInfo();
    // A query has to replace the list; appending would leave two entries here.
    QCOMPARE(monitorList.size(), 1);
    QCOMPARE(second.scale, first.scale);
    QCOMPARE(second.width, first.width);
    QCOMPARE(second.deviceName, first.deviceName);
    QCOMPARE(monitorList.first().scale, 1.5);
}

void tst_MonitorInfo::noDisplayGivesDefaultRecord()
{
    // A display that cannot be opened lists no monitor: the default record, scale 0.
    qputenv("DISPLAY", ":65000");
    const MonitorInfo info = primaryMonitorInfo();
    // Restored before the checks, because a failing check returns at once and would leave the bad
    // display set for what follows.
    qputenv("DISPLAY", server.display().toLatin1());
    QVERIFY(!info.primary);
    QCOMPARE(info.scale, 0.0);
    QCOMPARE(info.bitsPerPixel, 32);
    QVERIFY(monitorList.isEmpty());
}

// Builds a QCoreApplication, so Qt itself opens no display and DISPLAY can change while the tests
// run.
QTEST_GUILESS_MAIN(tst_MonitorInfo)
#include "tst_monitorinfo.moc"
