#include "install/freespace.h"

#include "platform/shellservices.h"
#include "testdisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_FreeSpace final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void volumes();
    void needsPerVolume_data();
    void needsPerVolume();
    void beforeTheDownload_data();
    void beforeTheDownload();

private:
    // Two volumes of 1 MiB each (tmpfs, as root), "a" and "b" under the test's folder.
    QString volume(const QString &name) const { return base->filePath(name); }

    std::unique_ptr<QTemporaryDir> base;
    testdisk::SmallTmpfs first;
    testdisk::SmallTmpfs second;
    QByteArray savedTmpDir;
};

void tst_FreeSpace::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    QVERIFY(QDir().mkpath(volume("a")) && QDir().mkpath(volume("b")));
    if (!first.mount(volume("a"), QStringLiteral("1m"))
        || !second.mount(volume("b"), QStringLiteral("1m")))
        QSKIP("needs root to mount two small tmpfs volumes");
    QVERIFY(QDir().mkpath(volume("a/tmp")) && QDir().mkpath(volume("b/tmp")));
    savedTmpDir = qgetenv("TMPDIR");
}

void tst_FreeSpace::cleanup()
{
    qputenv("TMPDIR", savedTmpDir);
    first.unmount();
    second.unmount();
    base.reset();
}

void tst_FreeSpace::volumes()
{
    const QString a = freespace::volumeOf(volume("a"));
    QVERIFY(!a.isEmpty());
    QCOMPARE(freespace::volumeOf(volume("a/tmp")), a);
    // A folder still to be made lies on the volume of the nearest one that exists.
    QCOMPARE(freespace::volumeOf(volume("a/not/yet/made")), a);
    QVERIFY(freespace::volumeOf(volume("b")) != a);
    QVERIFY(freespace::volumeOf(base->path()) != a);
}

void tst_FreeSpace::needsPerVolume_data()
{
    QTest::addColumn<QString>("installVolume");
    QTest::addColumn<qint64>("package");
    QTest::addColumn<qint64>("unpackedMinusHalf");
    QTest::addColumn<bool>("fits");

    // The unpacked size is given as its difference to half the free space of a volume: on a
    // shared volume the tree is there twice (unpacked and installed), beside the package.
    QTest::newRow("shared, exactly twice") << "a" << qint64(0) << qint64(0) << true;
    QTest::newRow("shared, a byte over") << "a" << qint64(0) << qint64(1) << false;
    QTest::newRow("shared, with the package") << "a" << qint64(4096) << qint64(-2048) << true;
    QTest::newRow("shared, package a byte over") << "a" << qint64(4097) << qint64(-2048) << false;
    // On two volumes each holds the tree once.
    QTest::newRow("separate, over half") << "b" << qint64(0) << qint64(1000) << true;
    QTest::newRow("separate, package and tree too big")
        << "b" << qint64(600 * 1024) << qint64(1000) << false;
}

void tst_FreeSpace::needsPerVolume()
{
    QFETCH(QString, installVolume);
    QFETCH(qint64, package);
    QFETCH(qint64, unpackedMinusHalf);
    QFETCH(bool, fits);

    const quint64 free = freeDiskSpace(QDir(volume("a")));
    QVERIFY(free > 0);
    QCOMPARE(freeDiskSpace(QDir(volume("b"))), free);
    const quint64 unpacked = quint64(qint64(free / 2) + unpackedMinusHalf);
    // The install folder itself is made only later.
    const QString installDir = volume(installVolume + QStringLiteral("/opt/Product"));
    QCOMPARE(freespace::fits(freespace::installationNeeds(
                 volume("a/tmp"), installDir, quint64(package), unpacked)),
        fits);
}

void tst_FreeSpace::beforeTheDownload_data()
{
    QTest::addColumn<QString>("installVolume");
    QTest::addColumn<qint64>("thirds");
    QTest::addColumn<bool>("fits");

    // Before the download the package counts as large as the tree: three times bytesTotal on
    // one volume, twice on the temporary volume and once on the other where they differ.
    QTest::newRow("shared, a third") << "a" << qint64(0) << true;
    QTest::newRow("shared, a byte over a third") << "a" << qint64(1) << false;
    QTest::newRow("separate, a byte over a third") << "b" << qint64(1) << true;
    QTest::newRow("nothing needed") << "a" << qint64(-1) << true;
}

void tst_FreeSpace::beforeTheDownload()
{
    QFETCH(QString, installVolume);
    QFETCH(qint64, thirds);
    QFETCH(bool, fits);

    qputenv("TMPDIR", QFile::encodeName(volume("a/tmp")));
    QCOMPARE(QDir::tempPath(), volume("a/tmp"));
    const quint64 free = freeDiskSpace(QDir(volume("a")));
    const quint64 bytesTotal = thirds < 0 ? 0 : free / 3 + quint64(thirds);
    if (thirds < 0) {
        // Even a full volume holds nothing.
        QFile filler(volume("a/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        QCOMPARE(freeDiskSpace(QDir(volume("a"))), quint64(0));
    }
    QCOMPARE(freespace::installationFits(volume(installVolume + QStringLiteral("/Product")),
                 bytesTotal),
        fits);
}

QTEST_GUILESS_MAIN(tst_FreeSpace)
#include "tst_freespace.moc"
