/*
 * Runs the platform services against the real system: live processes, /proc, file owners, mounts
 * and temporary folders. initTestCase puts a renamed copy of sleep and a helper program into one
 * shared folder, the tests start processes through m_processes, and cleanup ends them after each
 * row. Much of the expected behaviour depends on whether the tests run as root. As root, setpriv
 * starts programs under an unprivileged id to show the other account's view; without root, some
 * tests skip and others check a shorter case.
 */
#include "platform/shellservices.h"

#include "desktopentryreader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <QScopeGuard>

#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace desktopentryreader;

namespace {

// An unprivileged account for running the helper when the tests run as root.
const char NobodyId[] = "65534";

// The name has 14 characters, which fits the 15 that Linux keeps as a process's short name, so it
// is not cut there.
const char SleeperName[] = "mavrel-sleeper";

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class tst_ShellServices final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fileNameOf_data();
    void fileNameOf();
    void uuidString();
    void readStyleSheets();
    void removeDirectoryTree_data();
    void removeDirectoryTree();
    void removeDirectoryTreeOfLink();
    void freeDiskSpace_data();
    void freeDiskSpace();
    void programFilesPathAsRoot();
    void programFilesPathAsUser_data();
    void programFilesPathAsUser();
    void startupFolderPath();

    void findProcessByName_data();
    void findProcessByName();
    void findProcessFirstOfTwo();
    void findProcessOfOtherUser();
    void findProcessAsRoot_data();
    void findProcessAsRoot();
    void findProcessWhoseFileIsGone();
    void terminateProcess();
    void terminateProcessRefuses_data();
    void terminateProcessRefuses();
    void terminateProcessOfOtherUser();
    void isInsideFolder_data();
    void isInsideFolder();
    void processesUsingFolder_data();
    void processesUsingFolder();
    void endProcesses_data();
    void endProcesses();
    void canWriteFolder_data();
    void canWriteFolder();
    void isSystemFolder_data();
    void isSystemFolder();
    void folderOpenToOtherAccounts_data();
    void folderOpenToOtherAccounts();

    void createShortcut_data();
    void createShortcut();
    void createStartupShortcut();

private:
    QProcess *startSleeper();
    // Runs the helper, as an unprivileged user when the tests run as root, and returns its
    // output line.
    QString runHelper(const QStringList &arguments, const QString &home = QString());

    QTemporaryDir m_dir;
    QString m_sleeper;
    QString m_helper;
    // Holding pointers keeps each QProcess at its address when the vector grows, which matters to
    // tests that start a second process while using the first.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void tst_ShellServices::initTestCase()
{
    // QSignalSpy in terminateProcess records the arguments of finished, and for that the exit
    // status type has to be known to the meta-type system.
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_dir.isValid());
    // The unprivileged helper reads files below this folder.
    QVERIFY(QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Moves the standard writable locations to a test folder. It has to come before the tests that
    // ask for the autostart folder, because createStartupShortcut deletes the whole configuration
    // folder it is given.
    QStandardPaths::setTestModeEnabled(true);
    m_sleeper = m_dir.filePath(QLatin1String(SleeperName));
    // Running a copy gives a process whose program lies in m_dir and has a name of its own.
    // QFile::copy carries the execute permission over, and it fails if the target exists, which a
    // fresh folder rules out.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_sleeper));
    // The build tree may lie where the unprivileged user cannot reach (a clone under /root).
    m_helper = m_dir.filePath(QStringLiteral("platformhelper"));
    QVERIFY(QFile::copy(QStringLiteral(PLATFORM_HELPER), m_helper));
}

// Qt Test calls this after each row, also when a check has failed and the test function returned
// early. Waiting after kill collects the ended process, so the next row does not find it by name.
void tst_ShellServices::cleanup()
{
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_processes.clear();
}

// Returns null when the program does not start within ten seconds. m_processes owns the object, so
// the pointer is good until cleanup, and a caller must not delete it. The 600 seconds only need to
// outlast a test, since cleanup kills the process.
QProcess *tst_ShellServices::startSleeper()
{
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    process->start(m_sleeper, { QStringLiteral("600") });
    return process->waitForStarted(10000) ? process : nullptr;
}

// A failed start, a timeout or a nonzero exit code gives a text beginning with "helper failed",
// which then shows up in the caller's comparison. An empty home leaves HOME as it is.
QString tst_ShellServices::runHelper(const QStringList &arguments, const QString &home)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty())
        environment.insert(QStringLiteral("HOME"), home);
    helper.setProcessEnvironment(environment);
    // setpriv changes the ids and then becomes the helper. The supplementary groups are cleared as
    // well, because groups inherited from root could still open files to it.
    if (::geteuid() == 0) {
        helper.start(QStringLiteral("setpriv"),
            QStringList { "--reuid", NobodyId, "--regid", NobodyId, "--clear-groups", m_helper }
                + arguments);
    } else {
        helper.start(m_helper, arguments);
    }
    if (!helper.waitForFinished(30000) || helper.exitCode() != 0)
        return QStringLiteral("helper failed: ")
            + QString::fromLocal8Bit(helper.readAllStandardError());
    return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
}

void tst_ShellServices::fileNameOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested") << "a/b/c.zip"
                            << "c.zip";
    QTest::newRow("bare") << "c.zip"
                          << "c.zip";
    // What counts is the text after the last slash, so a path ending in one has an empty name.
    // Backslashes do not separate folders here, and the query of a web address stays part of the
    // name.
    QTest::newRow("trailing slash") << "a/b/"
                                    << "";
    QTest::newRow("backslashes") << "a\\b\\c.zip"
                                 << "a\\b\\c.zip";
    QTest::newRow("url with query") << "https://cdn.example/p/c.zip?v=2#top"
                                    << "c.zip?v=2#top";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ShellServices::fileNameOf()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The leading :: reaches the free function; without it the name would find this slot itself.
    // The other tests named after their function do the same.
    QCOMPARE(::fileNameOf(path), expected);
}

void tst_ShellServices::uuidString()
{
    // The form is 32 lower-case hexadecimal digits, without the braces and dashes of the usual
    // notation.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    const QString first = ::uuidString();
    const QString second = ::uuidString();
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void tst_ShellServices::readStyleSheets()
{
    const QString dir = m_dir.filePath(QStringLiteral("styles"));
    // The path makes the styles folder and, inside it, a folder whose name ends like a style sheet
    // and which must be passed over.
    QVERIFY(QDir().mkpath(dir + QLatin1String("/e.qss")));
    QVERIFY(writeFile(dir + QLatin1String("/b.qss"), "B{}"));
    QVERIFY(
        writeFile(dir + QLatin1String("/a.qss"), QString::fromUtf8("A{font:\"宋体\"}").toUtf8()));
    QVERIFY(writeFile(dir + QLatin1String("/c_mac.qss"), "C{}"));
    // The suffix is matched with its letter case, so this file is left out, as are c_mac.qss and
    // f.qss.txt.
    QVERIFY(writeFile(dir + QLatin1String("/d.QSS"), "D{}"));
    QVERIFY(writeFile(dir + QLatin1String("/B.qss"), "UpperB{}"));
    QVERIFY(writeFile(dir + QLatin1String("/f.qss.txt"), "F{}"));

    // Code-point order puts upper case first.
    QCOMPARE(::readStyleSheets(dir), QString::fromUtf8("UpperB{}A{font:\"宋体\"}B{}"));
    // A missing folder gives empty text.
    QCOMPARE(::readStyleSheets(m_dir.filePath(QStringLiteral("no-such-dir"))), QString());
}

void tst_ShellServices::removeDirectoryTree_data()
{
    // Entries to make below the tree ("dir/", "file", "link -> target" relative to the
    // temporary folder) and what must exist afterwards ("tree" is the tree itself).
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("plain tree") << QStringList { "a/", "a/b/", "a/b/f.txt", "g.txt", "empty/" }
                                << QStringList {};
    // The hidden file stays, and so do the folders that lead to it, a and a/b. Its visible
    // neighbour f.txt, the folder a/c and h.txt go.
    QTest::newRow("hidden file keeps its parents")
        << QStringList { "a/", "a/b/", "a/b/.hidden", "a/b/f.txt", "a/c/", "a/c/g.txt", "h.txt" }
        << QStringList { "tree", "tree/a", "tree/a/b", "tree/a/b/.hidden" };
    QTest::newRow("hidden folder") << QStringList { ".git/", ".git/config", "f.txt" }
                                   << QStringList { "tree", "tree/.git", "tree/.git/config" };
    // The link itself is removed while the folder it leads to keeps its files, which the test
    // checks in each row.
    QTest::newRow("link to outside folder")
        << QStringList { "a/", "a/out -> outside" } << QStringList {};
    QTest::newRow("link to outside file")
        << QStringList { "note -> outside/keep.txt" } << QStringList {};
}

// Builds the tree from the row, removes it, and compares a listing of what is left with the
// expected names. Each row gets its own temporary folder, so nothing carries over.
void tst_ShellServices::removeDirectoryTree()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, remaining);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QDir root(base.path());
    QVERIFY(root.mkpath(QStringLiteral("outside/inner")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("outside/keep.txt")), "keep"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("outside/inner/keep.txt")), "keep"));
    QVERIFY(root.mkdir(QStringLiteral("tree")));
    // Entries are made in order, and writeFile creates no folders, so a row must name a folder
    // before the files in it.
    for (const QString &entry : entries) {
        const QString path = root.filePath(QStringLiteral("tree/") + entry.section(" -> ", 0, 0));
        // The part after the arrow is resolved against the temporary folder, not the tree: "a/out
        // -> outside" makes tree/a/out point at the outside folder next to the tree.
        if (entry.contains(QLatin1String(" -> ")))
            QVERIFY(QFile::link(root.filePath(entry.section(" -> ", 1)), path));
        else if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(root.mkpath(path));
        else
            QVERIFY(writeFile(path, "x"));
    }

    ::removeDirectoryTree(QDir(root.filePath(QStringLiteral("tree"))));

    QStringList left;
    QDirIterator it(root.filePath(QStringLiteral("tree")),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    // The iterator reports only what lies below its start, so the tree itself is added by hand.
    if (QFileInfo::exists(root.filePath(QStringLiteral("tree"))))
        left << QStringLiteral("tree");
    while (it.hasNext())
        left << root.relativeFilePath(it.next());
    // The iterator promises no order, so both lists are sorted before they are compared.
    left.sort();
    remaining.sort();
    QCOMPARE(left, remaining);
    QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("outside/keep.txt"))));
    QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("outside/inner/keep.txt"))));
}

// Here the folder to remove is itself a link. The link must go, and the folder behind it must keep
// its contents.
void tst_ShellServices::removeDirectoryTreeOfLink()
{
    const QDir root(m_dir.path());
    QVERIFY(root.mkpath(QStringLiteral("target/inner")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("target/inner/keep.txt")), "keep"));
    QVERIFY(QFile::link(
        root.filePath(QStringLiteral("target")), root.filePath(QStringLiteral("alias"))));

    ::removeDirectoryTree(QDir(root.filePath(QStringLiteral("alias"))));

    // isSymLink looks at the link itself, while exists would follow it to the target.
    QVERIFY(!QFileInfo(root.filePath(QStringLiteral("alias"))).isSymLink());
    QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("target/inner/keep.txt"))));
}

// volumeOf names an existing folder on the volume whose free space is expected. It differs from
// path where path does not exist yet.
void tst_ShellServices::freeDiskSpace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volumeOf");
    QTest::addColumn<bool>("fails");
    QTest::newRow("existing folder") << m_dir.path() << m_dir.path() << false;
    QTest::newRow("new folder, parent exists")
        << m_dir.filePath(QStringLiteral("new")) << m_dir.path() << false;
    // /proc is a volume of its own without free blocks; a walk up to "/" would report the
    // root volume's space instead.
    QTest::newRow("new folder on another volume")
        << QStringLiteral("/proc/mavrel-not-there") << QStringLiteral("/proc") << false;
    // Only the direct parent may stand in for a missing folder. With that missing too, the call
    // reports 0 and logs its message.
    QTest::newRow("parent missing too")
        << m_dir.filePath(QStringLiteral("missing/new")) << QString() << true;
}

void tst_ShellServices::freeDiskSpace()
{
    QFETCH(QString, path);
    QFETCH(QString, volumeOf);
    QFETCH(bool, fails);
#ifndef QT_NO_DEBUG_OUTPUT
    // A Release build keeps its debug lines to itself.
    if (fails)
        QTest::ignoreMessage(QtDebugMsg, "ERROR: Call to GetDiskFreeSpaceEx() failed.");
#endif
    const quint64 free = ::freeDiskSpace(QDir(path));
    if (fails) {
        QCOMPARE(free, quint64(0));
        return;
    }
    // QStorageInfo finds the volume through the mount table, which a chroot does not match;
    // the kernel's own answer for the folder serves everywhere.
    struct statvfs volume
    {
    };
    QVERIFY2(
        ::statvfs(QFile::encodeName(volumeOf).constData(), &volume) == 0, qPrintable(volumeOf));
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before the multiplication, so a large volume does not overflow where those types are
    // narrower.
    const quint64 expected = quint64(volume.f_bavail) * quint64(volume.f_frsize);
    // Other programs write to the volume meanwhile; a wrong volume is off by far more.
    const quint64 slack = 256ull << 20;
    // The slack is added on both sides instead of subtracted, because the numbers are unsigned:
    // with 0 bytes free, as on /proc, free minus 256 MiB would wrap to a huge value.
    QVERIFY2(free + slack >= expected && free <= expected + slack,
        qPrintable(QStringLiteral("%1 free, %2 expected").arg(free).arg(expected)));
    // Holds for the temporary folder's volume only, since /proc rightly reports 0.
    if (volumeOf == m_dir.path())
        QVERIFY(free > 0);
}

void tst_ShellServices::programFilesPathAsRoot()
{
    if (::geteuid() != 0)
        QSKIP("needs root");
    QCOMPARE(::programFilesPath(), QStringLiteral("/opt"));
    QVERIFY(QFileInfo("/opt").isDir());
}

// Both rows run the helper with HOME set to a new folder and differ only in whether the helper may
// write there.
void tst_ShellServices::programFilesPathAsUser_data()
{
    QTest::addColumn<bool>("writableHome");
    QTest::newRow("fresh account") << true;
    QTest::newRow("read-only home") << false;
}

// The folder names end in 1 and 0 for the two values of the flag, so one row does not inherit the
// owner or permissions set by the other.
void tst_ShellServices::programFilesPathAsUser()
{
    QFETCH(bool, writableHome);
    const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(writableHome));
    QVERIFY(QDir().mkpath(home));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // As root, the helper runs under id 65534, so the home is handed to that id to be writable, or
    // left with root and only opened for reading. Without root, the helper is the same account as
    // the test, and taking away its own write permission has the same effect.
    if (::geteuid() == 0) {
        if (writableHome)
            QCOMPARE(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
        else
            QVERIFY(QFile::setPermissions(home, readable | QFileDevice::WriteOwner));
    } else if (!writableHome) {
        QVERIFY(QFile::setPermissions(home, readable));
    }

    const QString path = runHelper({ QStringLiteral("programfiles") }, home);
    // With a home it cannot write to, the helper prints no path, which is told apart from a failed
    // run by the error text of runHelper.
    if (!writableHome) {
        QCOMPARE(path, QString());
        return;
    }
    QCOMPARE(path, home + QLatin1String("/.local/opt"));
    QVERIFY(QFileInfo(path).isDir());
}

void tst_ShellServices::startupFolderPath()
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1String("/autostart");
    QCOMPARE(::startupFolderPath(), expected);
    // Asked a second time, the answer must be the same whatever the first call left behind.
    QCOMPARE(::startupFolderPath(), expected);
}

// The name is compared as a whole and without regard to letter case. A path, a mere beginning of
// the name or an empty name finds nothing.
void tst_ShellServices::findProcessByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("upper case") << QString(SleeperName).toUpper() << true;
    QTest::newRow("exact") << QString(SleeperName) << true;
    QTest::newRow("with folder") << m_dir.filePath(QLatin1String(SleeperName)) << false;
    QTest::newRow("relative folder") << QStringLiteral("./") + SleeperName << false;
    QTest::newRow("prefix only") << QStringLiteral("mavrel-sleep") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_ShellServices::findProcessByName()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QProcess *sleeper = startSleeper();
    QVERIFY(sleeper);
    // An id of 0 means that no process matched.
    QCOMPARE(::findProcessByName(name, m_dir.path()),
        found ? quint64(sleeper->processId()) : quint64(0));
}

void tst_ShellServices::findProcessFirstOfTwo()
{
    QProcess *one = startSleeper();
    QProcess *two = startSleeper();
    QVERIFY(one && two);
    // The lower id is expected, not the process started first: ids wrap round, so the second
    // process can have the smaller one.
    QCOMPARE(::findProcessByName(QLatin1String(SleeperName), m_dir.path()),
        quint64(qMin(one->processId(), two->processId())));
}

// The first sleeper belongs to root and the helper asks as the unprivileged account. The second
// sleeper runs under the helper's own id, and both lie in the same folder, so only the owner can
// make the difference.
void tst_ShellServices::findProcessOfOtherUser()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start a process of another user");
    // Another user's program of the product's name is not the user's running copy: it must
    // neither block the installation nor be offered for termination.
    QProcess *sleeper = startSleeper();
    QVERIFY(sleeper);
    QCOMPARE(runHelper({ QStringLiteral("find"), QString(SleeperName).toUpper(), m_dir.path() }),
        QStringLiteral("0"));
    QCOMPARE(sleeper->state(), QProcess::Running);

    // Its own copy is found in the install directory, and only there.
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *own = m_processes.back().get();
    own->start(QStringLiteral("setpriv"),
        { "--reuid", NobodyId, "--regid", NobodyId, "--clear-groups", m_sleeper, "600" });
    QVERIFY(own->waitForStarted(10000));
    // setpriv keeps its process id when it turns into the sleeper. Until then the exe link names
    // setpriv, and a lookup by name would come too early.
    QTRY_COMPARE(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(own->processId())).symLinkTarget(), m_sleeper);
    QCOMPARE(runHelper({ QStringLiteral("find"), QLatin1String(SleeperName), m_dir.path() }),
        QString::number(own->processId()));
    QCOMPARE(runHelper({ QStringLiteral("find"), QLatin1String(SleeperName),
                 m_dir.filePath(QStringLiteral("elsewhere")) }),
        QStringLiteral("0"));
    // Without a folder argument the helper reports no match, even for a process of its own
    // account.
    QCOMPARE(runHelper({ QStringLiteral("find"), QLatin1String(SleeperName) }),
        QStringLiteral("0"));
}

// The expected result follows from inside alone. The rows with asNobody show that the owner makes
// no difference to root.
void tst_ShellServices::findProcessAsRoot_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("lookAlike");
    QTest::newRow("root's, inside the install directory") << false << true << false;
    QTest::newRow("another user's, inside the install directory") << true << true << false;
    QTest::newRow("root's, elsewhere") << false << false << false;
    QTest::newRow("another user's, elsewhere") << true << false << false;
    QTest::newRow("root's, in a look-alike folder") << false << false << true;
    QTest::newRow("another user's, in a look-alike folder") << true << false << true;
}

namespace {

// The folder a row runs its program from: the install directory, or one whose name merely
// begins like it.
QString programFolder(const QString &installDir, bool inside, bool lookAlike)
{
    // Mavrel-beta begins with the same text as Mavrel, so a plain comparison of beginnings would
    // wrongly accept it. The inside flag is not looked at in this case.
    if (lookAlike)
        return installDir + QStringLiteral("-beta");
    return inside ? installDir : QFileInfo(installDir).absolutePath() + QStringLiteral("/elsewhere");
}

} // namespace

// Starts a copy of the sleeper from the row's folder and asks both lookups about the same install
// directory. They must agree: the process is found when its program lies inside, and otherwise the
// answers are 0 and an empty list.
void tst_ShellServices::findProcessAsRoot()
{
    if (::geteuid() != 0)
        QSKIP("what root may end is decided as root");
    QFETCH(bool, asNobody);
    QFETCH(bool, inside);
    QFETCH(bool, lookAlike);
    // Root ends only a program started from the install directory, whoever runs it.
    const QString installDir = m_dir.filePath(QStringLiteral("Mavrel"));
    QVERIFY(QDir().mkpath(installDir));
    const QString folder = programFolder(installDir, inside, lookAlike);
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QLatin1Char('/') + QLatin1String(SleeperName);
    // The copy stays in the shared folder for later rows, and QFile::copy does not overwrite, so
    // an existing file counts as success.
    QVERIFY(QFile::exists(program) || QFile::copy(m_sleeper, program));
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    if (asNobody)
        process->start(QStringLiteral("setpriv"),
            { "--reuid", NobodyId, "--regid", NobodyId, "--clear-groups", program, "600" });
    else
        process->start(program, { QStringLiteral("600") });
    QVERIFY(process->waitForStarted(10000));
    // setpriv becomes the program; until then the name does not match.
    QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(process->processId())).symLinkTarget()
        == program);

    QCOMPARE(::findProcessByName(QLatin1String(SleeperName), installDir),
        inside ? quint64(process->processId()) : quint64(0));
    const QVector<ProcessInfo> expected { { quint64(process->processId()), SleeperName } };
    QCOMPARE(::processesUsingFolder(installDir), inside ? expected : QVector<ProcessInfo>());
}

void tst_ShellServices::findProcessWhoseFileIsGone()
{
    // An update may replace the program's file while the old copy still runs.
    const QString program = m_dir.filePath(QStringLiteral("mavrel-replaced"));
    QVERIFY(QFile::copy(m_sleeper, program));
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    process->start(program, { QStringLiteral("600") });
    QVERIFY(process->waitForStarted(10000));
    // Linux now marks the target of the process's exe link as deleted by adding text to it. The
    // lookup has to find the name all the same. The file may go only after waitForStarted, since
    // the program must be running by then.
    QVERIFY(QFile::remove(program));
    QCOMPARE(::findProcessByName(QStringLiteral("MAVREL-REPLACED"), m_dir.path()),
        quint64(process->processId()));
}

void tst_ShellServices::terminateProcess()
{
    QProcess *sleeper = startSleeper();
    QVERIFY(sleeper);
    // The spy has to exist before the process is ended, or the signal could be missed.
    QSignalSpy finished(sleeper, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    const quint64 pid = ::findProcessByName(QString(SleeperName).toUpper(), m_dir.path());
    QCOMPARE(pid, quint64(sleeper->processId()));

    QVERIFY(::terminateProcess(pid));
    // The count is looked at first because wait expects a further signal and would time out if the
    // only one had already arrived.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    // Qt reports an end by signal as a crash, while sleep finishing on its own would be a normal
    // exit.
    QCOMPARE(sleeper->exitStatus(), QProcess::CrashExit);
    QCOMPARE(::findProcessByName(QLatin1String(SleeperName), m_dir.path()), quint64(0));
    // The process has been collected by now, so its id names nothing and the call must fail.
    QVERIFY(!::terminateProcess(pid));
}

// The two columns are combined into one id. A low part of 1 is a marker that the test replaces
// with the sleeper's real id, which is not known when the rows are made.
void tst_ShellServices::terminateProcessRefuses_data()
{
    // Ids that do not name a process; a truncated one would name the sleeper, or with -1 every
    // process we may signal.
    QTest::addColumn<quint64>("highBits");
    QTest::addColumn<quint64>("lowBits");
    QTest::newRow("zero") << quint64(0) << quint64(0);
    // For a sleeper with id 1234 this gives 4294968530, and cutting that to 32 bits would leave
    // 1234 again.
    QTest::newRow("sleeper's id above 32 bits") << (quint64(1) << 32) << quint64(1);
    QTest::newRow("minus one as 32 bits") << quint64(0) << quint64(0xffffffffu);
    QTest::newRow("minus one as 64 bits") << ~quint64(0) << quint64(0);
    // This is 1073741822, far above the highest process id that Linux hands out.
    QTest::newRow("not running") << quint64(0) << quint64(0x3ffffffe);
}

void tst_ShellServices::terminateProcessRefuses()
{
    QFETCH(quint64, highBits);
    QFETCH(quint64, lowBits);
    QProcess *sleeper = startSleeper();
    QVERIFY(sleeper);
    const quint64 id = lowBits == 1 ? highBits | quint64(sleeper->processId()) : highBits | lowBits;
    QVERIFY(!::terminateProcess(id));
    // A wait of zero takes in an exit that has already happened without giving the process more
    // time, so the state checked next is current.
    QVERIFY(!sleeper->waitForFinished(0));
    QCOMPARE(sleeper->state(), QProcess::Running);
}

// The helper may not signal root's process. It has to print false, and the sleeper must still run
// afterwards.
void tst_ShellServices::terminateProcessOfOtherUser()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start a process that another user may not signal");
    QProcess *sleeper = startSleeper();
    QVERIFY(sleeper);
    QCOMPARE(runHelper({ QStringLiteral("terminate"), QString::number(sleeper->processId()) }),
        QStringLiteral("false"));
    QCOMPARE(sleeper->state(), QProcess::Running);
}

void tst_ShellServices::isInsideFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("program") << "/opt/App/demo" << "/opt/App" << true;
    QTest::newRow("deeper") << "/opt/App/bin/demo" << "/opt/App" << true;
    // A slash at the end of the folder makes no difference.
    QTest::newRow("folder with a slash") << "/opt/App/demo" << "/opt/App/" << true;
    QTest::newRow("look-alike folder") << "/opt/App-beta/demo" << "/opt/App" << false;
    QTest::newRow("longer name") << "/opt/Application/demo" << "/opt/App" << false;
    // The folder is not inside itself, with or without a slash at the end.
    QTest::newRow("the folder itself") << "/opt/App" << "/opt/App" << false;
    QTest::newRow("the folder with a slash") << "/opt/App/" << "/opt/App" << false;
    // The path is cleaned before the comparison: it stands for /opt/Other/demo, although its text
    // begins with the folder.
    QTest::newRow("out again") << "/opt/App/../Other/demo" << "/opt/App" << false;
    QTest::newRow("letter case") << "/opt/app/demo" << "/opt/App" << false;
    // The root already ends in a slash, so adding another for the comparison would give // and
    // match nothing.
    QTest::newRow("below the root") << "/demo" << "/" << true;
    QTest::newRow("no path") << "" << "/opt/App" << false;
    QTest::newRow("no folder") << "/opt/App/demo" << "" << false;
}

void tst_ShellServices::isInsideFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QCOMPARE(::isInsideFolder(path, folder), inside);
}

// The how column is a keyword that the test turns into a program path or an open file. The two
// rows for another account need setpriv, so they exist only for root.
void tst_ShellServices::processesUsingFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("found");
    QTest::newRow("program inside") << "program" << false << true;
    QTest::newRow("program in a look-alike folder") << "look-alike program" << false << false;
    QTest::newRow("a file inside open") << "open file" << false << true;
    QTest::newRow("a file of a look-alike folder open") << "look-alike file" << false << false;
    QTest::newRow("nothing of the folder") << "elsewhere" << false << false;
    if (::geteuid() == 0) {
        // Root's installation ends another account's program in the folder, never a program
        // of theirs that merely reads a file there.
        QTest::newRow("another account's program inside") << "program" << true << true;
        QTest::newRow("another account's open file inside") << "open file" << true << false;
    }
}

void tst_ShellServices::processesUsingFolder()
{
    QFETCH(QString, how);
    QFETCH(bool, asNobody);
    QFETCH(bool, found);

    const QString installDir = m_dir.filePath(QStringLiteral("Using"));
    const QString lookAlike = installDir + QStringLiteral("-beta");
    for (const QString &folder : { installDir, lookAlike }) {
        QVERIFY(QDir().mkpath(folder));
        // The unprivileged account needs to enter the folders to run the copy, whatever the umask
        // of the test run is.
        QVERIFY(QFile::setPermissions(folder,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(writeFile(folder + QStringLiteral("/data.txt"), "held\n"));
        const QString program = folder + QLatin1Char('/') + QLatin1String(SleeperName);
        QVERIFY(QFile::exists(program) || QFile::copy(m_sleeper, program));
    }
    // By default the program is the sleeper in m_dir, which lies beside the install directory and
    // not in it, so the open file alone decides those rows.
    QString program = m_sleeper;
    if (how == QLatin1String("program"))
        program = installDir + QLatin1Char('/') + QLatin1String(SleeperName);
    else if (how == QLatin1String("look-alike program"))
        program = lookAlike + QLatin1Char('/') + QLatin1String(SleeperName);

    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    // The file stays open as the process's standard input for as long as it runs.
    if (how == QLatin1String("open file"))
        process->setStandardInputFile(installDir + QStringLiteral("/data.txt"));
    else if (how == QLatin1String("look-alike file"))
        process->setStandardInputFile(lookAlike + QStringLiteral("/data.txt"));
    if (asNobody)
        process->start(QStringLiteral("setpriv"),
            { "--reuid", NobodyId, "--regid", NobodyId, "--clear-groups", program, "600" });
    else
        process->start(program, { QStringLiteral("600") });
    QVERIFY(process->waitForStarted(10000));
    // Waits until the exe link names the sleeper, so that the lookups do not see setpriv in its
    // place.
    QTRY_COMPARE(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(process->processId())).symLinkTarget(),
        program);

    // The entry carries the process's name, not the name of the file that it holds open.
    const QVector<ProcessInfo> expected { { quint64(process->processId()), SleeperName } };
    QCOMPARE(::processesUsingFolder(installDir), found ? expected : QVector<ProcessInfo>());
    // A folder that does not exist is used by nobody, even while a process runs from its parent.
    QCOMPARE(::processesUsingFolder(installDir + QStringLiteral("/missing")),
        QVector<ProcessInfo>());
}

// The programs are shell scripts in which $0 is the marker file and $1 the sleeper. The first
// sleeps in short steps because a shell runs its trap only when the current command has ended. In
// the second, the ignored signal stays ignored across exec, so the sleeper does not react to it
// either.
void tst_ShellServices::endProcesses_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("closes");
    // A shell that notes the request to close and then closes: the polite way was taken.
    QTest::newRow("closes when asked") << "trap 'echo asked > \"$0\"; exit 0' TERM; "
                                          "while :; do sleep 0.05; done"
                                       << true;
    // One that ignores the request is ended after the grace.
    QTest::newRow("ignores the request") << "trap '' TERM; exec \"$1\" 600" << false;
}

void tst_ShellServices::endProcesses()
{
    QFETCH(QString, program);
    QFETCH(bool, closes);
    const QString marker = m_dir.filePath(QStringLiteral("asked-") + QTest::currentDataTag());
    // A marker from an earlier use must not pass for a new one.
    QFile::remove(marker);
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    // With -c, the first word after the script becomes $0 and the next one $1.
    process->start(QStringLiteral("/bin/sh"), { "-c", program, marker, m_sleeper });
    QVERIFY(process->waitForStarted(10000));
    // The script sets its trap before exec, so once the exe link names the sleeper the request is
    // already being ignored.
    if (!closes)
        QTRY_COMPARE(
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(process->processId())).symLinkTarget(),
            m_sleeper);
    else
        // The trap is set once the shell reads its first command.
        QTest::qWait(200);

    const quint64 id = quint64(process->processId());
    // The result lists the ids that are still running, so an empty list means success. The row
    // that closes gets ten seconds of grace and must not need them; the other gets 200
    // milliseconds so that the forced end comes soon.
    QCOMPARE(::endProcesses({ id }, closes ? 10000 : 200), QVector<quint64>());
    QVERIFY(process->waitForFinished(10000));
    if (closes) {
        // The exit code path of the trap is a normal exit, which shows that the process was not
        // killed. The marker proves that the request reached it.
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY(QFile::exists(marker));
    } else {
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
    }

    // Gone already is ended; an id that names no process we may end is left.
    QCOMPARE(::endProcesses({ id }), QVector<quint64>());
    // Neither 0 nor the all-ones id may be signalled, so both come back unchanged and in the order
    // given.
    QCOMPARE(::endProcesses({ 0, ~quint64(0) }, 0), QVector<quint64>({ 0, ~quint64(0) }));
}

// The folder is relative to a new base folder. The prefix nobody: asks the question through the
// helper instead of in this process. The reason is a part of the expected message, and empty where
// no message may appear.
void tst_ShellServices::canWriteFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("reason");
    QTest::newRow("new folders") << "new/one/Mavrel" << true << "";
    QTest::newRow("existing folder") << "." << true << "";
    QTest::newRow("below a file") << "file/Mavrel" << false << "is not a folder";
    if (::geteuid() == 0)
        QTest::newRow("read-only volume") << "readonly/new/Mavrel" << false
                                          << "Read-only file system";
    QTest::newRow("another account's folder") << "nobody:rootonly/Mavrel" << false
                                              << "Permission denied";
}

// Prepares a plain file, a folder for root alone and, where the row needs it, a read-only volume,
// then asks whether the folder can be written. Success must leave the folder in place without a
// probe file, and a refusal must leave nothing new.
void tst_ShellServices::canWriteFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, writable);
    QFETCH(QString, reason);
    QTemporaryDir base(m_dir.filePath(QStringLiteral("write-XXXXXX")));
    QVERIFY(base.isValid());
    QVERIFY(QFile::setPermissions(base.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QVERIFY(writeFile(base.filePath(QStringLiteral("file")), "a file\n"));
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("rootonly")));
    const QString readOnly = base.filePath(QStringLiteral("readonly"));
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("readonly")));
    const bool mounted = folder.startsWith(QLatin1String("readonly"));
    // An empty memory volume mounted read-only refuses writing even to root, which permissions
    // alone would not do.
    if (mounted)
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                     { "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", readOnly }),
            0);
    // Runs on each way out, including a failed check or a skip. It is declared after base and so
    // runs before base is deleted, which would otherwise meet a mounted volume.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), { readOnly });
    });
    // Taken after the setup, so the comparison at the end sees only what the call itself changed.
    const QStringList before = QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden);

    QString why;
    bool result = false;
    if (folder.startsWith(QLatin1String("nobody:"))) {
        if (::geteuid() != 0)
            QSKIP("another account's folder is made as root");
        // A folder root made and keeps, seen by an account that may only look into it.
        const QString output = runHelper(
            { QStringLiteral("canwrite"), base.filePath(folder.mid(7)) });
        result = output == QLatin1String("true");
        // What follows the first colon and blank is the reason. A bare "true" has none and gives
        // an empty text, as the successful direct call does.
        why = output.section(QLatin1String(": "), 1);
    } else {
        result = ::canWriteFolder(base.filePath(folder), &why);
    }
    QCOMPARE(result, writable);
    QVERIFY2(reason.isEmpty() ? why.isEmpty() : why.contains(reason), qPrintable(why));
    if (writable) {
        // The call creates missing folders and keeps them when it succeeds, so new/one/Mavrel
        // exists now.
        QVERIFY(QFileInfo(base.filePath(folder)).isDir());
        // The probe went again.
        QVERIFY(QDir(base.filePath(folder))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("probe"))
                    .isEmpty());
    } else {
        // A refusal leaves the folders as they were.
        QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
        QVERIFY(QDir(readOnly).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(QDir(base.filePath(QStringLiteral("rootonly"))).isEmpty());
    }
}

void tst_ShellServices::isSystemFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("refused");
    // Shared folders such as /opt, /home and /usr/local are refused themselves, even where a
    // folder of one's own below them is accepted. Below /usr/local/bin and /usr/local/sbin nothing
    // is accepted here. The last path is resolved first and counts as /etc/Mavrel.
    for (const char *path : { "/", "/etc", "/etc/cron.d", "/boot/grub", "/usr", "/usr/share",
             "/usr/share/Mavrel", "/usr/lib/Mavrel", "/usr/local", "/usr/local/bin",
             "/usr/local/lib", "/usr/local/share", "/usr/local/sbin/Mavrel",
             "/usr/local/bin/Mavrel", "/lib64/Mavrel", "/lib/x86_64-linux-gnu", "/var",
             "/var/lib/Mavrel", "/var/opt", "/run/Mavrel", "/dev/shm/Mavrel", "/sys/Mavrel",
             "/proc/Mavrel", "/sbin/Mavrel", "/bin/Mavrel", "/opt", "/home", "/root", "/srv",
             "/tmp", "/usr/../etc/Mavrel" })
        QTest::newRow(path) << QString::fromLatin1(path) << true;
    // The position counts and not the name: /opt/etc is accepted although a folder called etc is
    // refused at the root.
    for (const char *path : { "/opt/Mavrel", "/opt/Vendor/Mavrel", "/usr/local/Mavrel",
             "/usr/local/lib/Mavrel", "/usr/local/share/Mavrel", "/var/opt/Mavrel", "/srv/Mavrel",
             "/root/Mavrel", "/mnt/usb/Mavrel", "/opt/etc" })
        QTest::newRow(path) << QString::fromLatin1(path) << false;
}

void tst_ShellServices::isSystemFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, refused);
    // Without root the function refuses none of these paths, so the refused column applies to root
    // alone.
    if (::geteuid() != 0) {
        QVERIFY(!::isSystemFolder(path));
        return;
    }
    QCOMPARE(::isSystemFolder(path), refused);
}

// The open column names the folder that the function should report, relative to the base folder,
// and is empty when none is open. For a new install directory that is the folder above it which
// lets others in.
void tst_ShellServices::folderOpenToOtherAccounts_data()
{
    // The folders of a row: name, owner (r root, d daemon), mode; "link" for a link.
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("open");
    QTest::newRow("new folder in root's folder") << "mine/Mavrel" << "";
    QTest::newRow("root's folder") << "mine" << "";
    QTest::newRow("another account's folder") << "theirs" << "theirs";
    QTest::newRow("below another account's folder") << "theirs/Mavrel" << "theirs";
    QTest::newRow("world-writable folder itself") << "everyone" << "everyone";
    QTest::newRow("below a world-writable folder") << "everyone/Mavrel" << "everyone";
    // In a sticky folder, other accounts may add entries but cannot rename or remove those of
    // root, so it does not count as open.
    QTest::newRow("below root's sticky folder") << "sticky/Mavrel" << "";
    QTest::newRow("root's folder below root's sticky folder") << "sticky/mine" << "";
    QTest::newRow("another account's below root's sticky folder")
        << "sticky/theirs/Mavrel" << "sticky/theirs";
    // The sticky bit does not bind the folder's owner, who could still exchange what lies in it.
    QTest::newRow("below another account's sticky folder") << "theirsticky/Mavrel"
                                                          << "theirsticky";
    QTest::newRow("another group may write") << "group/Mavrel" << "group";
    // The link is followed, and the folder behind it is reported, not the link.
    QTest::newRow("root's link into another account's folder") << "link/Mavrel" << "theirs";
    // Here the link is reported, because its owner and not its target is the trouble.
    QTest::newRow("another account's link") << "theirlink/Mavrel" << "theirlink";
}

void tst_ShellServices::folderOpenToOtherAccounts()
{
    QFETCH(QString, installDir);
    QFETCH(QString, open);
    // Without root the answer is empty for each row, and the folders are not even made.
    if (::geteuid() != 0) {
        QCOMPARE(::folderOpenToOtherAccounts(m_dir.filePath(installDir)), QString());
        return;
    }
    // daemon (1) stands for any other account.
    QTemporaryDir base(m_dir.filePath(QStringLiteral("owners-XXXXXX")));
    QVERIFY(base.isValid());
    const QDir dir(base.path());
    // The mode is set by chmod because mkpath is subject to the umask, which would commonly turn
    // 0777 into 0755. A failed check inside this lambda returns from the lambda only, so the test
    // goes on but is already marked as failed.
    const auto make = [&](const QString &name, uid_t owner, gid_t group, mode_t mode) {
        QVERIFY(dir.mkpath(name));
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        QCOMPARE(::chown(path.constData(), owner, group), 0);
        QCOMPARE(::chmod(path.constData(), mode), 0);
    };
    make(QStringLiteral("mine"), 0, 0, 0755);
    make(QStringLiteral("theirs"), 1, 1, 0755);
    make(QStringLiteral("everyone"), 0, 0, 0777);
    make(QStringLiteral("sticky"), 0, 0, 01777);
    make(QStringLiteral("sticky/mine"), 0, 0, 0755);
    make(QStringLiteral("sticky/theirs"), 1, 1, 0755);
    make(QStringLiteral("theirsticky"), 1, 1, 01777);
    make(QStringLiteral("group"), 0, 1, 0775);
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("theirs")), dir.filePath("link")));
    // The target belongs to root and is closed to others, so only the owner of the link itself can
    // make this row fail.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("mine")), dir.filePath("theirlink")));
    // chown would follow the link and give the folder mine away; lchown changes the link.
    QCOMPARE(::lchown(QFile::encodeName(dir.filePath("theirlink")).constData(), 1, 1), 0);

    QCOMPARE(::folderOpenToOtherAccounts(dir.filePath(installDir)),
        open.isEmpty() ? QString() : dir.filePath(open));
}

// The folder column becomes part of the target's path, while arguments is one string that
// createShortcut has to split into the expected list.
void tst_ShellServices::createShortcut_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("expectedArguments");
    QTest::newRow("plain") << "plain"
                           << "" << QStringList {};
    // Double quotes group words and are then dropped, so the string yields two arguments, not
    // three.
    QTest::newRow("blanks and quotes")
        << "My Apps/\"Mavrel\" it's"
        << "--start \"two words\"" << QStringList { "--start", "two words" };
    // Nothing is expanded: the dollar sign and the backticks stay as they are, and %u is an
    // ordinary argument here, not a field code.
    QTest::newRow("shell characters") << "$HOME `id` ;&|<>*?#()~"
                                      << "$PATH `id` %u" << QStringList { "$PATH", "`id`", "%u" };
    // Backslashes in the argument string stand for themselves, so a pair stays a pair.
    QTest::newRow("backslashes and percent") << "back\\slash 100%f %%"
                                             << "a\\b \\\\" << QStringList { "a\\b", "\\\\" };
    QTest::newRow("chinese") << QString::fromUtf8("程序 文件") << QString::fromUtf8("启动")
                             << QStringList { QString::fromUtf8("启动") };
}

void tst_ShellServices::createShortcut()
{
    QFETCH(QString, folder);
    QFETCH(QString, arguments);
    QFETCH(QStringList, expectedArguments);

    // The target records how it was started, so running the entry's Exec line shows whether a
    // desktop would start exactly this file with exactly these arguments.
    const QString targetDir = m_dir.filePath(QStringLiteral("targets/") + folder);
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = targetDir + QLatin1String("/run me");
    // The script writes its own path and then its arguments, one per line, into the file named by
    // MAVREL_OUT.
    QVERIFY(writeFile(target, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$MAVREL_OUT\"\n"));
    // Read permission is needed beside execute, because the shell has to open the script. The file
    // is not writable afterwards, which works since each row has a folder of its own.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const QString link = m_dir.filePath(QStringLiteral("Mavrel Shortcut.desktop"));
    // The link has the same path in each row, so an existing shortcut must be replaced.
    QVERIFY(::createShortcut(link, target, arguments));
    const QString verdict = validate(link);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    QVERIFY(QFileInfo(link).permissions() & QFileDevice::ExeOwner);

    QString error;
    const QMap<QString, QString> keys = readKeys(link, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
    // The name comes from the file name without its .desktop ending.
    QCOMPARE(keys.value("Name"), QStringLiteral("Mavrel Shortcut"));
    // Started from the entry, the program runs in its own folder (a string value: backslashes
    // escaped).
    QCOMPARE(keys.value("Path"),
        QDir(targetDir).absolutePath().replace(QLatin1Char('\\'), QLatin1String("\\\\")));
    const QStringList argv = splitExec(keys.value("Exec"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(argv, QStringList { target } + expectedArguments);

    const QString out = m_dir.filePath(QStringLiteral("started.txt"));
    // Without this, a program that never ran could pass with the output of an earlier row.
    QFile::remove(out);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAVREL_OUT"), out);
    run.setProcessEnvironment(environment);
    // Started directly from the split list, without a shell that could change the arguments again.
    run.start(argv.first(), argv.mid(1));
    QVERIFY2(run.waitForFinished(30000), qPrintable(run.errorString()));
    QCOMPARE(run.exitCode(), 0);
    QFile started(out);
    QVERIFY2(started.open(QIODevice::ReadOnly), qPrintable(started.errorString()));
    // None of the rows has a line break in its path or arguments, so one line per argument
    // compares without doubt.
    QCOMPARE(QString::fromUtf8(started.readAll()),
        (QStringList { target } + expectedArguments).join('\n') + '\n');
}

void tst_ShellServices::createStartupShortcut()
{
    // The test-mode configuration folder does not exist yet: the startup link must create it.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // This wipes the whole configuration folder. The test mode switched on in initTestCase keeps
    // it away from the account's real settings and must stay on.
    QDir(config).removeRecursively();
    QVERIFY(::createStartupShortcut(
        QStringLiteral("/opt/Mavrel/Mavrel"), QStringLiteral("Mavrel"), QString()));

    const QString link = config + QLatin1String("/autostart/Mavrel.desktop");
    // Ties the two functions together: the shortcut has to land in the folder that
    // startupFolderPath names.
    QCOMPARE(link, ::startupFolderPath() + QLatin1String("/Mavrel.desktop"));
    const QString verdict = validate(link);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    QString error;
    const QMap<QString, QString> keys = readKeys(link, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(keys.value("Name"), QStringLiteral("Mavrel"));
    // The empty argument string must add nothing, not even an empty argument after the program.
    QCOMPARE(splitExec(keys.value("Exec"), &error), QStringList { "/opt/Mavrel/Mavrel" });
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Builds a main function with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_ShellServices)
#include "tst_shellservices.moc"
