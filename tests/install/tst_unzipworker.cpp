/*
 * Tests a worker that unpacks a ZIP package into a temporary directory and then installs the tree
 * into a target folder, using real archives on a real file system. Before each row, init() builds
 * new folders and points the temporary and working directories into them; cleanup() undoes that in
 * an order that matters. A test of the whole worker writes an archive through testzip, calls
 * doWork() directly, and judges the outcome by the signals its spies caught and by the listings
 * from treeOf(). Rows that must be turned away share expectRefused(). Started with --unpack, the
 * same binary instead unpacks one package and prints its memory use, which
 * lzmaDictionaryIsCapped() relies on.
 */
#include "install/installerror.h"
#include "install/unzipworker.h"
#include "install/zipentry.h"

#include "testdisk.h"
#include "testfiles.h"
#include "testzip.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(QJsonArray)

using testdisk::modeOf;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

// Every path below dir, relative to it, directories with a trailing '/'.
QStringList treeOf(const QString &dir)
{
    QStringList paths;
    // The tests take an empty list to mean that nothing was left behind, so the filter has to see
    // everything: Hidden adds dot files, System adds fifos and broken links. Links to folders are
    // listed but not entered, since FollowSymlinks is not set. A folder that does not exist also
    // gives an empty list.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        paths << QDir(dir).relativeFilePath(info.filePath())
                + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    }
    // The iterator returns names in no fixed order; sorting lets callers compare with a literal
    // list. Comparison is by character code, so "bin/" comes before "bin/app", and "README.TXT"
    // before "Readme.txt".
    paths.sort();
    return paths;
}

// Sets or clears the immutable attribute, which even root cannot get past.
bool setImmutable(const QString &path, bool on)
{
    // execute() returns a negative number when chattr cannot be started or crashes, and its exit
    // code otherwise, so a missing program, a file system without the attribute and missing
    // privileges all end as false. Callers skip their test on false instead of failing.
    return QProcess::execute(
               QStringLiteral("chattr"), { on ? QStringLiteral("+i") : QStringLiteral("-i"), path })
        == 0;
}

// The entry with one more key, for the rows that bend an archive in a way no tool would.
QJsonObject with(QJsonObject entry, const QString &key, const QJsonValue &value)
{
    // The entry is taken by value, so the caller's object stays as it was and calls can be nested
    // to set several keys. A key that is already there gets the new value.
    entry.insert(key, value);
    return entry;
}

// String literals are joined at compile time, so the path hangs on the source tree and not on
// where the test binary is started.
const char *const CorpusDir = TESTS_SOURCE_DIR "/../../shared/zipcorpus";

} // namespace

// QtTest runs the private slots in the order of their declaration, once per row of the matching
// _data slot, or once if there is none. Tests share nothing but the members at the end, which
// init() sets up anew for each row.
class tst_UnzipWorker final : public QObject
{
    Q_OBJECT

private slots:
    // Called before every row, not once per test. A _data slot runs earlier than this, when base
    // is still empty, so rows cannot use zipPath() or the other paths and have to carry
    // placeholders instead.
    void init();
    void cleanup();

    void unpacksAndCopies();
    void progress_data();
    void progress();
    void progressIsThrottled();
    void failures_data();
    void failures();
    void hostileArchives_data();
    void hostileArchives();
    void hostileLayouts_data();
    void hostileLayouts();
    void entryCounts_data();
    void entryCounts();
    void decodingStopsAtDeclaredSize_data();
    void decodingStopsAtDeclaredSize();
    void lzmaDictionaryIsCapped_data();
    void lzmaDictionaryIsCapped();
    void methods_data();
    void methods();
    void largeEntries_data();
    void largeEntries();
    void entryNames_data();
    void entryNames();
    void collidingNames_data();
    void collidingNames();
    void legacyNamesThatStayDistinct();
    void declaredSizesBeyondFreeSpace_data();
    void declaredSizesBeyondFreeSpace();
    void writeFailureNamesItsReason();
    void fileThatCannotBeRemoved();
    void readOnlyTarget();
    void permissionsAreTamed();
    void modes_data();
    void modes();
    void corpus_data();
    void corpus();
    void cancelledBeforeStart();
    void cancelledDuringCopy();

private:
    // Runs a worker on the package and checks that it refused it cleanly: code 7 with its
    // message, and nothing left in the target or the temporary directory.
    void expectRefused();

    // This and the path helpers below dereference base, so they may be called only between init()
    // and the end of cleanup().
    QString zipPath() const { return base->filePath(QStringLiteral("package.zip")); }
    QString tempDir() const { return base->filePath(QStringLiteral("tmp")); }
    QString targetDir() const { return base->filePath(QStringLiteral("target")); }
    QString outsideDir() const { return base->filePath(QStringLiteral("outside")); }
    // The process's working directory during each test: Qt resolves some names against it.
    QString workDir() const { return base->filePath(QStringLiteral("cwd")); }

    // Held by pointer so that every row gets a new directory; resetting it deletes the directory
    // with all that a test left in it.
    std::unique_ptr<QTemporaryDir> base;
    // The environment and the working directory belong to the whole process, so the values from
    // before init() are kept here and put back by cleanup().
    QByteArray savedTmpDir;
    QString savedWorkDir;
    // Set only after chattr +i has succeeded, and empty otherwise. It tells cleanup() which path
    // to make removable again, also when the test stopped early at a failed check.
    QString immutablePath;
    // Mounted by the tests that need a small or fast volume. The mount point lies inside base, so
    // it has to be unmounted before base is deleted.
    testdisk::SmallTmpfs tmpfs;
};

void tst_UnzipWorker::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    QVERIFY(QDir().mkpath(tempDir()));
    QVERIFY(QDir().mkpath(targetDir()));
    QVERIFY(QDir().mkpath(outsideDir()));
    QVERIFY(QDir().mkpath(workDir()));
    // Read before setCurrent(), or cleanup() would return to a folder that it is about to delete.
    savedWorkDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir()));
    // The worker unpacks into the system temporary directory; pointing it at an empty folder
    // of the test's own shows whether an unpack directory is left behind.
#ifdef Q_OS_WIN
    savedTmpDir = qgetenv("TMP");
    qputenv("TMP", QFile::encodeName(QDir::toNativeSeparators(tempDir())));
#else
    savedTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tempDir()));
#endif
    // Proves that Qt took over the new variable. If it did not, the worker would unpack elsewhere
    // and every later check that tempDir() is empty would pass without checking anything.
    QCOMPARE(QDir::temp().absolutePath(), QDir(tempDir()).absolutePath());
}

void tst_UnzipWorker::cleanup()
{
    // The attribute goes first: an immutable file, or anything in an immutable folder, cannot be
    // deleted, and base.reset() below would leave the directory on the disk.
    if (!immutablePath.isEmpty())
        setImmutable(immutablePath, false);
    immutablePath.clear();
    tmpfs.unmount();
    // Two tests take the write permission from this folder when they do not run as root, and files
    // in it could then not be deleted. For the other tests the folder may not exist; the call then
    // fails and its result is ignored.
    QFile::setPermissions(targetDir() + QStringLiteral("/bin"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef Q_OS_WIN
    qputenv("TMP", savedTmpDir);
#else
    qputenv("TMPDIR", savedTmpDir);
#endif
    // The process must leave workDir() before it is deleted: Windows refuses to remove a current
    // directory, and on Unix the next row would start in a folder that no longer exists.
    QDir::setCurrent(savedWorkDir);
    base.reset();
}

void tst_UnzipWorker::expectRefused()
{
    // The checks in here return only from this helper when they fail, not from the test that
    // called it. A test with more to check afterwards has to ask QTest::currentTestFailed() first,
    // as hostileArchives() does.
    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    // doWork() is called directly and not through a thread or an event loop, so by the time it
    // returns all its signals have been emitted and the spy can be read at once.
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 7);
    // The bare sentence, compared in full: a package refused for its content gives no detail.
    // Where the disk is the reason, the message goes on after a colon, as
    // declaredSizesBeyondFreeSpace() and writeFailureNamesItsReason() expect.
    QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("Failed to unzip install zip."));
    QCOMPARE(treeOf(targetDir()), QStringList());
    QCOMPARE(treeOf(tempDir()), QStringList());
    // Catches names that Qt resolves against the working directory instead of the unpack
    // directory, such as those starting with a colon.
    QCOMPARE(treeOf(workDir()), QStringList());
}

void tst_UnzipWorker::unpacksAndCopies()
{
    // Covers a mode with execute bits, folders that only their files imply, empty folders listed
    // on their own, a space in a folder name, names outside ASCII and a file at the top level.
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
    // No entry of the archive has this name, so it has to survive although its folder is shared
    // with bin/app.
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
    // The old file held 24 bytes and the new one has 19. Writing over the old file without cutting
    // it would leave 5 stale bytes at its end, which this comparison of the whole content would
    // show.
    QCOMPARE(
        readFile(targetDir() + QStringLiteral("/bin/app")), QByteArray("#!/bin/sh\necho new\n"));
    QCOMPARE(readFile(targetDir() + QStringLiteral("/bin/user.conf")), QByteArray("kept"));
    QCOMPARE(readFile(targetDir() + QStringLiteral("/données/日本語.txt")), QByteArray("unicode"));
#ifdef Q_OS_UNIX
    QVERIFY(QFileInfo(targetDir() + QStringLiteral("/bin/app")).isExecutable());
#endif

    // The unpacked tree stays in the temporary directory, under a 32-digit name.
    const QStringList unpackDirs = QDir(tempDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A successful run leaves exactly one unpack directory, unlike a refused one, where
    // expectRefused() wants none.
    QCOMPARE(unpackDirs.size(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(unpackDirs.at(0)).hasMatch(),
        qPrintable(unpackDirs.at(0)));
#ifdef Q_OS_UNIX
    // On the install dir's file system, as here, the unpacked files moved into place: none
    // was written twice. Windows copies them.
    const QStringList left = treeOf(tempDir() + QLatin1Char('/') + unpackDirs.at(0));
    for (const QString &name : left)
        QVERIFY2(name.endsWith(QLatin1Char('/')), qPrintable(name));
#endif
}

void tst_UnzipWorker::progress_data()
{
    // bytesTotal is the size the caller announces, reports the highest number of progress signals
    // allowed, and lastPercent the final value, which is a fraction: 1.0 means everything.
    QTest::addColumn<qulonglong>("bytesTotal");
    QTest::addColumn<int>("reports");
    QTest::addColumn<double>("lastPercent");

    // The three files hold 10 + 20 + 30 bytes.
    QTest::newRow("exact") << qulonglong(60) << 3 << 1.0;
    // The value is copied bytes divided by the announced total and is not capped: 60 / 40 gives
    // 1.5.
    QTest::newRow("too small") << qulonglong(40) << 3 << 1.5;
    // With a total of zero there is nothing to divide by, so no report may come at all, while the
    // installation itself still succeeds.
    QTest::newRow("zero") << qulonglong(0) << 0 << 0.0;
    QTest::newRow("sign bit set") << (qulonglong(1) << 63) << 0 << 0.0;
}

void tst_UnzipWorker::progress()
{
    QFETCH(qulonglong, bytesTotal);
    QFETCH(int, reports);
    QFETCH(double, lastPercent);

    // Each file lies one folder deeper than the one before, and each has its own size, so the sums
    // differ at every step whatever order the files are copied in.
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
    // Reports come at most every ProgressIntervalMs: the first file's, and always the last
    // one, whatever came between.
    if (reports == 0) {
        // The check for zero has to return here: the code below needs at least two reports and
        // reads a last value.
        QCOMPARE(progress.count(), 0);
        return;
    }
    // Two reports are certain, the first file's and the last one's. The one between depends on how
    // much time has passed, so the count is a range of 2 to 3 and not a fixed number.
    QVERIFY2(progress.count() >= 2 && progress.count() <= reports,
        qPrintable(QString::number(progress.count())));
    QStringList names;
    double previous = 0.0;
    for (const QList<QVariant> &report : progress) {
        // Strictly greater, starting from 0.0: a report that repeats a value, or one sent before
        // anything was copied, fails here.
        QVERIFY(report.at(0).toDouble() > previous);
        previous = report.at(0).toDouble();
        names << report.at(1).toString();
    }
    QCOMPARE(previous, lastPercent);
    // Reports carry the bare file name without its folders, so sub/deeper/c.txt appears as
    // "c.txt".
    const QStringList files({ "a.txt", "b.txt", "c.txt" });
    for (const QString &name : qAsConst(names))
        QVERIFY2(files.contains(name), qPrintable(name));
    // removeDuplicates() returns how many strings it dropped, so zero means that no file was
    // reported twice.
    QCOMPARE(names.removeDuplicates(), 0);
}

void tst_UnzipWorker::progressIsThrottled()
{
    // Many small files copied without the pause after each: one report per file would flood
    // the window's thread with more than it can show.
    QJsonArray entries;
    // The names spread over part0 to part5 through i % 6, which is why the listing below has files
    // + 6 lines, 606 in all. Each file holds 10 bytes, so the announced total of files * 10 is
    // exact and the last report has to be 1.0.
    const int files = 600;
    for (int i = 0; i < files; ++i)
        entries.append(testzip::file(
            QStringLiteral("part%1/file%2.txt").arg(i % 6).arg(i), QString(10, QLatin1Char('x'))));
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    // Without the pause the copy outruns the report interval, which is the case to test. With it,
    // the files themselves could be slow enough to hide a missing throttle.
    worker.setEntryPause(0);
    QSignalSpy progress(&worker, &UnzipWorker::progress);
    QSignalSpy done(&worker, &UnzipWorker::done);
    QElapsedTimer clock;
    clock.start();
    worker.doWork(zipPath(), qulonglong(files * 10), targetDir());
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(treeOf(targetDir()).size(), files + 6);
    // However long the whole took (a loaded machine only makes it longer), no two reports
    // came closer than the interval, and the last one says all is copied.
    const qint64 bound = elapsed / UnzipWorker::ProgressIntervalMs + 2;
    QVERIFY2(progress.count() >= 1 && progress.count() <= bound,
        qPrintable(QStringLiteral("%1 reports in %2 ms").arg(progress.count()).arg(elapsed)));
    QCOMPARE(progress.last().at(0).toDouble(), 1.0);
    QVERIFY(progress.last().at(1).toString().startsWith(QLatin1String("file")));
}

void tst_UnzipWorker::failures_data()
{
    // package is either a keyword that failures() turns into an archive or the literal bytes of
    // the file. inTheWay is "file:" or "dir:" with a path below the target, or empty.
    // unpackDirLeft is true only for the rows with code 2, where unpacking had succeeded and the
    // copy failed.
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unpackDirLeft");

    // The message as a pattern: a failed copy names the path it met (in the system's own
    // separators) and why.
    const QString copyFailed
        = QStringLiteral("Failed to copy files: .*[/\\\\]target[/\\\\]bin%1: .+");
    // Escaped because failures() treats every message as a pattern; the full stop would otherwise
    // match any character.
    const QString unzipFailed
        = QRegularExpression::escape(QStringLiteral("Failed to unzip install zip."));
    QTest::newRow("file where the archive has a folder")
        << QByteArray("valid") << QStringLiteral("file:bin") << true << 2
        << copyFailed.arg(QString()) << true;
    QTest::newRow("folder where the archive has a file")
        << QByteArray("valid") << QStringLiteral("dir:bin/app") << true << 2
        << copyFailed.arg(QStringLiteral("[/\\\\]app")) << true;
    QTest::newRow("missing target")
        << QByteArray("valid") << QString() << false << 1
        << QRegularExpression::escape(QStringLiteral("The target dir is not exist.")) << false;
    QTest::newRow("not a zip") << QByteArray("<html><body>Not Found</body></html>") << QString()
                               << true << 7 << unzipFailed << false;
    // A valid ZIP without entries counts as a failed unzip, not as an installation with nothing to
    // do.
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
        // The third argument names the entry to damage. It is the last one, so that the two files
        // in bin, one of them hidden, can be on the disk already when the checksum fails and have
        // to be cleaned up again.
        QCOMPARE(testzip::write(zipPath(), entries, QStringLiteral("z.txt")), QString());
    } else if (package == "empty") {
        QCOMPARE(testzip::write(zipPath(), QJsonArray()), QString());
    } else if (package != "none") {
        QVERIFY(writeFile(zipPath(), package));
    }
    if (package == "truncated") {
        QFile zip(zipPath());
        // The end record of a ZIP file without a comment takes 22 bytes, so a cut of 30 removes it
        // and reaches into the directory before it.
        QVERIFY(zip.resize(zip.size() - 30));
    }

    if (inTheWay.startsWith(QLatin1String("file:")))
        QVERIFY(writeFile(targetDir() + QLatin1Char('/') + inTheWay.mid(5), "in the way"));
    else if (inTheWay.startsWith(QLatin1String("dir:")))
        QVERIFY(QDir(targetDir()).mkpath(inTheWay.mid(4)));
    // Removes the folder that init() has just made. This is the row with code 1, and it must leave
    // nothing in the temporary directory either.
    if (!targetExists)
        QVERIFY(QDir(targetDir()).removeRecursively());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), code);
    // anchoredPattern() makes the pattern cover the whole message; a plain match would also accept
    // extra text before or after it.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(message))
                 .match(done.at(0).at(1).toString())
                 .hasMatch(),
        qPrintable(done.at(0).at(1).toString()));
    // An empty temporary directory is expected exactly when unpackDirLeft is false, so the check
    // works in both directions.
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
    // The harmless bin/app comes first, so a check made only while unpacking would have written
    // something by the time it meets the second name. Nothing may remain of either entry.
    QTest::newRow("parent folder")
        << QJsonArray { testzip::file(QStringLiteral("bin/app"), QStringLiteral("program")),
               testzip::file(QStringLiteral("../planted.txt"), QStringLiteral("planted")) };
    // The name starts inside the unpack directory and climbs out later, so looking only at its
    // beginning is not enough.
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
    // Resolves to the unpack directory itself and adds nothing to the tree; it is refused all the
    // same, as entryNames() also expects of the bare name.
    QTest::newRow("the folder itself") << QJsonArray { testzip::dir(QStringLiteral("./")) };
    QTest::newRow("one name twice")
        << QJsonArray { testzip::file(QStringLiteral("bin/app"), QStringLiteral("first")),
               testzip::file(QStringLiteral("bin/app"), QStringLiteral("second")) };
    QTest::newRow("a file where another entry needs a folder")
        << QJsonArray { testzip::file(QStringLiteral("bin"), QStringLiteral("file")),
               testzip::file(QStringLiteral("bin/app"), QStringLiteral("program")) };
    // Two different names in a legacy code page, which the forced UTF-8 decoding turns into
    // the same replacement characters.
    QTest::newRow("legacy names that merge once decoded")
        << QJsonArray { with(testzip::file(QStringLiteral("x"), QStringLiteral("first")),
                            QStringLiteral("rawname"), QStringLiteral("8f90")),
               with(testzip::file(QStringLiteral("y"), QStringLiteral("second")),
                   QStringLiteral("rawname"), QStringLiteral("8e91")) };
    // Qt reads a path that starts with ':' as one of its resources: such a name alone, handed
    // to QDir, lands in the working directory.
    QTest::newRow("name starting with a colon")
        << QJsonArray { testzip::file(QStringLiteral("bin/app"), QStringLiteral("program")),
               testzip::file(QStringLiteral(":stray.sh"), QStringLiteral("planted")) };
    QTest::newRow("folder starting with a colon") << QJsonArray { testzip::file(
        QStringLiteral(":data/inner.txt"), QStringLiteral("planted")) };
    QTest::newRow("inner part starting with a colon") << QJsonArray { testzip::file(
        QStringLiteral("data/:sub/inner.txt"), QStringLiteral("planted")) };
    // 5,000 bytes against a declared 100. The stored and the deflated row are separate since the
    // length shows up in different places: in the packed size for the one, only during decoding
    // for the other.
    const QString longData(5000, QLatin1Char('x'));
    QTest::newRow("stored entry longer than declared") << QJsonArray { with(
        testzip::file(QStringLiteral("big"), longData), QStringLiteral("declaredSize"), 100) };
    QTest::newRow("deflated entry longer than declared")
        << QJsonArray { with(with(testzip::file(QStringLiteral("big"), longData),
                                 QStringLiteral("method"), QStringLiteral("deflate")),
               QStringLiteral("declaredSize"), 100) };
}

void tst_UnzipWorker::hostileArchives()
{
    QFETCH(QJsonArray, entries);
#ifdef Q_OS_WIN
    if (QJsonDocument(entries).toJson().contains("@outside@"))
        QSKIP("the row names a folder of this run, which an archive made beforehand cannot hold");
#endif
    // The placeholder is replaced in the JSON text and not in each object, so it works wherever it
    // stands, in a file's name or in a link's target. It can only be done here, as outsideDir()
    // needs the folders that init() made.
    const QByteArray json
        = QJsonDocument(entries).toJson().replace("@outside@", QFile::encodeName(outsideDir()));
    QCOMPARE(testzip::write(zipPath(), QJsonDocument::fromJson(json).array()), QString());

    expectRefused();
    // A failed check inside expectRefused() has left only that helper, so without this test the
    // function would go on and report further failures of the same run.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(treeOf(outsideDir()), QStringList());
    QCOMPARE(treeOf(base->path()),
        QStringList({ "cwd/", "outside/", "package.zip", "target/", "tmp/" }));
}

void tst_UnzipWorker::hostileLayouts_data()
{
    QTest::addColumn<QJsonObject>("layout");

    // Three ordinary entries for the two rows with a wrong count. Taking the count of 2 at its
    // word would silently leave out one file, and the count of 4 would ask for a record that is
    // not there.
    const QJsonArray three { testzip::file(QStringLiteral("a.txt"), QStringLiteral("first")),
        testzip::file(QStringLiteral("b.txt"), QStringLiteral("second")),
        testzip::file(QStringLiteral("c.txt"), QStringLiteral("third")) };
    // Two central records over one local header: one stream unpacked under two names.
    QTest::newRow("two records, one local header") << QJsonObject {
        { "entries",
            QJsonArray { testzip::file(QStringLiteral("a1"), QStringLiteral("one stream")) } },
        { "aliases", QJsonArray { QJsonObject { { "name", "a2" }, { "of", "a1" } } } }
    };
    // An entry whose data hold the whole of the next one: the bytes are unpacked twice.
    QTest::newRow("one entry inside another") << QJsonObject { { "entries", QJsonArray() },
        { "nested",
            QJsonObject {
                { "outer", "outer.bin" }, { "inner", "inner.txt" }, { "data", "inside" } } } };
    // The end record claims fewer entries than the directory holds (or more): a reader that
    // trusts it installs a part of the product and calls it done.
    QTest::newRow("count smaller than the directory")
        << QJsonObject { { "entries", three }, { "count", 2 } };
    QTest::newRow("count larger than the directory")
        << QJsonObject { { "entries", three }, { "count", 4 } };
}

void tst_UnzipWorker::hostileLayouts()
{
    QFETCH(QJsonObject, layout);
    QCOMPARE(testzip::writeLayout(zipPath(), layout), QString());
    // The last statement of the test, so a failure in the helper needs no further check here.
    expectRefused();
}

void tst_UnzipWorker::entryCounts_data()
{
    // count is the real number of entries. The 16-bit field can hold at most 65,535, and 70,000 -
    // 65,536 = 4,464 is what remains of the larger one. Both rows leave out the Zip64 end record,
    // through noZip64End.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("zip64");

    // The end record's 16-bit count holds 0xFFFF here, which readers may take for "see the
    // Zip64 record".
    QTest::newRow("65,535 entries") << 65535 << false;
    // Without a Zip64 end record the count wraps to 4,464: only the directory's size tells.
    QTest::newRow("70,000 entries, no Zip64 end record") << 70000 << false;
}

void tst_UnzipWorker::entryCounts()
{
    QFETCH(int, count);
    QFETCH(bool, zip64);
#ifdef Q_OS_WIN
    QSKIP("tens of thousands of files take minutes under Wine; the Linux run counts them");
#endif
    QCOMPARE(testzip::writeLayout(zipPath(),
                 QJsonObject { { "entries", QJsonArray() },
                     { "many", QJsonObject { { "count", count }, { "folder", "f" } } },
                     { "noZip64End", !zip64 } }),
        QString());

    // Tens of thousands of files: on a tmpfs where there is one (as root), for speed.
    const QString volume = base->filePath(QStringLiteral("volume"));
    // The mount point has to exist before the mount, and the two folders in it can be made only
    // afterwards, because a mount hides whatever the folder held. If mounting fails, the test goes
    // on with the ordinary folders and is merely slower.
    QVERIFY(QDir().mkpath(volume));
    QString temp = tempDir();
    QString target = targetDir();
    if (tmpfs.mount(volume, QStringLiteral("256m"))) {
        temp = volume + QStringLiteral("/tmp");
        target = volume + QStringLiteral("/target");
        QVERIFY(QDir().mkpath(temp) && QDir().mkpath(target));
    }

    UnzipWorker worker;
    // The pause comes after each file and would be multiplied by 70,000 here.
    worker.setEntryPause(0);
    worker.setUnpackParent(temp);
    QSignalSpy done(&worker, &UnzipWorker::done);
    // A total of 0 turns the progress reports off, as the "zero" row of progress() shows; this
    // test does not need them.
    worker.doWork(zipPath(), 0, target);

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    const QStringList files = QDir(target + QStringLiteral("/f")).entryList(QDir::Files);
    QCOMPARE(files.size(), count);
    // All names are numbers padded to five digits, so the order by name is also the order by
    // number. With the right file count, "00000" in front and count - 1 at the end (69999 for the
    // second row), no entry was skipped or doubled.
    QCOMPARE(files.first(), QStringLiteral("00000"));
    QCOMPARE(files.last(), QStringLiteral("%1").arg(count - 1, 5, 10, QLatin1Char('0')));
    QCOMPARE(treeOf(workDir()), QStringList());
}

void tst_UnzipWorker::decodingStopsAtDeclaredSize_data()
{
    // dataSize is what the entry really decodes to and declaredSize what its record says. The long
    // rows exceed it tenfold, 1,000,000 against 100,000; the short ones miss it by a single byte,
    // 5,000 against 5,001.
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("declaredSize");

    // Far longer than declared, by more than the decoder's pieces: the decoding must stop at
    // the declared size, not find out at the end.
    for (const char *method : { "stored", "deflate", "bzip2", "lzma" }) {
        QTest::newRow(qPrintable(QStringLiteral("%1, longer").arg(method)))
            << QString::fromLatin1(method) << 1000 * 1000 << 100 * 1000;
        QTest::newRow(qPrintable(QStringLiteral("%1, one byte short").arg(method)))
            << QString::fromLatin1(method) << 5000 << 5001;
    }
}

void tst_UnzipWorker::decodingStopsAtDeclaredSize()
{
    QFETCH(QString, method);
    QFETCH(int, dataSize);
    QFETCH(int, declaredSize);

    // Numbers in a scrambled but repeatable order: "0 7919 5831 3743 ...", as 2 * 7919 % 10007 =
    // 5831. The text is plain ASCII, so its length in characters is its length in bytes. The
    // product is an int and fits up to i = 271181, or roughly 1.3 million characters, which limits
    // how far dataSize can grow.
    QString data;
    data.reserve(dataSize);
    for (int i = 0; data.size() < dataSize; ++i)
        data += QString::number(i * 7919 % 10007) + QLatin1Char(' ');
    data.truncate(dataSize);
    QCOMPARE(testzip::write(zipPath(),
                 { with(with(testzip::file(QStringLiteral("big"), data), QStringLiteral("method"),
                            method),
                     QStringLiteral("declaredSize"), declaredSize) }),
        QString());

    // Goes past UnzipWorker and drives the zipentry functions by hand, in the worker's place. Only
    // so can the test see how much was written before the decoder gave up, since a refused package
    // leaves nothing on the disk.
    QFile file(zipPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    zipentry::PackageReader package(file);
    QVector<zipentry::Record> records;
    QVERIFY(zipentry::readDirectory(package, &records));
    QCOMPARE(records.size(), 1);
    const zipentry::Record &record = records.first();
    // Makes sure that the false size reached the record. If the reader took the true one, the
    // decoding below would rightly succeed and the test would prove nothing.
    QCOMPARE(record.size, quint64(declaredSize));

    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    zipentry::EntryData in(package, record.dataOffset, record.packedSize);
    // Both kinds of row have to fail: data that go on past the declared size, and data that end
    // before it.
    QVERIFY(!zipentry::decode(record.method, in, out, record.size, record.crc));
    // The real point of the test: the limit holds for what was already written, not only for the
    // verdict. For the long rows at most 100,000 of the 1,000,000 bytes may have reached the
    // buffer.
    QVERIFY2(out.size() <= declaredSize, qPrintable(QString::number(out.size())));
    // What was written is the data's beginning, nothing else.
    QCOMPARE(out.data(), data.toUtf8().left(int(out.size())));
}

void tst_UnzipWorker::lzmaDictionaryIsCapped_data()
{
    // The dictionary size to put into the entry's LZMA header; a negative value leaves the
    // encoder's own in place. The second row asks for nearly 4 GiB to unpack 1 MiB of text.
    QTest::addColumn<qint64>("dictionary");

    QTest::newRow("as the encoder wrote it") << qint64(-1);
    QTest::newRow("4 GiB - 1") << qint64(0xFFFFFFFF);
}

void tst_UnzipWorker::lzmaDictionaryIsCapped()
{
#ifndef Q_OS_LINUX
    QSKIP("the peak of the process's memory is read from /proc");
#else
    QFETCH(qint64, dictionary);

    // The loop stops once the text has reached 1 << 20 = 1,048,576 characters, so it ends a few
    // characters above 1 MiB.
    QString text;
    for (int i = 0; text.size() < 1 << 20; ++i)
        text += QString::number(i * 7919 % 10007) + QLatin1Char(i % 13 ? ' ' : '\n');
    QJsonObject entry = with(testzip::file(QStringLiteral("bin/app"), text),
        QStringLiteral("method"), QStringLiteral("lzma"));
    if (dictionary >= 0)
        entry.insert(QStringLiteral("lzmaDictionary"), dictionary);
    QCOMPARE(testzip::write(zipPath(), { entry }), QString());

    // In a process of its own, whose peak belongs to this unpacking alone.
    QProcess helper;
    // Starts this same test binary again, where main() sees --unpack and runs unpackAndReport()
    // instead of the tests. The child inherits TMPDIR, so it unpacks into the folders of this row
    // and cleanup() removes what it leaves.
    helper.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--unpack"), zipPath(), targetDir() });
    QVERIFY(helper.waitForFinished(60000));
    const QByteArray report = helper.readAllStandardOutput();
    // The helper exits with 0 whatever the worker reported, so another number means that it
    // crashed or did not understand its arguments. The worker's own result is the first field of
    // the output.
    QCOMPARE(helper.exitCode(), 0);
    // The output is "code before peak", with both sizes in KiB and a single space between the
    // fields.
    const QStringList fields = QString::fromUtf8(report).split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0), QStringLiteral("0"));
    const qint64 before = fields.at(1).toLongLong();
    const qint64 peak = fields.at(2).toLongLong();
    // statusKib() returns -1 when it cannot read a value. Without this check, two failed readings
    // would give a difference of 0 and pass the limit below.
    QVERIFY(before > 0 && peak >= before);
    // The entry is 1 MiB: its dictionary and the buffers take a few MiB, not gigabytes.
    QVERIFY2(peak - before < 64 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(peak - before)));
    QCOMPARE(readFile(targetDir() + QStringLiteral("/bin/app")), text.toUtf8());
    QCOMPARE(treeOf(workDir()), QStringList());
#endif
}

void tst_UnzipWorker::methods_data()
{
    // declaredSize has two special values that methods() resolves: -1 keeps the true size, and -2
    // stands for one byte more than the data hold. Any other value is written as it is.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("declaredSize");
    QTest::addColumn<bool>("installed");

    const QString stub = QStringLiteral("#!/bin/sh\necho a self-extractor's stub\nexit 0\n");
    QTest::newRow("deflate") << "deflate" << QString() << -1 << true;
    QTest::newRow("bzip2") << "bzip2" << QString() << -1 << true;
    QTest::newRow("lzma") << "lzma" << QString() << -1 << true;
    QTest::newRow("deflate behind a stub") << "deflate" << stub << -1 << true;
    QTest::newRow("lzma behind a stub") << "lzma" << stub << -1 << true;
    QTest::newRow("bzip2 longer than declared") << "bzip2" << QString() << 1000 << false;
    QTest::newRow("lzma longer than declared") << "lzma" << QString() << 1000 << false;
    // The data end one byte before the declared size; the CRC is the data's own.
    QTest::newRow("deflate one byte short") << "deflate" << QString() << -2 << false;
    QTest::newRow("bzip2 one byte short") << "bzip2" << QString() << -2 << false;
    QTest::newRow("lzma one byte short") << "lzma" << QString() << -2 << false;
    QTest::newRow("stored one byte short") << "stored" << QString() << -2 << false;
}

void tst_UnzipWorker::methods()
{
    QFETCH(QString, method);
    QFETCH(QString, prefix);
    QFETCH(int, declaredSize);
    QFETCH(bool, installed);

    // 3,000 numbers, each with a space or, after every thirteenth, a line break. That makes at
    // least 6,000 bytes, well above the declared 1,000 of the "longer than declared" rows.
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QString::number(i * 7919 % 10007) + QLatin1Char(i % 13 ? ' ' : '\n');
    QJsonObject program = with(
        testzip::file(QStringLiteral("bin/app"), text, 0100755), QStringLiteral("method"), method);
    if (declaredSize >= 0)
        program.insert(QStringLiteral("declaredSize"), declaredSize);
    else if (declaredSize == -2)
        program.insert(QStringLiteral("declaredSize"), text.toUtf8().size() + 1);
    // The small second entry uses the same method and its true size. In the refused rows it shows
    // that one bad entry turns away the whole package, not only itself.
    const QJsonArray entries { program,
        with(testzip::file(QStringLiteral("readme.txt"), QStringLiteral("read me")),
            QStringLiteral("method"), method) };
    // The empty third argument means that no entry is damaged. The fourth is put in front of the
    // archive, so in the stub rows the entries do not start at the beginning of the file.
    QCOMPARE(testzip::write(zipPath(), entries, QString(), prefix), QString());
    if (!installed) {
        expectRefused();
        return;
    }

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(readFile(targetDir() + QStringLiteral("/bin/app")), text.toUtf8());
    QCOMPARE(readFile(targetDir() + QStringLiteral("/readme.txt")), QByteArray("read me"));
#ifdef Q_OS_UNIX
    // The archive stores 0100755; the leading digits give the file type and only the permissions
    // 0755 reach the disk.
    QCOMPARE(modeOf(targetDir() + QStringLiteral("/bin/app")), 0755);
#endif
}

void tst_UnzipWorker::largeEntries_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("damaged");
    for (const char *method : { "stored", "deflate", "bzip2", "lzma" })
        QTest::newRow(method) << QString::fromLatin1(method) << false;
    // A stored entry's first byte changed: only a CRC carried over every piece of the entry
    // sees it.
    QTest::newRow("stored, first byte changed") << QStringLiteral("stored") << true;
}

// An entry of several of the reader's and the decoder's pieces, of a size that is no multiple
// of theirs, whose data start at an odd place in the package, between two small entries.
void tst_UnzipWorker::largeEntries()
{
    QFETCH(QString, method);
    QFETCH(bool, damaged);

    // A fixed seed gives the same letters in every run, so a failure can be repeated. Random
    // letters also compress badly, which keeps the packed data large for every method.
    QRandomGenerator generator(25);
    QString text;
    text.reserve(1300007);
    while (text.size() < 1300007)
        text += QLatin1Char(char('a' + generator.bounded(26)));
    // The small entries on both sides show that reading a long entry neither starts too early nor
    // runs into its neighbour.
    const QJsonArray entries {
        testzip::file(QStringLiteral("a.txt"), QStringLiteral("before")),
        with(testzip::file(QStringLiteral("data/large.bin"), text), QStringLiteral("method"),
            method),
        testzip::file(QStringLiteral("z.txt"), QStringLiteral("after")),
    };
    QCOMPARE(
        testzip::write(zipPath(), entries, damaged ? QStringLiteral("data/large.bin") : QString()),
        QString());
    if (damaged) {
        expectRefused();
        return;
    }

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY(readFile(targetDir() + QStringLiteral("/data/large.bin")) == text.toLatin1());
    QCOMPARE(readFile(targetDir() + QStringLiteral("/a.txt")), QByteArray("before"));
    QCOMPARE(readFile(targetDir() + QStringLiteral("/z.txt")), QByteArray("after"));
}

void tst_UnzipWorker::entryNames_data()
{
    // safe is the expected answer of isSafeEntryName(), which gets the name alone, without an
    // archive or a disk. Rows that depend on the platform use onWindows.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    QTest::newRow("plain file") << QStringLiteral("bin/app") << true;
    QTest::newRow("folder") << QStringLiteral("share/doc/") << true;
    // Two dots are refused only as a whole component; inside a longer name they are ordinary
    // characters.
    QTest::newRow("dots inside names") << QStringLiteral("..a/b../c..d") << true;
    QTest::newRow("unicode") << QStringLiteral("données/日本語.txt") << true;
    // The limit is per component: 255 characters pass here and 256 are refused further down. Entry
    // names may be longer in total, as they consist of several components.
    QTest::newRow("longest component") << QString(255, QLatin1Char('a')) << true;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("parent of the parent") << QStringLiteral("a/../../x") << false;
    // This path stays inside the folder once it is resolved, yet it is refused: any ".." component
    // is enough, and no path arithmetic decides.
    QTest::newRow("parent and back in") << QStringLiteral("a/../a/x") << false;
    QTest::newRow("absolute") << QStringLiteral("/x") << false;
    QTest::newRow("drive letter") << QStringLiteral("C:x") << false;
    QTest::newRow("drive letter and root") << QStringLiteral("c:/x") << false;
    QTest::newRow("backslash parent") << QStringLiteral("..\\x") << false;
    QTest::newRow("backslash inside") << QStringLiteral("a\\b") << false;
    // "name:stream" on NTFS writes a hidden stream of another file; elsewhere ':' is a letter.
#ifdef Q_OS_WIN
    const bool onWindows = true;
#else
    const bool onWindows = false;
#endif
    // Not every colon is refused off Windows. One letter before it ("C:x") or none (":x") is
    // refused everywhere, while these two names with longer parts are allowed there.
    QTest::newRow("colon inside a name") << QStringLiteral("data/readme.txt:hidden") << !onWindows;
    QTest::newRow("colon at the end") << QStringLiteral("data:") << !onWindows;
    QTest::newRow("leading colon") << QStringLiteral(":x") << false;
    QTest::newRow("only a dot") << QStringLiteral(".") << false;
    QTest::newRow("the folder itself") << QStringLiteral("./") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("component too long") << QString(256, QLatin1Char('a')) << false;
    // 128 characters of two bytes each in UTF-8; Windows counts UTF-16 units, and takes 255.
    QTest::newRow("component too long in bytes") << QString(128, QChar(0x00e9)) << onWindows;
    // Twenty components of 100 characters with 19 slashes make 2,019 characters. Each part is far
    // below the limit of 255, so only the total length can be the reason for the refusal.
    QStringList parts;
    for (int i = 0; i < 20; ++i)
        parts << QString(100, QLatin1Char('a' + i));
    QTest::newRow("very long name") << parts.join(QLatin1Char('/')) << false;
}

void tst_UnzipWorker::entryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(UnzipWorker::isSafeEntryName(name), safe);
}

void tst_UnzipWorker::collidingNames_data()
{
    // colliding is the name that collidingEntryName() should return: the later of the two that
    // clash, spelled as in the list. An empty string means that there is no clash.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("colliding");

    // Lists bin/ and also a file in it. An entry for a folder and the same folder implied by a
    // path are no clash.
    const QStringList tree { "bin/", "bin/app", "share/doc/readme.txt", "top.txt" };
    QTest::newRow("distinct") << tree << false << QString();
    QTest::newRow("distinct, ignoring case") << tree << true << QString();
    // The same folder may be listed any number of times, since making it again changes nothing.
    // The next row shows that a file may not.
    QTest::newRow("one folder twice") << QStringList { "d/", "d/a", "d/" } << false << QString();
    QTest::newRow("one file twice") << QStringList { "a.txt", "b", "a.txt" } << false << "a.txt";
    QTest::newRow("folder under a file") << QStringList { "a", "a/b" } << false << "a/b";
    // The reverse order of the row before. The folder "a" exists only because of "a/b", so implied
    // folders have to be remembered too, or this clash would be missed.
    QTest::newRow("file over a folder") << QStringList { "a/b", "a" } << false << "a";
    QTest::newRow("file over a listed folder") << QStringList { "a/", "a" } << false << "a";
    QTest::newRow("letter case kept")
        << QStringList { "Readme.txt", "README.TXT" } << false << QString();
    QTest::newRow("letter case ignored")
        << QStringList { "Readme.txt", "README.TXT" } << true << "README.TXT";
    // Folders that differ in case are one folder where case is ignored: their files merge.
    QTest::newRow("folders in two cases")
        << QStringList { "Bin/app", "bin/tool" } << true << QString();
    QTest::newRow("file against a folder in another case")
        << QStringList { "bin/app", "BIN" } << true << "BIN";
    // Two replacement characters, the form that undecodable bytes take. The first two names share
    // a folder of that name without harm; the third wants a file in its place.
    const QString replaced(2, QChar::ReplacementCharacter);
    QTest::newRow("decoded legacy names")
        << QStringList { replaced + "/a", replaced + "/b", replaced } << false << replaced;
}

void tst_UnzipWorker::collidingNames()
{
    QFETCH(QStringList, names);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, colliding);
    QCOMPARE(UnzipWorker::collidingEntryName(
                 names, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive),
        colliding);
}

void tst_UnzipWorker::legacyNamesThatStayDistinct()
{
    // Legacy names that decode to different names, and names that differ only in letter case
    // (this file system tells them apart): every file arrives under a name of its own.
#ifdef Q_OS_WIN
    QSKIP("names that differ only in letter case are one name here; collidingNames covers that");
#endif
    // The raw bytes replace the names "x" and "y". In each pair the first byte still decodes and
    // the second does not, so the results differ in their first letter, A and B, and do not clash.
    const QJsonArray entries {
        with(testzip::file(QStringLiteral("x"), QStringLiteral("first")), QStringLiteral("rawname"),
            QStringLiteral("418f")),
        with(testzip::file(QStringLiteral("y"), QStringLiteral("second")),
            QStringLiteral("rawname"), QStringLiteral("428f")),
        testzip::file(QStringLiteral("Readme.txt"), QStringLiteral("third")),
        testzip::file(QStringLiteral("README.TXT"), QStringLiteral("fourth")),
    };
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    const QString replacement(QChar::ReplacementCharacter);
    QCOMPARE(treeOf(targetDir()),
        QStringList({ "A" + replacement, "B" + replacement, "README.TXT", "Readme.txt" }));
    // The content is checked as well as the name, so two entries that had swapped their files
    // would be noticed.
    QCOMPARE(readFile(targetDir() + "/B" + replacement), QByteArray("second"));
}

void tst_UnzipWorker::declaredSizesBeyondFreeSpace_data()
{
    // size is what the large entry unpacks to. sharedVolume chooses between a small volume for the
    // temporary directory alone and one that holds both the temporary and the target folder.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sharedVolume");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // A 256 KiB temporary volume and a megabyte: the unpacking alone would not fit.
    // The message as a pattern: it names the volume, what is needed there and what is free.
    QTest::newRow("beyond the temporary volume")
        << (1 << 20) << false << 7
        << QStringLiteral("Failed to unzip install zip: Not enough space on /\\S+/tmp: 1 MB "
                          "needed, 262 kB free\\.");
    // 600 KiB on one 1 MiB volume for the unpacked tree and the install directory: it fits
    // once, not twice. The copy is refused before anything is unpacked, not found out late.
    QTest::newRow("twice on one volume")
        << 600 * 1024 << true << 2
        << QStringLiteral("Failed to copy files: Not enough space on /\\S+/volume: 1.2 MB "
                          "needed, 1 MB free\\.");
}

void tst_UnzipWorker::declaredSizesBeyondFreeSpace()
{
    QFETCH(int, size);
    QFETCH(bool, sharedVolume);
    QFETCH(int, code);
    QFETCH(QString, message);

    const QString volume = base->filePath(QStringLiteral("volume"));
    QVERIFY(QDir().mkpath(volume));
    // The mount goes directly over tempDir() in one case and over the parent of two new folders in
    // the other. Without root there is no small volume to fill, so the test is skipped.
    if (!tmpfs.mount(sharedVolume ? volume : tempDir(),
            sharedVolume ? QStringLiteral("1m") : QStringLiteral("256k")))
        QSKIP("needs root to mount a small tmpfs");
    // In the shared case the folders can be made only now, inside the mounted volume; before the
    // mount they would have been hidden by it.
    QString temp = tempDir();
    QString target = targetDir();
    if (sharedVolume) {
        temp = volume + QStringLiteral("/tmp");
        target = volume + QStringLiteral("/target");
        QVERIFY(QDir().mkpath(temp));
        QVERIFY(QDir().mkpath(target));
    }
    // Zeros deflate to almost nothing: the archive is small, its declared size not.
    const QJsonArray entries {
        testzip::file(QStringLiteral("small.txt"), QStringLiteral("small")),
        with(testzip::file(QStringLiteral("zeros"), QString(size, QLatin1Char('0'))),
            QStringLiteral("method"), QStringLiteral("deflate")),
    };
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    worker.setUnpackParent(temp);
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, target);

    QCOMPARE(done.count(), 1);
    // The numbers in the messages are decimal units: 256 KiB = 262,144 bytes reads as 262 kB, and
    // 2 * 614,400 = 1,228,800 bytes reads as 1.2 MB. In the second row the code is 2, for the
    // copy, although no copying has begun.
    QCOMPARE(done.at(0).at(0).toInt(), code);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(message))
                 .match(done.at(0).at(1).toString())
                 .hasMatch(),
        qPrintable(done.at(0).at(1).toString()));
    QCOMPARE(treeOf(target), QStringList());
    // The temporary folder is empty in the second row too, where unpacking alone would have
    // fitted. This shows that the space for both steps is checked before the first file is
    // written.
    QCOMPARE(treeOf(temp), QStringList());
    QCOMPARE(treeOf(workDir()), QStringList());
}

void tst_UnzipWorker::writeFailureNamesItsReason()
{
    // Every file takes at least a page of the volume, whatever its declared size: three hundred
    // one-byte files pass the free-space check of a 256 KiB volume and then fill it.
    if (!tmpfs.mount(tempDir(), QStringLiteral("256k")))
        QSKIP("needs root to mount a small tmpfs");
    QJsonArray entries;
    // The declared sizes add up to 300 bytes. With pages of 4 KiB the volume has room for at most
    // 64 such files, so writing has to fail long before the last one.
    for (int i = 0; i < 300; ++i)
        entries.append(testzip::file(QStringLiteral("f%1").arg(i), QStringLiteral("x")));
    QCOMPARE(testzip::write(zipPath(), entries), QString());

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 300, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), int(InstallError::UnzipFailed));
    const QString message = done.at(0).at(1).toString();
    // Which file meets the full volume depends on the page size, so the pattern accepts any number
    // after the "f" but insists on the system's own wording of the reason.
    QVERIFY2(QRegularExpression(
                 QRegularExpression::anchoredPattern(QStringLiteral(
                     "Failed to unzip install zip: /\\S+/f\\d+: No space left on device")))
                 .match(message)
                 .hasMatch(),
        qPrintable(message));
    QCOMPARE(treeOf(targetDir()), QStringList());
    // The files written before the failure have to be removed again, although the volume was full
    // at that moment.
    QCOMPARE(treeOf(tempDir()), QStringList());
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
    // Permissions do not bind root, so the two kinds of account need different obstacles. For root
    // the file itself is made immutable; for others the folder loses its write permission, which
    // is what Unix asks for when a file in it is removed.
    if (geteuid() == 0) {
        // Root removes files from read-only folders, but not an immutable file.
        if (!setImmutable(old, true))
            QSKIP("chattr +i is not available on this file system; the folder-in-the-way row "
                  "of failures() covers a target that cannot be removed");
        // Recorded only once the attribute is set, so that cleanup() takes it off even if a check
        // below fails.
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
    // The old program is still whole: the worker must not empty or shorten it before it knows that
    // it can be replaced.
    QCOMPARE(readFile(old), QByteArray("old program"));
}

void tst_UnzipWorker::readOnlyTarget()
{
    QCOMPARE(testzip::write(zipPath(),
                 { testzip::file(QStringLiteral("bin/app"), QStringLiteral("new program")) }),
        QString());
    const QString bin = targetDir() + QStringLiteral("/bin");
    // The folder exists but is empty, so nothing has to be removed first. Unlike in
    // fileThatCannotBeRemoved(), it is creating the new file that fails.
    QVERIFY(QDir().mkpath(bin));
#ifndef Q_OS_UNIX
    QSKIP("a folder that refuses new files is made with Unix modes or chattr");
#else
    if (geteuid() == 0) {
        // Root writes into read-only folders, but not into an immutable one.
        if (!setImmutable(bin, true))
            QSKIP("chattr +i is not available on this file system");
        immutablePath = bin;
    } else {
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    }
#endif

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 2);
    // The system's reason, for the file it met.
    const QString message = done.at(0).at(1).toString();
    const QString prefix = QStringLiteral("Failed to copy files: %1/bin/app: ").arg(targetDir());
    // Three conditions: the message names the file it met, something follows the colon, and that
    // is not the placeholder text for a missing error code. The wording itself differs between
    // root and other users, so it is not compared.
    QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size()
            && !message.contains(QLatin1String("Unknown error")),
        qPrintable(message));
    QCOMPARE(treeOf(targetDir()), QStringList({ "bin/" }));
}

void tst_UnzipWorker::permissionsAreTamed()
{
#ifndef Q_OS_UNIX
    QSKIP("only Unix keeps the modes of the archive");
#else
    // Each mode has something to lose: 0104777 the set-user-id bit and write access for all,
    // 0102775 the set-group-id bit, 0100666 and the folder's 040777 write access for all.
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
    // Where the working folder shares the install dir's file system, the unpacked files
    // moved into it: what is left of the unpacked tree must be tamed too.
    for (const QString &root : { targetDir(), unpackDir }) {
        for (const char *name : { "open", "open/setuid", "open/setgid", "open/shared.txt" }) {
            const QString path = root + QLatin1Char('/') + QLatin1String(name);
            struct stat status
            {
            };
            // Only the unpack directory may lack a file, because it was moved. In the target a
            // missing file is an error, which the stat() below reports.
            if (root == unpackDir && !QFileInfo::exists(path))
                continue;
            QVERIFY2(::stat(QFile::encodeName(path).constData(), &status) == 0, qPrintable(path));
            QVERIFY2((status.st_mode & (S_ISUID | S_ISGID | S_IWOTH)) == 0, qPrintable(path));
        }
    }
    // The other bits must stay. Without these checks, a worker that simply gave every file a mode
    // of 0600 would pass the loop above.
    QVERIFY(QFileInfo(targetDir() + QStringLiteral("/open/setuid")).permission(QFile::ExeOwner));
    QVERIFY(QFileInfo(targetDir() + QStringLiteral("/open/setgid")).permission(QFile::ExeGroup));
    QVERIFY(
        QFileInfo(targetDir() + QStringLiteral("/open/shared.txt")).permission(QFile::WriteGroup));
#endif
}

void tst_UnzipWorker::modes_data()
{
    // stored is the mode as the archive holds it, with the file type; installed is the mode
    // expected on the disk, without it.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("installed");

    // Run as root, the first row is the one that the running account's access would widen
    // (to 0710); only its world-write bit goes.
    QTest::newRow("owner may only read") << 0100412 << 0410;
    QTest::newRow("executable") << 0100755 << 0755;
    QTest::newRow("private") << 0100600 << 0600;
    // Only the write bit of the last digit goes: 7 becomes 5, so 0567 turns into 0565, and owner
    // and group keep what they had.
    QTest::newRow("world-writable") << 0100567 << 0565;
    QTest::newRow("set-user-id") << 0104755 << 0755;
    QTest::newRow("set-group-id") << 0102750 << 0750;
    QTest::newRow("sticky") << 0101775 << 0775;
    QTest::newRow("no type bits") << 0640 << 0640;
    // Made on MS-DOS: the external attributes hold no Unix mode.
    QTest::newRow("no mode stored") << 0 << 0644;
}

void tst_UnzipWorker::modes()
{
    QFETCH(int, stored);
    QFETCH(int, installed);
#ifndef Q_OS_UNIX
    QSKIP("only Unix keeps the modes of the archive");
#endif

    // Says which system made the entry: in ZIP files 3 means Unix and 0 MS-DOS. The row without a
    // mode uses 0, so that its zero is read as "no mode" and not as a file that nobody may open.
    const int system = stored ? 3 : 0;
    // The same permissions go onto a file and a folder. For the folder, & 07777 drops the
    // regular-file type and | 040000 puts the folder type in its place. The entry folder/inside
    // proves that files can still be written into a folder whose stored mode would forbid it.
    const QJsonArray entries {
        with(testzip::file(QStringLiteral("sub/file"), QStringLiteral("data"), stored),
            QStringLiteral("system"), system),
        with(testzip::dir(QStringLiteral("folder/"), (stored & 07777) | 040000),
            QStringLiteral("system"), system),
        testzip::file(QStringLiteral("folder/inside"), QStringLiteral("data")),
    };
    QCOMPARE(testzip::write(zipPath(), entries), QString());
    // An older installation's folder keeps its mode.
    QVERIFY(QDir().mkpath(targetDir() + QStringLiteral("/sub")));
    // 0700 is neither a default nor a mode from the table, so a worker that reset the folder's
    // mode would be noticed below.
    QVERIFY(QFile::setPermissions(targetDir() + QStringLiteral("/sub"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    worker.doWork(zipPath(), 100, targetDir());
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 0);

    // A folder keeps its owner's access, whatever the archive says: the installer walks it.
    const int folderMode = stored ? installed | 0700 : 0755;
    QCOMPARE(modeOf(targetDir() + QStringLiteral("/sub/file")), installed);
    QCOMPARE(modeOf(targetDir() + QStringLiteral("/sub")), 0700);
    QCOMPARE(modeOf(targetDir() + QStringLiteral("/folder")), folderMode);
    QCOMPARE(modeOf(targetDir() + QStringLiteral("/folder/inside")), 0644);
}

void tst_UnzipWorker::corpus_data()
{
    QTest::addColumn<QString>("archive");
    const QDir corpus(QString::fromUtf8(CorpusDir));
    const QStringList archives = corpus.entryList({ QStringLiteral("*.zip") }, QDir::Files);
    // A skip inside a _data slot skips the whole test, so a checkout without the corpus does not
    // fail. An empty table would not tell anyone why nothing ran.
    if (archives.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no ZIP corpus at %1 (it lies beside the clone as "
                                        "../shared/zipcorpus)")
                             .arg(corpus.absolutePath())));
    // The path is made absolute here, because init() changes the working directory between this
    // function and the test itself.
    for (const QString &name : archives)
        QTest::newRow(qPrintable(name)) << corpus.absoluteFilePath(name);
}

void tst_UnzipWorker::corpus()
{
    QFETCH(QString, archive);
#ifdef Q_OS_WIN
    QSKIP("the reference unpackers are Python programs, which a Windows test cannot start");
#endif

    // What two unpackers that do not share code make of the archive.
    const QString reference = base->filePath(QStringLiteral("reference"));
    QProcess oracle;
    oracle.start(QStringLiteral("python3"),
        { QStringLiteral(TESTS_SOURCE_DIR "/install/ziporacle.py"), archive, reference });
    // Two minutes are allowed for the reference. Should it fail, its error output becomes the
    // message, so that trouble with Python is not mistaken for a fault of the worker.
    QVERIFY2(oracle.waitForFinished(120000) && oracle.exitCode() == 0,
        qPrintable(oracle.readAllStandardError()));
    // The verdict is a JSON object: kind says how the archive is to be judged, and modes maps each
    // path to its expected mode. Output that is not JSON gives an empty object and so an empty
    // kind, which is caught just below.
    const QJsonObject verdict = QJsonDocument::fromJson(oracle.readAllStandardOutput()).object();
    const QString kind = verdict.value(QStringLiteral("kind")).toString();
    QVERIFY2(!kind.isEmpty(), "ziporacle.py gave no verdict");

    // On a thread of its own, so that a hang fails this row instead of the whole run.
    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    const std::unique_ptr<QThread> thread(
        QThread::create([&] { worker.doWork(archive, 100, targetDir()); }));
    thread->start();
    // Returning from here would destroy the worker, the spy and the thread object while the thread
    // still uses them, so a run of more than 60 seconds ends the process and names the archive.
    if (!thread->wait(60000))
        qFatal("the worker hangs on %s", qPrintable(archive));
    // Read only after wait() has returned, when the other thread can no longer add to the spy.
    QCOMPARE(done.count(), 1);
    const int code = done.at(0).at(0).toInt();
    const QStringList installed = treeOf(targetDir());
    QCOMPARE(treeOf(outsideDir()), QStringList());

    // The strictest case: the same names, the same modes and the same bytes as the reference, and
    // success is required.
    if (kind == QLatin1String("plain")) {
        QCOMPARE(code, 0);
        QCOMPARE(installed, treeOf(reference));
        const QJsonObject modes = verdict.value(QStringLiteral("modes")).toObject();
        for (const QString &path : installed) {
            const QString file = targetDir() + QLatin1Char('/') + path;
            // treeOf() marks folders with a trailing slash, which the keys of modes lack, so
            // "bin/" is looked up as "bin". A path that is missing there reads as 0 and fails the
            // comparison.
            QCOMPARE(modeOf(file),
                modes.value(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path).toInt());
            if (!path.endsWith(QLatin1Char('/')))
                QVERIFY2(readFile(file) == readFile(reference + QLatin1Char('/') + path),
                    qPrintable(path));
        }
        return;
    }
    // An archive with legacy names may be installed or refused. If it was refused, this block is
    // passed over and the checks at the end apply, as for every other kind.
    if (kind == QLatin1String("legacy") && code == 0) {
        // Every file under a name of its own: as many files, with the same contents.
        const auto contents = [](const QString &root) {
            QList<QByteArray> all;
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                all << readFile(it.next());
            // Names may be decoded differently by the two sides, so only the contents can be
            // compared, and sorting takes the order of the names out of it. Equal contents are
            // kept as duplicates, so a lost copy changes the length of the list.
            std::sort(all.begin(), all.end());
            return all;
        };
        QCOMPARE(contents(targetDir()), contents(reference));
        return;
    }
    QCOMPARE(code, 7);
    QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("Failed to unzip install zip."));
    QCOMPARE(installed, QStringList());
    QCOMPARE(treeOf(tempDir()), QStringList());
}

void tst_UnzipWorker::cancelledBeforeStart()
{
    QCOMPARE(
        testzip::write(zipPath(), { testzip::file(QStringLiteral("a.txt"), QStringLiteral("a")) }),
        QString());
    UnzipWorker worker;
    QSignalSpy done(&worker, &UnzipWorker::done);
    // The flag is set before doWork() and must still hold when it starts; a worker that cleared it
    // on entry would install the file.
    worker.cancel();
    worker.doWork(zipPath(), 100, targetDir());

    // A cancelled run ends without a done signal. The caller asked for it and gets neither a
    // success nor an error to show.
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
    // The connection above is direct, so cancel() runs inside the worker's own emit, after the
    // first file has been copied and before the next one is begun. Ten files leave enough work for
    // a late reaction to show.
    worker.doWork(zipPath(), 40, targetDir());

    QCOMPARE(done.count(), 0);
    // One report and no more: the final report, which otherwise comes in any case, must not follow
    // a cancelled copy.
    QCOMPARE(progress.count(), 1);
    // A cancelled copy takes back what it wrote.
    QCOMPARE(treeOf(targetDir()).size(), 0);
}

namespace {

#ifdef Q_OS_LINUX
// A field of /proc/self/status, in KiB.
qint64 statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // readAll() is needed because files under /proc claim a size of 0, which makes it unwise to
    // loop until the end of the file is reported.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field has to include its colon, as it is cut off by length: "VmSize:  123456 kB"
        // becomes "123456 kB" after mid() and trimmed(), and the part before the space is the
        // number.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
#endif

// The helper side of the memory test: unpacks and copies one package and prints the result
// code, the process's size before and its peak after, in KiB.
int unpackAndReport(const QString &zip, const QString &target)
{
    UnzipWorker worker;
    worker.setEntryPause(0);
    // Stays at -1 if the worker never emits done, so the parent, which expects "0", sees a failure
    // and not a success.
    int code = -1;
    QObject::connect(&worker, &UnzipWorker::done, [&code](int error) { code = error; });
#ifdef Q_OS_LINUX
    // Taken after the worker has been constructed and just before it starts, so the difference to
    // the peak covers the unpacking and not the start of the program.
    const qint64 before = statusKib("VmSize:");
    worker.doWork(zip, 0, target);
    const qint64 peak = statusKib("VmPeak:");
#else
    const qint64 before = 0;
    worker.doWork(zip, 0, target);
    const qint64 peak = 0;
#endif
    // The temporary stream writes out its buffer when it is destroyed at the end of this
    // statement, so the line is complete before the process exits.
    QTextStream(stdout) << code << ' ' << before << ' ' << peak;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Checked before QtTest sees the arguments, since it would reject an option that it does not
    // know. All four must be there: the program, --unpack, the package and the target.
    if (argc == 4 && qstrcmp(argv[1], "--unpack") == 0) {
        QCoreApplication app(argc, argv);
        return unpackAndReport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    // The application object has to exist before the tests run: lzmaDictionaryIsCapped() asks it
    // for the path of this binary.
    QCoreApplication app(argc, argv);
    tst_UnzipWorker test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_unzipworker.moc"
