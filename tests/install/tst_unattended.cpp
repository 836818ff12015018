/*
 * Drives the unattended installer inside the test process and judges it by its exit code, its log
 * and what it leaves on disk. Each test starts from init(), which makes a new temporary root and
 * resets the global InstallerConfig; a test may change that object before run() parses its
 * arguments and executes an UnattendedInstall. Parsing and the lock are also tested alone, through
 * UnattendedOptions and ProductLock. The runs are all expected to end before a download, and the
 * package address points at the local machine.
 */
#include "config/installerconfig.h"
#include "install/unattended.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using testfiles::readFile;
using testfiles::writeFile;

// The command line of the unattended installation, its lock and the refusals it makes before
// any download. Whole installations run in the black-box scenarios.
class tst_Unattended final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void parse_data();
    void parse();
    void requested();
    void lockIsOnePerProduct();
    void waitsThenGivesUp();
    void refusals_data();
    void refusals();
    void logIsCreatedNew();

private:
    QString path(const QString &name) const { return root->filePath(name); }
    // A product nothing runs, with a package address nothing serves.
    InstallerConfig demoConfig() const;
    int run(const QStringList &arguments, int waitMs = 1000);

    std::unique_ptr<QTemporaryDir> root;
};

// root has to be made first, since demoConfig() builds its install directory from it. Assigning
// the global configuration anew undoes what the row before changed; otherwise the size set for the
// "no room" row would still be there in the rows after it.
void tst_Unattended::init()
{
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    InstallerConfig::instance() = demoConfig();
}

InstallerConfig tst_Unattended::demoConfig() const
{
    InstallerConfig config;
    config.productName = QStringLiteral("UnattendedDemo");
    config.productText = QStringLiteral("Unattended Demo");
    config.programName = QStringLiteral("unattended-demo-nowhere");
    config.packageUrl = QStringLiteral("http://127.0.0.1:9/demo.zip");
    config.installDir = path(QStringLiteral("default/UnattendedDemo"));
    return config;
}

// Passes no typed command line, so parse() works from the arguments alone. The wait has to be set
// before exec(), which returns the exit code when the run is over.
int tst_Unattended::run(const QStringList &arguments, int waitMs)
{
    UnattendedInstall installation(UnattendedOptions::parse(arguments));
    installation.setWaitMs(waitMs);
    return installation.exec();
}

void tst_Unattended::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Empty stands for no typed line; the folder of /D= is then put together from the arguments,
    // joined with single blanks.
    QTest::addColumn<QString>("rawCommandLine");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("startup");
    QTest::addColumn<bool>("closeRunning");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList {} << "" << false << "" << "" << false << false << "";
    QTest::newRow("/S") << QStringList { "/S" } << "" << true << "" << "" << false << false << "";
    QTest::newRow("every switch")
        << QStringList { "--silent", "--startup", "--close-running" } << "" << true << ""
        << "" << true << true << "";
    QTest::newRow("--dir and --log") << QStringList { "/S", "--dir", "/opt/My Demo", "--log", "x.log" }
                                     << "" << true << "/opt/My Demo" << "x.log" << false
                                     << false << "";
    QTest::newRow("--dir= and --log=") << QStringList { "/S", "--dir=/opt/Demo", "--log=/t/a b.log" }
                                       << "" << true << "/opt/Demo" << "/t/a b.log" << false
                                       << false << "";
    // The system split the unquoted folder at its blank.
    QTest::newRow("/D= with a blank")
        << QStringList { "/S", "/D=C:\\Custom", "Dir" } << "" << true << "C:\\Custom Dir" << ""
        << false << false << "";
    // Runs of blanks survive in the line as typed.
    QTest::newRow("/D= with two blanks, from the typed line")
        << QStringList { "/S", "/D=C:\\Two", "Blanks" }
        << "\"C:\\dl\\installer.exe\" /S /D=C:\\Two  Blanks  " << true << "C:\\Two  Blanks"
        << "" << false << false << "";
    // A quoted /D= is one argument, and the typed line does not match it.
    QTest::newRow("quoted /D=") << QStringList { "/S", "/D=C:\\Quoted Dir" }
                                << "installer.exe /S \"/D=C:\\Quoted Dir\"" << true
                                << "C:\\Quoted Dir" << "" << false << false << "";
    // /D= is the last argument: what follows is part of the folder.
    QTest::newRow("/D= takes the rest") << QStringList { "/S", "/D=/opt/x", "--startup" } << ""
                                        << true << "/opt/x --startup" << "" << false << false
                                        << "";
    QTest::newRow("--dir without a folder")
        << QStringList { "/S", "--dir" } << "" << true << "" << "" << false << false
        << "--dir needs a value";
    // An empty value counts as a missing one, just as if --log stood last.
    QTest::newRow("--log without a file") << QStringList { "/S", "--log", "" } << "" << true
                                          << "" << "" << false << false
                                          << "--log needs a value";
    QTest::newRow("/D= without a folder") << QStringList { "/S", "/D=" } << "" << true << ""
                                          << "" << false << false << "/D= needs a folder";
    // Parsing goes on after a mistake: the log file named behind /quiet is still taken, which lets
    // the refusal be logged.
    QTest::newRow("unknown option") << QStringList { "/S", "/quiet", "--log", "l.txt" } << ""
                                    << true << "" << "l.txt" << false << false
                                    << "unknown option /quiet";
    // NSIS's switches are upper case.
    QTest::newRow("lower-case /s") << QStringList { "/s" } << "" << false << "" << "" << false
                                   << false << "unknown option /s";
}

void tst_Unattended::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rawCommandLine);
    QFETCH(bool, silent);
    QFETCH(QString, dir);
    QFETCH(QString, log);
    QFETCH(bool, startup);
    QFETCH(bool, closeRunning);
    QFETCH(QString, error);

    // Where the typed line matches the arguments, it supplies the folder. C:\Two and Blanks joined
    // would have one blank between them; the typed line keeps both and loses the two at its end.
    // In the quoted row it ends in a quotation mark, and the folder comes from the argument
    // instead.
    const UnattendedOptions options = UnattendedOptions::parse(arguments, rawCommandLine);
    QCOMPARE(options.error, error);
    QCOMPARE(options.silent, silent);
    QCOMPARE(options.dir, dir);
    QCOMPARE(options.logFile, log);
    QCOMPARE(options.startup, startup);
    QCOMPARE(options.closeRunning, closeRunning);
}

// Takes argc and argv as main() gets them. A silent switch is found even behind /D=, where parse()
// reads everything as part of the folder; /D= alone or a lower-case /s does not count.
void tst_Unattended::requested()
{
    char program[] = "installer";
    char silentSwitch[] = "/S";
    char longSwitch[] = "--silent";
    char lower[] = "/s";
    char dir[] = "/D=/opt/x";
    char *withS[] = { program, dir, silentSwitch, nullptr };
    char *withLong[] = { program, longSwitch, nullptr };
    char *without[] = { program, lower, dir, nullptr };
    QVERIFY(UnattendedOptions::requested(3, withS));
    QVERIFY(UnattendedOptions::requested(2, withLong));
    QVERIFY(!UnattendedOptions::requested(3, without));
    // The same array with a count of 1: /S stands at index 2 and must not be looked at.
    QVERIFY(!UnattendedOptions::requested(1, withS));
}

void tst_Unattended::lockIsOnePerProduct()
{
    // On the heap so that reset() below can end its life, and with it the lock, while the others
    // live on.
    auto first = std::make_unique<ProductLock>(QStringLiteral("UnattendedDemo"));
    QCOMPARE(first->tryLock(0), ProductLock::Locked);
    QVERIFY(!first->path().isEmpty());
    // Windows compares product names without case, and so does the lock.
    ProductLock second(QStringLiteral("unattendeddemo"));
    QCOMPARE(second.path(), first->path());
    // Both objects belong to this one process, so the lock has to hold between objects and not
    // just between processes.
    QCOMPARE(second.tryLock(50), ProductLock::Busy);
    ProductLock other(QStringLiteral("AnotherProduct"));
    QCOMPARE(other.tryLock(0), ProductLock::Locked);
    first.reset();
    // The object that was refused before may try again, and gets the lock once its owner is gone.
    QCOMPARE(second.tryLock(0), ProductLock::Locked);
}

void tst_Unattended::waitsThenGivesUp()
{
    // Another installation of the product holds the lock for longer than the wait.
    ProductLock other(InstallerConfig::instance().productName);
    // Held until the function returns, so the run below cannot get the lock however long it waits.
    QCOMPARE(other.tryLock(0), ProductLock::Locked);
    const QString log = path(QStringLiteral("wait.log"));
    // The 200 ms must show up in the log as 0.2 s. The exit code is compared with the enumerator
    // here and with the plain number 20 in the log below, so renumbering the enumeration fails the
    // test.
    QCOMPARE(run({ "/S", "--log", log }, 200), int(Unattended::AnotherInstallationRunning));
    const QString text = QString::fromUtf8(readFile(log));
    QVERIFY2(text.contains("another installation of the product is running; waiting up to 0.2 s"),
        qPrintable(text));
    QVERIFY2(text.contains("(exit code 20)"), qPrintable(text));
    QVERIFY(!QFileInfo::exists(InstallerConfig::instance().installDir));
}

void tst_Unattended::refusals_data()
{
    // Rows are built before init() has made the root they run in, so a folder holds @ in its place
    // and refusals() fills it in.
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");

    QTest::newRow("relative") << "relative/Demo" << "" << int(Unattended::FolderUnusable)
                              << "not an absolute path";
    QTest::newRow("a file") << "@/Demo" << "file" << int(Unattended::FolderUnusable)
                            << "is a file";
    QTest::newRow("foreign files") << "@/Demo" << "foreign" << int(Unattended::FolderUnusable)
                                   << "holds files of something else";
    QTest::newRow("unwritable") << "@/locked/Demo" << "locked" << int(Unattended::FolderUnusable)
                                << "can't write to the install dir";
    QTest::newRow("no room") << "@/Demo" << "huge" << int(Unattended::NotEnoughSpace)
                             << "Space is not enough.";
    QTest::newRow("no package address") << "@/Demo" << "unconfigured"
                                        << int(Unattended::BadConfiguration)
                                        << "Package url is invalid.";
    QTest::newRow("unknown option") << "@/Demo" << "bogus" << int(Unattended::BadArguments)
                                    << "unknown option --bogus";
}

void tst_Unattended::refusals()
{
    QFETCH(QString, dir);
    QFETCH(QString, prepare);
    QFETCH(int, code);
    QFETCH(QString, reason);

    dir.replace(QLatin1Char('@'), root->path());
    InstallerConfig &config = InstallerConfig::instance();
    if (prepare == "file")
        QVERIFY(writeFile(dir, "a file"));
    if (prepare == "foreign")
        QVERIFY(writeFile(dir + "/notes.txt", "the user's own"));
    if (prepare == "locked") {
#ifdef Q_OS_UNIX
        // Permission bits do not bind root, so the folder would be writable and nothing refused;
        // QSKIP leaves the row here.
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
#endif
        QVERIFY(QDir().mkpath(path("locked")));
        QVERIFY(QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // 18446744073709551615 bytes, more than a disk can offer. A check that added to it and wrapped
    // around would see a small number and miss the refusal.
    if (prepare == "huge")
        config.bytesTotal = std::numeric_limits<quint64>::max();
    if (prepare == "unconfigured")
        config.packageUrl.clear();
    // The log lies beside the target folder, not in it, so it cannot count as a foreign file or be
    // stopped by the locked folder.
    QStringList arguments { "/S", "--dir", dir, "--log", path("refused.log") };
    if (prepare == "bogus")
        arguments << "--bogus";

    QCOMPARE(run(arguments), code);
    const QString text = QString::fromUtf8(readFile(path("refused.log")));
    QVERIFY2(text.contains(QStringLiteral("result: ")) && text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("(exit code %1)").arg(code)), qPrintable(text));
    // Refused before anything was written into the folder.
    if (prepare == "foreign")
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "notes.txt" });
    if (prepare == "locked")
        QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Puts a link under the log's name, pointing at a file that must survive. The run has to replace
// the link with a file of its own: writing through it would change victim.txt, and starting from
// its content would bring that text into the log. The last run names a folder that does not exist
// and has to end with LogUnwritable.
void tst_Unattended::logIsCreatedNew()
{
    // Whatever lies under the log's name is replaced, never written through.
    const QString victim = path(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(victim, "keep me"));
    const QString log = path(QStringLiteral("planted.log"));
    QVERIFY(QFile::link(victim, log));
    // The log is written even when asked for after the mistake.
    QCOMPARE(run({ "/S", "--bogus", "--log", log }), int(Unattended::BadArguments));
    QCOMPARE(readFile(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(log).isSymLink());
    const QByteArray text = readFile(log);
    QVERIFY2(text.contains("unknown option --bogus"), text.constData());
    QVERIFY(!text.contains("keep me"));

    // A folder that is not there: no log, its own code.
    QCOMPARE(run({ "/S", "--log", path(QStringLiteral("missing/folder/x.log")) }),
        int(Unattended::LogUnwritable));
}

// The runs need an event loop's application object but no GUI, so a QCoreApplication serves.
QTEST_GUILESS_MAIN(tst_Unattended)
#include "tst_unattended.moc"
