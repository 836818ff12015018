#include "xserver.h"

#include <X11/Xlib.h>

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// The installer's entry point as a real process on a private X display: one window of
// 524 x 308 times the desktop's scale, one instance per executable, the event loop's exit
// code.
class tst_Startup final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void windowFollowsDesktopScale_data();
    void windowFollowsDesktopScale();
    void secondStartActivatesFirst();
    void loadsNoOpenGlDriver();
    void tracesItsStart();

private:
    // Starts the copy of the installer; false when it does not show exactly one window.
    bool startInstaller(QProcess &process, QString *window,
        const QProcessEnvironment &extra = QProcessEnvironment());
    bool clickClose(const QString &window, double scale);

    XServer server;
    QTemporaryDir runDir;
    QString program;
};

void tst_Startup::initTestCase()
{
    QVERIFY2(server.start(), "cannot start Xvfb");
    QVERIFY2(runDir.isValid(), qPrintable(runDir.errorString()));
    // A copy of its own: the instance key holds the executable's path, so other tests that
    // start the built installer at the same time are other installers to this one.
    const QString source = QStringLiteral(TESTS_BINARY_DIR "/../installer");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = runDir.filePath(QDir(source).relativeFilePath(file));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY2(QFile::copy(file, target), qPrintable(target));
    }
    program = runDir.filePath(QStringLiteral("installer"));
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QVERIFY(QFile::exists(runDir.filePath(QStringLiteral("resources/styles/installer.brc"))));
}

void tst_Startup::cleanup()
{
    server.setResources(QByteArray());
}

bool tst_Startup::startInstaller(
    QProcess &process, QString *window, const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = server.environment();
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, QStringList());
    if (!process.waitForStarted(10000))
        return false;
    QStringList windows;
    const bool shown = QTest::qWaitFor(
        [&] {
            windows = server.windowsOf(process.processId());
            return !windows.isEmpty() || process.state() != QProcess::Running;
        },
        30000);
    if (!shown || windows.size() != 1) {
        qWarning() << "windows of the installer:" << windows;
        return false;
    }
    *window = windows.first();
    return true;
}

bool tst_Startup::clickClose(const QString &window, double scale)
{
    // The close button is the last of the bar, 4 pixels below the top of the background
    // and one pixel in from its right edge, inside the 12 pixel shadow margin.
    const int x = int(std::lround((524 - 12 - 1 - 16) * scale));
    const int y = int(std::lround((12 + 4 + 14) * scale));
    return !server
                .run(QStringLiteral("xdotool"),
                    { QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                        QString::number(x), QString::number(y), QStringLiteral("click"),
                        QStringLiteral("1") })
                .isNull();
}

void tst_Startup::windowFollowsDesktopScale_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<double>("scale");
    QTest::newRow("no Xft.dpi") << QByteArray() << 1.0;
    QTest::newRow("96") << QByteArray("Xft.dpi: 96\n") << 1.0;
    QTest::newRow("120") << QByteArray("Xft.dpi: 120\n") << 1.25;
    QTest::newRow("144") << QByteArray("Xft.dpi: 144\n") << 1.5;
    QTest::newRow("192") << QByteArray("Xft.dpi: 192\n") << 2.0;
}

void tst_Startup::windowFollowsDesktopScale()
{
    QFETCH(QByteArray, resources);
    QFETCH(double, scale);
    QVERIFY(server.setResources(resources));

    QProcess installer;
    QString window;
    QVERIFY(startInstaller(installer, &window));
    // Scaled once: Qt's own factor from Xft.dpi must not come on top of the installer's.
    QTRY_COMPARE(server.windowSize(window),
        QSize(int(std::lround(524 * scale)), int(std::lround(308 * scale))));

    // Closing the window ends the event loop, whose code the process returns.
    QVERIFY(clickClose(window, scale));
    QVERIFY2(installer.waitForFinished(30000), "the installer did not end on close");
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);
}

void tst_Startup::secondStartActivatesFirst()
{
    QProcess first;
    QString window;
    QVERIFY(startInstaller(first, &window));
    QTRY_VERIFY(server.windowSize(window).isValid());

    // Move the focus away, so that only the hand-over can bring it back.
    // Without a window manager nothing activates a window that is merely shown, so the focus
    // can only reach it through the hand-over.
    QVERIFY(server.focus() != window.toULong());

    QProcess second;
    second.setProcessEnvironment(first.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(program, QStringList());
    QVERIFY2(second.waitForFinished(30000), "the second start did not end");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(server.windowsOf(first.processId()).size(), 1);
    QTRY_COMPARE(server.focus(), window.toULong());

    QVERIFY(clickClose(window, 1.0));
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

void tst_Startup::loadsNoOpenGlDriver()
{
    QProcess installer;
    QString window;
    QVERIFY(startInstaller(installer, &window));
    QTRY_VERIFY(server.windowSize(window).isValid());

    // The xcb plugin picks its GL integration while the window is created, so by the time it
    // is shown a GL driver would be mapped.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(installer.processId()));
    QVERIFY2(maps.open(QIODevice::ReadOnly), qPrintable(maps.errorString()));
    const QByteArray mapped = maps.readAll();
    for (const char *driver : { "libGLX_mesa", "libLLVM", "_dri.so", "libqxcb-glx" })
        QVERIFY2(!mapped.contains(driver), driver);

    QVERIFY(clickClose(window, 1.0));
    QVERIFY(installer.waitForFinished(30000));
}

void tst_Startup::tracesItsStart()
{
    const QString traceFile = runDir.filePath(QStringLiteral("start.trace"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("INSTALLER_STARTUP_TRACE"), traceFile);
    const double started = double(QDateTime::currentMSecsSinceEpoch());
    QProcess installer;
    QString window;
    QVERIFY(startInstaller(installer, &window, extra));
    QTRY_VERIFY(server.windowSize(window).isValid());

    // Every point once, in the order of the start, each with the time of day and the time
    // since the process began, both rising.
    const QStringList expected
        = { "main", "monitor", "QApplication", "application", "translations", "style pack",
              "resources", "start page", "window built", "shown", "first paint", "later pages" };
    QString content;
    const auto read = [&] {
        QFile trace(traceFile);
        if (!trace.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        content = QString::fromUtf8(trace.readAll());
        return content.contains(QLatin1String(" later pages\n"));
    };
    QTRY_VERIFY(read());
    QStringList points;
    double lastEpoch = started - 1000;
    double lastSinceStart = 0;
    const QStringList lines = content.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        QVERIFY2(fields.size() >= 3, qPrintable(line));
        bool epochOk = false;
        bool sinceOk = false;
        const double epoch = fields.at(0).toDouble(&epochOk);
        const double sinceStart = fields.at(1).toDouble(&sinceOk);
        QVERIFY2(epochOk && sinceOk, qPrintable(line));
        QVERIFY2(epoch >= lastEpoch && epoch < started + 60000, qPrintable(line));
        QVERIFY2(sinceStart >= lastSinceStart && sinceStart < 60000, qPrintable(line));
        lastEpoch = epoch;
        lastSinceStart = sinceStart;
        points.append(fields.mid(2).join(QLatin1Char(' ')));
    }
    QCOMPARE(points, expected);

    QVERIFY(clickClose(window, 1.0));
    QVERIFY(installer.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
