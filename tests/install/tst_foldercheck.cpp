/*
 * Runs FolderCheck against the real file system and real processes. Rows in problems_data pair a
 * folder with a preparation keyword; problems builds that state under a fresh temporary folder,
 * calls FolderCheck::of and compares the reported problem. The last test feeds the result of
 * processesUsingFolder to endProcesses and checks which of two running programs survives. The rows
 * prepared with "root" or "open" are skipped unless the test runs as root.
 */
#include "install/foldercheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// QTest keeps column values by meta type, so addColumn and QFETCH need the enum declared here.
Q_DECLARE_METATYPE(FolderCheck::Problem)

class tst_FolderCheck final : public QObject
{
    Q_OBJECT

private slots:
    void problems_data();
    void problems();
    void endsOnlyWhatStillUsesTheFolder();
};

namespace {

// The parent folder must exist already. A failed open is recorded as a test failure but leaves
// only this helper, not the calling test.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

void tst_FolderCheck::problems_data()
{
    // The folder, relative to a temporary one ('@' stands for it), and what to put there first.
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<FolderCheck::Problem>("expected");

    using P = FolderCheck::Problem;
    QTest::newRow("not there yet") << "@/Demo" << "" << P::None;
    QTest::newRow("empty folder") << "@/Demo" << "mkdir" << P::None;
    QTest::newRow("earlier installation") << "@/Demo" << "earlier" << P::None;
    // Differs from "earlier" only by the absent "uninst" file: the program's name alone does not
    // make a folder an earlier installation.
    QTest::newRow("program without uninstaller") << "@/Demo" << "program" << P::ForeignFiles;
    QTest::newRow("other files") << "@/Demo" << "foreign" << P::ForeignFiles;
    QTest::newRow("hidden file only") << "@/Demo" << "hidden" << P::ForeignFiles;
    QTest::newRow("a file") << "@/Demo" << "file" << P::NotAFolder;
    QTest::newRow("relative") << "Demo" << "" << P::NotAbsolute;
    QTest::newRow("empty") << "" << "" << P::NotAbsolute;
    // NotAbsolute covers more than relative paths: the root itself and, in the next row, a folder
    // whose parent does not exist.
    QTest::newRow("root") << "/" << "" << P::NotAbsolute;
    QTest::newRow("parent missing") << "@/missing/Demo" << "" << P::NotAbsolute;
    // Root's refusals come before the folder's contents are looked at.
    QTest::newRow("system folder") << "/etc" << "root" << P::SystemFolder;
    QTest::newRow("open to others, foreign files") << "@/open/Demo" << "open" << P::OpenToOtherAccounts;
}

void tst_FolderCheck::problems()
{
    QFETCH(QString, dir);
    QFETCH(QString, prepare);
    QFETCH(FolderCheck::Problem, expected);

    if ((prepare == "root" || prepare == "open") && ::geteuid() != 0)
        QSKIP("root's refusals apply to root only");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Only root's own folders above the test's: a temporary folder of another account's would
    // be open to it.
    QVERIFY(QFile::setPermissions(base.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Rows without '@' keep their path, so "/etc" and "/" are checked as they stand; their
    // keywords create nothing there.
    dir.replace(QLatin1Char('@'), base.path());
    const QString program = QStringLiteral("demo");
    if (prepare == "mkdir" || prepare == "earlier" || prepare == "program"
        || prepare == "foreign" || prepare == "hidden")
        QVERIFY(QDir().mkpath(dir));
    if (prepare == "earlier" || prepare == "program")
        touch(QDir(dir).filePath(program));
    if (prepare == "earlier")
        touch(QDir(dir).filePath("uninst"));
    if (prepare == "foreign")
        touch(QDir(dir).filePath("notes.txt"));
    if (prepare == "hidden")
        touch(QDir(dir).filePath(".cache"));
    if (prepare == "file")
        touch(dir);
    if (prepare == "open") {
        QVERIFY(QDir().mkpath(dir));
        touch(QDir(dir).filePath("notes.txt"));
        // Opens the parent, not the folder itself: for "@/open/Demo" that is "open". An explicit
        // chmod is needed because the umask limits the mode mkpath gives.
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(dir).path()).constData(), 0777) == 0);
    }

    const FolderCheck check = FolderCheck::of(dir, program);
    QCOMPARE(check.problem, expected);
    if (expected == FolderCheck::Problem::OpenToOtherAccounts)
        QCOMPARE(check.openFolder, QDir::toNativeSeparators(QFileInfo(dir).path()));
}

void tst_FolderCheck::endsOnlyWhatStillUsesTheFolder()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath("Demo");
    QVERIFY(QDir().mkpath(folder));
    const QString sleep = QStandardPaths::findExecutable("sleep");
    QVERIFY(!sleep.isEmpty());
    const QString inside = QDir(folder).filePath("demo");
    // QFile::copy carries the permissions over, so the copy can be run, and its executable then
    // lies inside the folder.
    QVERIFY(QFile::copy(sleep, inside));

    QProcess product;
    // Thirty seconds is longer than the 5 s and 10 s waits below together, so the program does not
    // simply run out during them.
    product.start(inside, {"30"});
    QVERIFY(product.waitForStarted());
    QProcess elsewhere;
    elsewhere.start(sleep, {"30"});
    QVERIFY(elsewhere.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT(!processesUsingFolder(folder).isEmpty(), 5000);
    QVector<ProcessInfo> found = processesUsingFolder(folder);
    // An entry nobody found in the folder (as if its id had passed to another program since):
    // never ended, and not reported as left over either.
    found.append(ProcessInfo{quint64(elsewhere.processId()), QStringLiteral("demo")});

    QVERIFY(FolderCheck::endProcesses(folder, found).isEmpty());
    QVERIFY(product.waitForFinished(10000));
    QCOMPARE(elsewhere.state(), QProcess::Running);
    elsewhere.kill();
    elsewhere.waitForFinished();
}

// No window is opened, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(tst_FolderCheck)
#include "tst_foldercheck.moc"
