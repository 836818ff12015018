#include "install/unzipworker.h"

#include "testfiles.h"
#include "testzip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(QJsonArray)

using testfiles::readFile;
using testfiles::writeFile;

namespace {

// Every path below dir, relative to it, directories with a trailing '/'.
QStringList treeOf(const QString &dir)
{
    QStringList paths;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        paths << QDir(dir).relativeFilePath(info.filePath())
                + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    }
    paths.sort();
    return paths;
}

// Sets or clears the immutable attribute, which even root cannot get past.
bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute(
               QStringLiteral("chattr"), { on ? QStringLiteral("+i") : QStringLiteral("-i"), path })
        == 0;
}

} // namespace

class tst_UnzipWorker final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unpacksAndCopies();
    void progress_data();
    void progress();
    void failures_data();
    void failures();
    void hostileArchives_data();
    void hostileArchives();
    void fileThatCannotBeRemoved();
    void permissionsAreTamed();
    void cancelledBeforeStart();
    void cancelledDuringCopy();

private:
    QString zipPath() const { return base->filePath(QStringLiteral("package.zip")); }
    QString tempDir() const { return base->filePath(QStringLiteral("tmp")); }
    QString targetDir() const { return base->filePath(QStringLiteral("target")); }
    QString outsideDir() const { return base->filePath(QStringLiteral("outside")); }

    std::unique_ptr<QTemporaryDir> base;
    QByteArray savedTmpDir;
    QString immutablePath;
};

void tst_UnzipWorker::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    QVERIFY(QDir().mkpath(tempDir()));
    QVERIFY(QDir().mkpath(targetDir()));
    QVERIFY(QDir().mkpath(outsideDir()));
    // The worker unpacks into the system temporary directory; pointing it at an empty folder
    // of the test's own shows whether an unpack directory is left behind.
    savedTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tempDir()));
    QCOMPARE(QDir::temp().absolutePath(), QDir(tempDir()).absolutePath());
}

void tst_UnzipWorker::cleanup()
{
    if (!immutablePath.isEmpty())
        setImmutable(immutablePath, false);
    immutablePath.clear();
    QFile::setPermissions(targetDir() + QStringLiteral("/bin"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("TMPDIR", savedTmpDir);
    base.reset();
}

void tst_UnzipWorker::unpacksAndCopies()
{
    const QJsonArray entries {
        testzip::file(QStringLiteral("bin/app"), QStringLiteral("#!/bin/sh\necho new\n"), 0100755),
        testzip::file(QStringLiteral("share/doc/readme.txt"), QStringLiteral("read me")),
        testzip::dir(QStringLiteral("empty/")),
        testzip::dir(QStringLiteral("share/empty too/")),
        testzip::file(QStringLiteral("données/日本語.txt"), QStringLiteral("unicode")),
        testzip::file(QStringLiteral("top.txt"), QStringLiteral("top")),
    };
    QCOMPARE(testzip::write(zipPath(), entries), QString());
    // An older installation: its files are replaced, its folders reused, the rest kept.
    QVERIFY(writeFile(targetDir() + QStringLiteral("/bin/app"), "old program, much longer"));
    QVERIFY(writeFile(targetDir() + QStringLiteral("/bin/user.conf"), "kept"));

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 1000, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(done.at(0).at(1).toString(), QString());
    QCOMPARE(treeOf(targetDir()),
        QStringList(
            { "bin/", "bin/app", "bin/user.conf", "données/", "données/日本語.txt", "empty/",
                "share/", "share/doc/", "share/doc/readme.txt", "share/empty too/", "top.txt" }));
    QCOMPARE(
        readFile(targetDir() + QStringLiteral("/bin/app")), QByteArray("#!/bin/sh\necho new\n"));
    QCOMPARE(readFile(targetDir() + QStringLiteral("/bin/user.conf")), QByteArray("kept"));
    QCOMPARE(readFile(targetDir() + QStringLiteral("/données/日本語.txt")), QByteArray("unicode"));
    QVERIFY(QFileInfo(targetDir() + QStringLiteral("/bin/app")).isExecutable());

    // The unpacked tree stays in the temporary directory, under a 32-digit name.
    const QStringList unpackDirs = QDir(tempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(unpackDirs.size(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(unpackDirs.at(0)).hasMatch(),
        qPrintable(unpackDirs.at(0)));
}

void tst_UnzipWorker::progress_data()
{
    QTest::addColumn<qulonglong>("bytesTotal");
    QTest::addColumn<int>("reports");
    QTest::addColumn<double>("lastPercent");

    // The three files hold 10 + 20 + 30 bytes.
    QTest::newRow("exact") << qulonglong(60) << 3 << 1.0;
    QTest::newRow("too small") << qulonglong(40) << 3 << 1.5;
    QTest::newRow("zero") << qulonglong(0) << 0 << 0.0;
    QTest::newRow("sign bit set") << (qulonglong(1) << 63) << 0 << 0.0;
}

void tst_UnzipWorker::progress()
{
    QFETCH(qulonglong, bytesTotal);
    QFETCH(int, reports);
    QFETCH(double, lastPercent);

    const QJsonArray entries {
        testzip::file(QStringLiteral("a.txt"), QString(10, QLatin1Char('a'))),
        testzip::file(QStringLiteral("sub/b.txt"), QString(20, QLatin1Char('b'))),
        testzip::file(QStringLiteral("sub/deeper/c.txt"), QString(30, QLatin1Char('c'))),
    };
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    QSignalSpy progress(&worker, &UnzipWorker::progress);
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), bytesTotal, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(progress.count(), reports);
    if (reports == 0)
        return;
    QStringList names;
    double previous = 0.0;
    for (const QList<QVariant> &report : progress) {
        QVERIFY(report.at(0).toDouble() > previous);
        previous = report.at(0).toDouble();
        names << report.at(1).toString();
    }
    QCOMPARE(previous, lastPercent);
    names.sort();
    QCOMPARE(names, QStringList({ "a.txt", "b.txt", "c.txt" }));
}

void tst_UnzipWorker::failures_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unpackDirLeft");

    const QString copyFailed = QStringLiteral("Failed to copy files.");
    const QString unzipFailed = QStringLiteral("Failed to unzip install zip.");
    QTest::newRow("file where the archive has a folder")
        << QByteArray("valid") << QStringLiteral("file:bin") << true << 2 << copyFailed << true;
    QTest::newRow("folder where the archive has a file")
        << QByteArray("valid") << QStringLiteral("dir:bin/app") << true << 2 << copyFailed << true;
    QTest::newRow("missing target") << QByteArray("valid") << QString() << false << 1
                                    << QStringLiteral("The target dir is not exist.") << false;
    QTest::newRow("not a zip") << QByteArray("<html><body>Not Found</body></html>") << QString()
                               << true << 7 << unzipFailed << false;
    QTest::newRow("empty archive")
        << QByteArray("empty") << QString() << true << 7 << unzipFailed << false;
    QTest::newRow("truncated") << QByteArray("truncated") << QString() << true << 7 << unzipFailed
                               << false;
    QTest::newRow("crc mismatch") << QByteArray("damaged") << QString() << true << 7 << unzipFailed
                                  << false;
    QTest::newRow("missing package")
        << QByteArray("none") << QString() << true << 7 << unzipFailed << false;
}

void tst_UnzipWorker::failures()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, inTheWay);
    QFETCH(bool, targetExists);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(bool, unpackDirLeft);

    // A hidden file in the damaged archive: the clean-up must not stop at hidden names.
    const QJsonArray entries {
        testzip::file(QStringLiteral("bin/.hidden"), QStringLiteral("hidden")),
        testzip::file(QStringLiteral("bin/app"), QStringLiteral("program"), 0100755),
        testzip::file(QStringLiteral("z.txt"), QStringLiteral("last entry")),
    };
    if (package == "valid" || package == "truncated") {
        QCOMPARE(testzip::write(zipPath(), entries), QString());
    } else if (package == "damaged") {
        QCOMPARE(testzip::write(zipPath(), entries, QStringLiteral("z.txt")), QString());
    } else if (package == "empty") {
        QCOMPARE(testzip::write(zipPath(), QJsonArray()), QString());
    } else if (package != "none") {
        QVERIFY(writeFile(zipPath(), package));
    }
    if (package == "truncated") {
        QFile zip(zipPath());
        QVERIFY(zip.resize(zip.size() - 30));
    }

    if (inTheWay.startsWith(QLatin1String("file:")))
        QVERIFY(writeFile(targetDir() + QLatin1Char('/') + inTheWay.mid(5), "in the way"));
    else if (inTheWay.startsWith(QLatin1String("dir:")))
        QVERIFY(QDir(targetDir()).mkpath(inTheWay.mid(4)));
    if (!targetExists)
        QVERIFY(QDir(targetDir()).removeRecursively());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), code);
    QCOMPARE(done.at(0).at(1).toString(), message);
    QCOMPARE(treeOf(tempDir()).isEmpty(), !unpackDirLeft);
}

void tst_UnzipWorker::hostileArchives_data()
{
    QTest::addColumn<QJsonArray>("entries");

    // The fixture's folders exist only once a test function runs.
    const QString outside = QStringLiteral("@outside@");
    QTest::newRow("link entry") << QJsonArray { testzip::file(QStringLiteral("bin/app"),
                                                    QStringLiteral("program")),
        testzip::link(QStringLiteral("bin/passwd"), QStringLiteral("/etc/passwd")) };
    QTest::newRow("write through a link")
        << QJsonArray { testzip::link(QStringLiteral("escape"), outside),
               testzip::file(QStringLiteral("escape/planted.txt"), QStringLiteral("planted")) };
    QTest::newRow("parent folder")
        << QJsonArray { testzip::file(QStringLiteral("bin/app"), QStringLiteral("program")),
               testzip::file(QStringLiteral("../planted.txt"), QStringLiteral("planted")) };
    QTest::newRow("parent folder inside") << QJsonArray { testzip::file(
        QStringLiteral("bin/../../planted.txt"), QStringLiteral("planted")) };
    QTest::newRow("absolute path") << QJsonArray { testzip::file(
        outside + QStringLiteral("/planted.txt"), QStringLiteral("planted")) };
    QTest::newRow("backslashes") << QJsonArray { testzip::file(
        QStringLiteral("..\\planted.txt"), QStringLiteral("planted")) };
    QTest::newRow("drive letter") << QJsonArray { testzip::file(
        QStringLiteral("C:/planted.txt"), QStringLiteral("planted")) };
    QTest::newRow("fifo entry") << QJsonArray { testzip::file(QStringLiteral("bin/app"),
                                                    QStringLiteral("program")),
        testzip::file(QStringLiteral("bin/pipe"), QString(), 010644) };
    QTest::newRow("the folder itself") << QJsonArray { testzip::dir(QStringLiteral("./")) };
}

void tst_UnzipWorker::hostileArchives()
{
    QFETCH(QJsonArray, entries);
    const QByteArray json
        = QJsonDocument(entries).toJson().replace("@outside@", QFile::encodeName(outsideDir()));
    QCOMPARE(testzip::write(zipPath(), QJsonDocument::fromJson(json).array()), QString());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 7);
    QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("Failed to unzip install zip."));
    QCOMPARE(treeOf(outsideDir()), QStringList());
    QCOMPARE(treeOf(targetDir()), QStringList());
    QCOMPARE(treeOf(tempDir()), QStringList());
    QCOMPARE(treeOf(base->path()), QStringList({ "outside/", "package.zip", "target/", "tmp/" }));
}

void tst_UnzipWorker::fileThatCannotBeRemoved()
{
    QCOMPARE(testzip::write(zipPath(),
                 { testzip::file(QStringLiteral("bin/app"), QStringLiteral("new program")) }),
        QString());
    const QString old = targetDir() + QStringLiteral("/bin/app");
    QVERIFY(writeFile(old, "old program"));
#ifndef Q_OS_UNIX
    QSKIP("a file that cannot be removed is made with Unix modes or chattr");
#else
    if (geteuid() == 0) {
        // Root removes files from read-only folders, but not an immutable file.
        if (!setImmutable(old, true))
            QSKIP("chattr +i is not available on this file system; the folder-in-the-way row "
                  "of failures() covers a target that cannot be removed");
        immutablePath = old;
    } else {
        QVERIFY(QFile::setPermissions(
            targetDir() + QStringLiteral("/bin"), QFile::ReadOwner | QFile::ExeOwner));
    }
#endif

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 2);
    QCOMPARE(readFile(old), QByteArray("old program"));
}

void tst_UnzipWorker::permissionsAreTamed()
{
#ifndef Q_OS_UNIX
    QSKIP("only Unix keeps the modes of the archive");
#else
    const QJsonArray entries {
        testzip::dir(QStringLiteral("open/"), 040777),
        testzip::file(QStringLiteral("open/setuid"), QStringLiteral("x"), 0104777),
        testzip::file(QStringLiteral("open/setgid"), QStringLiteral("x"), 0102775),
        testzip::file(QStringLiteral("open/shared.txt"), QStringLiteral("x"), 0100666),
    };
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);

    const QString unpackDir = QDir(tempDir())
                                  .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)
                                  .value(0)
                                  .absoluteFilePath();
    for (const QString &root : { targetDir(), unpackDir }) {
        for (const char *name : { "open", "open/setuid", "open/setgid", "open/shared.txt" }) {
            const QString path = root + QLatin1Char('/') + QLatin1String(name);
            struct stat status
            {
            };
            QVERIFY2(::stat(QFile::encodeName(path).constData(), &status) == 0, qPrintable(path));
            QVERIFY2((status.st_mode & (S_ISUID | S_ISGID | S_IWOTH)) == 0, qPrintable(path));
        }
        QVERIFY(QFileInfo(root + QStringLiteral("/open/setuid")).permission(QFile::ExeOwner));
        QVERIFY(QFileInfo(root + QStringLiteral("/open/setgid")).permission(QFile::ExeGroup));
        QVERIFY(QFileInfo(root + QStringLiteral("/open/shared.txt")).permission(QFile::WriteGroup));
    }
#endif
}

void tst_UnzipWorker::cancelledBeforeStart()
{
    QCOMPARE(
        testzip::write(zipPath(), { testzip::file(QStringLiteral("a.txt"), QStringLiteral("a")) }),
        QString());
    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.cancel();
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 0);
    QCOMPARE(treeOf(tempDir()), QStringList());
    QCOMPARE(treeOf(targetDir()), QStringList());
}

void tst_UnzipWorker::cancelledDuringCopy()
{
    QJsonArray entries;
    for (int i = 0; i < 10; ++i)
        entries.append(testzip::file(QStringLiteral("f%1.txt").arg(i), QStringLiteral("data")));
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    QSignalSpy progress(&worker, &UnzipWorker::progress);
    // Cancels from inside the walk, as the page's flag would be seen there: after the first
    // copied file.
    connect(
        &worker, &UnzipWorker::progress, &worker, [&worker] { worker.cancel(); },
        Qt::DirectConnection);
    worker.doWork(zipPath(), 40, targetDir());

    QCOMPARE(done.count(), 0);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(treeOf(targetDir()).size(), 1);
}

QTEST_GUILESS_MAIN(tst_UnzipWorker)
#include "tst_unzipworker.moc"
