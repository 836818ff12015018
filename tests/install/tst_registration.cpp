/*
 * Registers a demo product in a temporary tree and checks the links, records and desktop entries
 * this leaves on disk. The environment is pointed into that tree once, before any test, and the
 * tree is emptied and given a fresh program before each data row, so no row sees another's files.
 * The tests take their target folders from registrationFolders(), register a configuration built
 * by demoConfig(), and then read the results back as plain text, through QSettings or with the
 * desktop tools. Install paths depend on the temporary folder, so it has to exist before any test
 * or data function asks for them.
 */
#include "config/installerconfig.h"
#include "install/registration.h"
#include "install/registration_unix.h"

#include "testfiles.h"
#include "tests/platform/desktopentryreader.h"
#include "tst_registration_shared.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using registrationtest::filesBelow;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

// The value of key in a desktop entry's text, as written.
QString entryValue(const QString &path, const QString &key)
{
    // Takes the first match in the whole file, whatever group it stands in, and leaves escapes
    // undecoded. Because the equals sign is part of the match, Name does not match a translated
    // Name[de] line.
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    // A missing key gives a text such as <no Exec>, so a failed comparison shows that the key is
    // absent and not merely empty.
    return QStringLiteral("<no %1>").arg(key);
}

// desktop-file-validate's complaints about path; empty when it has none.
QString validationErrors(const QString &path)
{
    QProcess validate;
    // Both output channels are read as one, so a complaint counts wherever the tool prints it.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), { path });
    // False when the tool cannot be started as well as when it takes longer than 30 seconds.
    // Either way the text returned is not empty, so a system without the tool fails the test and
    // does not pass it unnoticed.
    if (!validate.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not run: ") + validate.errorString();
    const QString output = QString::fromUtf8(validate.readAll()).trimmed();
    // Any output counts as a complaint, even with exit code 0, so mere warnings fail too. A silent
    // failure is reported by its exit code, as an empty result would mean a valid entry.
    if (validate.exitCode() != 0 || !output.isEmpty())
        return output.isEmpty() ? QStringLiteral("exit code %1").arg(validate.exitCode()) : output;
    return QString();
}

} // namespace

class tst_Registration final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void registers_data();
    void registers();
    void existingProgramLink_data();
    void existingProgramLink();
    void urlProtocolRefusals_data();
    void urlProtocolRefusals();
    void unusableNamesAreSkipped();
    void programThatIsAFolder();
    void earlierInstallDir_data();
    void earlierInstallDir();

private:
    QString home() const { return root->filePath(QStringLiteral("home")); }
    QString system() const { return root->filePath(QStringLiteral("sys")); }
    // The blank, dollar sign, double quotes and percent sign each need care in a desktop entry, an
    // INI file or a quoted command, so nearly every test also covers escaping.
    QString installDir() const { return root->filePath(QStringLiteral("opt/Demo $x \"q\" 100%")); }
    InstallerConfig demoConfig() const;

    // Created in initTestCase(); home(), system() and installDir() dereference it and must not be
    // called earlier. The tree is deleted along with this object.
    std::unique_ptr<QTemporaryDir> root;
    // Holds the values in the order of environmentNames, so the size must match that array and the
    // loops that run to 7.
    QByteArray savedEnvironment[7];
};

namespace {
// The position of a name is also its index in savedEnvironment. A variable that a test run changes
// has to be added here, with the count raised in the class and in both loops.
const char *const environmentNames[] = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
    "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "TMPDIR", "XDG_CURRENT_DESKTOP" };
} // namespace

void tst_Registration::initTestCase()
{
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    // Must come before the first qputenv(), or the test's own values would be saved as the
    // original ones.
    for (int i = 0; i < 7; ++i)
        savedEnvironment[i] = qgetenv(environmentNames[i]);
    // Every folder the registration may write to, the system ones included, lies in the
    // test's own tree; the autostart folder is looked up once per process, hence set here.
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + "/.config"));
    // The order matters: registers() expects system-wide data in the first folder listed,
    // usr/local/share, and not in usr/share.
    qputenv("XDG_DATA_DIRS",
        QFile::encodeName(system() + "/usr/local/share:" + system() + "/usr/share"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system() + "/etc/xdg"));
    // Set after root was created, so root itself lies in the usual temporary folder. The tmp
    // folder named here is made by init().
    qputenv("TMPDIR", QFile::encodeName(root->filePath(QStringLiteral("tmp"))));
    // xdg-mime then reads the plain freedesktop files rather than a desktop's own settings.
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// Runs before every data row, so links, records and handlers from the row before cannot influence
// the next one.
void tst_Registration::init()
{
    for (const QString &dir : { home(), system(), root->filePath(QStringLiteral("opt")),
             root->filePath(QStringLiteral("tmp")) }) {
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
    }
    // Desktop shortcuts are expected here. Being an empty folder, it does not show up in
    // filesBelow(), which some tests compare with an empty list.
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/Desktop")));
    QVERIFY(writeFile(installDir() + QStringLiteral("/demo"), "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(installDir() + QStringLiteral("/demo"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_Registration::cleanupTestCase()
{
    for (int i = 0; i < 7; ++i)
        qputenv(environmentNames[i], savedEnvironment[i]);
}

InstallerConfig tst_Registration::demoConfig() const
{
    return registrationtest::demoConfig(installDir(), QStringLiteral("demo"));
}

// The empty protocol stands for a product without a URL handler, and unixUninstaller decides
// whether a file named uninst lies in the install folder.
void tst_Registration::registers_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("unixUninstaller");

    QTest::newRow("user, everything") << "user" << true << "demo-app" << true;
    QTest::newRow("user, no protocol, no autostart") << "user" << false << "" << false;
    // Upper case, a plus sign, a dot and a digit are all allowed in a URL scheme. The MIME type is
    // expected in lower case, as x-scheme-handler/demo+app.2.
    QTest::newRow("system, everything") << "system" << true << "Demo+App.2" << true;
    QTest::newRow("system, no autostart") << "system" << false << "" << false;
    // This row goes through registerInstallation(), which chooses the folders itself; the other
    // rows pass them in.
    QTest::newRow("as this process runs") << "process" << true << "demo" << true;
}

// Registers once, then checks each result by itself and finally compares the full list of files,
// so that a stray file fails the test as well as a missing one.
void tst_Registration::registers()
{
    QFETCH(QString, scope);
    QFETCH(bool, autoStart);
    QFETCH(QString, protocol);
    QFETCH(bool, unixUninstaller);

    InstallerConfig config = demoConfig();
    config.autoStart = autoStart;
    config.protocol = protocol;
    // With this file present the record must name uninst; without it uninst.exe is expected,
    // although no such file exists in the tree.
    if (unixUninstaller)
        QVERIFY(writeFile(installDir() + QStringLiteral("/uninst"), "#!/bin/sh\n"));
    const QString exePath = installDir() + QStringLiteral("/demo");

    // For the process scope the effective user decides: root registers for the whole system,
    // anyone else for themselves. The expected paths below follow from this.
    const bool systemWide = scope == "process" ? ::geteuid() == 0 : scope == "system";
    const RegistrationFolders folders = registrationFolders(systemWide);
    if (systemWide) {
        QCOMPARE(folders.dataDir, system() + QStringLiteral("/usr/local/share"));
        QCOMPARE(folders.configDir, system() + QStringLiteral("/etc/xdg"));
        QCOMPARE(folders.binDir, system() + QStringLiteral("/usr/local/bin"));
    } else {
        QCOMPARE(folders.dataDir, home() + QStringLiteral("/.local/share"));
        QCOMPARE(folders.configDir, home() + QStringLiteral("/.config"));
        QCOMPARE(folders.binDir, home() + QStringLiteral("/.local/bin"));
    }

    if (scope == "process") {
        // The installer's own entry point.
        InstallerConfig::instance() = config;
        // Takes no arguments, so the shared configuration has to be filled in first.
        registerInstallation();
    } else {
        registerInstalledProduct(config, exePath, folders);
    }

    // The program can be started by name.
    const QFileInfo link(folders.binDir + QStringLiteral("/demo"));
    // Looks at the link itself, not at the program it leads to, so a copy of the program would not
    // pass.
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), exePath);

    // The record of installed programs.
    const QString recordPath = uninstallRecordPath(folders, config.productName);
    QCOMPARE(recordPath, folders.dataDir + QStringLiteral("/installer/uninstall/DemoProduct.ini"));
    QSettings record(recordPath, QSettings::IniFormat);
    // Has to be set before the first value is read, or text beyond ASCII would be decoded
    // differently.
    record.setIniCodec("UTF-8");
    const QString uninstaller = QLatin1Char('"') + installDir()
        + (unixUninstaller ? QStringLiteral("/uninst") : QStringLiteral("/uninst.exe"))
        + QLatin1Char('"');
    // The twelve keys are those compared below, so a key added to the record needs its own check
    // here.
    QCOMPARE(record.allKeys().size(), 12);
    QCOMPARE(record.value("DisplayName").toString(), config.productText);
    QCOMPARE(record.value("UninstallString").toString(), uninstaller);
    QCOMPARE(record.value("DisplayIcon").toString(), exePath);
    QCOMPARE(record.value("DisplayVersion").toString(), QStringLiteral("2.3.0"));
    QCOMPARE(record.value("HelpLink").toString(), config.supportUrl);
    QCOMPARE(record.value("URLInfoAbout").toString(), config.supportUrl);
    QCOMPARE(record.value("Publisher").toString(), config.publisher);
    QCOMPARE(record.value("InstallLocation").toString(), installDir());
    const QString day = record.value("InstallDate").toString();
    // Yesterday is accepted too, since midnight may pass between writing the record and this
    // check.
    QVERIFY2(day == QDate::currentDate().toString("yyyyMMdd")
            || day == QDate::currentDate().addDays(-1).toString("yyyyMMdd"),
        qPrintable(day));
    QCOMPARE(record.value("EstimatedSize").toInt(), 1024);
    QCOMPARE(record.value("NoRepair").toInt(), 1);
    QCOMPARE(record.value("NoModify").toInt(), 1);

    // The shortcuts: the menu folder is named after the product, the entries after its
    // display name. Every special character of the path is escaped in Exec.
    const QString expectedExec = QStringLiteral("\"") + root->path()
        + QStringLiteral("/opt/Demo \\\\$x \\\\\"q\\\\\" 100%%/demo\"");
    const QString menuEntry
        = folders.dataDir + QStringLiteral("/applications/DemoProduct/Demo Product 2.0.desktop");
    // The desktop shortcut is expected on the user's own desktop even for a system-wide
    // registration, unlike the menu and autostart entries.
    const QString desktopEntry = home() + QStringLiteral("/Desktop/Demo Product 2.0.desktop");
    const QString userAutostart = home() + QStringLiteral("/.config/autostart/DemoProduct.desktop");
    const QString systemAutostart
        = system() + QStringLiteral("/etc/xdg/autostart/DemoProduct.desktop");
    QStringList entries { menuEntry, desktopEntry };
    if (autoStart)
        entries << (systemWide ? systemAutostart : userAutostart);
    for (const QString &entry : qAsConst(entries)) {
        QVERIFY2(QFile::exists(entry), qPrintable(entry));
        // Compared as written in the file. A dollar sign or quote stands behind two backslashes,
        // because quoting the argument adds one and the entry's string escaping doubles it; 100%
        // becomes 100%%. Path, by contrast, holds the folder with no quoting.
        QCOMPARE(entryValue(entry, QStringLiteral("Exec")), expectedExec);
        // Started from the entry, the program runs in its own folder.
        QCOMPARE(entryValue(entry, QStringLiteral("Path")), installDir());
    }
    QCOMPARE(entryValue(menuEntry, QStringLiteral("Name")), config.productText);
    // The autostart entry belongs to one scope only; in both places the program would be started
    // twice at login.
    QVERIFY(!QFile::exists(systemWide ? userAutostart : systemAutostart));
    QCOMPARE(QFile::exists(systemWide ? systemAutostart : userAutostart), autoStart);

    // The URL handler, only with a protocol.
    const QString handler = urlHandlerEntryName(protocol);
    const QString handlerPath = folders.dataDir + QStringLiteral("/applications/") + handler;
    if (protocol.isEmpty()) {
        // Searches by pattern, so a handler written under an unexpected name, for instance one
        // built from the empty protocol, is found too.
        QCOMPARE(QDir(folders.dataDir + QStringLiteral("/applications"))
                     .entryList({ QStringLiteral("*-url-handler.desktop") }),
            QStringList());
        QVERIFY(!QFile::exists(folders.configDir + QStringLiteral("/mimeapps.list")));
    } else {
        // Added only after the loop above, as this entry's Exec differs by its ending. From here
        // on it takes part in the validation and in the file list.
        entries << handlerPath;
        const QString mimeType = QStringLiteral("x-scheme-handler/") + protocol.toLower();
        QCOMPARE(entryValue(handlerPath, QStringLiteral("MimeType")), mimeType + QLatin1Char(';'));
        // The %u stands outside the quotes, where the desktop replaces it with the URL that was
        // opened.
        QCOMPARE(
            entryValue(handlerPath, QStringLiteral("Exec")), expectedExec + QStringLiteral(" %u"));
        QCOMPARE(entryValue(handlerPath, QStringLiteral("Name")), config.protocolDescription);
        // Asks for the default application of the scheme, which shows that the handler is not only
        // present but also chosen.
        QCOMPARE(desktopentryreader::defaultApplication(mimeType), handler);
    }

    for (const QString &entry : qAsConst(entries))
        QVERIFY2(validationErrors(entry).isEmpty(),
            qPrintable(entry + QStringLiteral(": ") + validationErrors(entry)));

    // Nothing else was written.
    QStringList expected { QDir(root->path()).relativeFilePath(recordPath),
        QDir(root->path()).relativeFilePath(link.filePath()) };
    for (const QString &entry : qAsConst(entries))
        expected << QDir(root->path()).relativeFilePath(entry);
    if (!protocol.isEmpty())
        expected << QDir(root->path()).relativeFilePath(folders.configDir + "/mimeapps.list");
    // Folders are walked in no order the test relies on, so both lists are sorted before they are
    // compared.
    expected.sort();
    QStringList written;
    // Both trees are searched in every scope, so a user registration that touches system folders
    // is caught, and the reverse. The opt and tmp folders are not compared.
    for (const QString &dir : { home(), system() }) {
        for (const QString &file : filesBelow(dir))
            written << QDir(root->path()).relativeFilePath(dir + QLatin1Char('/') + file);
    }
    written.sort();
    QCOMPARE(written, expected);
}

// Covers what may already occupy the program's name in the user's bin folder. Only a link that
// leads into the install folder may be replaced; anything else belongs to someone else and stays.
void tst_Registration::existingProgramLink_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("a program of its own") << "file" << false;
    QTest::newRow("a link to another program") << "foreign link" << false;
    QTest::newRow("a link into the product") << "own link" << true;
    QTest::newRow("a dangling link into the product") << "dangling own link" << true;
}

void tst_Registration::existingProgramLink()
{
    QFETCH(QString, existing);
    QFETCH(bool, replaced);

    const RegistrationFolders folders = registrationFolders(false);
    const QString linkPath = folders.binDir + QStringLiteral("/demo");
    const QString other = root->filePath(QStringLiteral("opt/other/demo"));
    QVERIFY(writeFile(other, "other"));
    QVERIFY(QDir().mkpath(folders.binDir));
    // The last two cases link to files that do not exist, the last one not even having its folder.
    // Whether a link is the product's own must therefore be told from its target path, not by
    // opening the target.
    if (existing == "file")
        QVERIFY(writeFile(linkPath, "someone else's program"));
    else if (existing == "foreign link")
        QVERIFY(QFile::link(other, linkPath));
    else if (existing == "own link")
        QVERIFY(QFile::link(installDir() + QStringLiteral("/old-demo"), linkPath));
    else
        QVERIFY(QFile::link(installDir() + QStringLiteral("/gone/demo"), linkPath));
    const QFileInfo before(linkPath);

    registerInstalledProduct(demoConfig(), installDir() + QStringLiteral("/demo"), folders);

    // A new object is needed after the registration, because QFileInfo may keep what it has
    // already read about a path.
    const QFileInfo after(linkPath);
    if (replaced) {
        QVERIFY(after.isSymLink());
        QCOMPARE(after.symLinkTarget(), installDir() + QStringLiteral("/demo"));
    } else if (existing == "file") {
        QVERIFY(!after.isSymLink());
        QCOMPARE(readFile(linkPath), QByteArray("someone else's program"));
    } else {
        // The link still leads to the other program, so it was neither replaced nor redirected.
        QCOMPARE(after.symLinkTarget(), other);
    }
}

// Each row has one unusable value, the protocol or the command, while the other is fine, so a
// refusal can be traced to that value.
void tst_Registration::urlProtocolRefusals_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("command");

    QTest::newRow("no protocol") << ""
                                 << "/opt/demo/demo";
    QTest::newRow("no command") << "demo"
                                << "";
    QTest::newRow("starts with a digit") << "1demo"
                                         << "/opt/demo/demo";
    // As part of a file name this would lead out of the applications folder.
    QTest::newRow("folder separator") << "../../evil"
                                      << "/opt/demo/demo";
    QTest::newRow("blank and semicolon") << "demo;x y"
                                         << "/opt/demo/demo";
    // A line feed at the end would end up in the handler's file and MIME type names.
    QTest::newRow("line feed at the end") << "demo\n"
                                          << "/opt/demo/demo";
    // This is a letter in Unicode but not allowed in a URL scheme, so a check by QChar::isLetter()
    // alone would let it through.
    QTest::newRow("letter beyond ASCII") << "d\u00e9mo"
                                         << "/opt/demo/demo";
}

void tst_Registration::urlProtocolRefusals()
{
    QFETCH(QString, protocol);
    QFETCH(QString, command);

    QVERIFY(!registerUrlProtocol(
        protocol, QStringLiteral("Demo"), command, registrationFolders(false)));
    // A refusal must come before anything is written: neither a handler nor a mimeapps.list may
    // remain.
    QCOMPARE(filesBelow(home()), QStringList());
}

// Makes all the names unusable at once while the program's path stays valid, so that the record,
// link, shortcuts, autostart entry and handler each have to be left out because of their names.
void tst_Registration::unusableNamesAreSkipped()
{
    InstallerConfig config = demoConfig();
    config.productName = QStringLiteral("../Evil");
    config.productText = QStringLiteral("..");
    config.programName = QStringLiteral("../../bin/sh");
    config.protocol = QStringLiteral("demo/../x");
    config.autoStart = true;

    registerInstalledProduct(
        config, installDir() + QStringLiteral("/demo"), registrationFolders(false));
    QCOMPARE(filesBelow(home()), QStringList());
    // The names climb out of their folders, so the product's surroundings are checked too. Only
    // the program that init() wrote may be there.
    QCOMPARE(filesBelow(root->filePath(QStringLiteral("opt"))),
        QStringList({ "Demo $x \"q\" 100%/demo" }));
}

// The program's path exists but is a folder. Unlike in the test above, the names are usable, so
// only the parts that would start the program are dropped.
void tst_Registration::programThatIsAFolder()
{
    InstallerConfig config = demoConfig();
    config.programName = QStringLiteral("lib");
    config.protocol = QStringLiteral("demo");
    const QString exePath = installDir() + QStringLiteral("/lib");
    QVERIFY(QDir().mkpath(exePath));
    const RegistrationFolders folders = registrationFolders(false);

    registerInstalledProduct(config, exePath, folders);
    // Neither a link on the search path nor a URL handler would start anything.
    QVERIFY(!QFileInfo::exists(folders.binDir + QStringLiteral("/lib")));
    // Not even the bin folder is created, so the program has to be checked before the link's
    // folder is prepared.
    QVERIFY(!QFileInfo::exists(folders.binDir));
    QVERIFY(!QFileInfo::exists(folders.menuDir + QLatin1Char('/') + urlHandlerEntryName("demo")));
    QVERIFY(!QFileInfo::exists(folders.configDir + QStringLiteral("/mimeapps.list")));
    // The record is still written: leaving out the link and the handler does not end the
    // registration.
    QVERIFY(QFileInfo::exists(uninstallRecordPath(folders, config.productName)));
}

// An empty text leaves that key out of the record, and a single hyphen as the location means that
// no record is written at all.
void tst_Registration::earlierInstallDir_data()
{
    QTest::addColumn<QString>("installLocation");
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<bool>("programThere");
    QTest::addColumn<bool>("found");

    const QString folder = installDir();
    // The uninstaller's path in quotes, as registers() expects it in a record. Without its quotes
    // and file name it gives the install folder.
    const QString quoted = QLatin1Char('"') + folder + QStringLiteral("/uninst\"");
    QTest::newRow("recorded folder") << folder << quoted << true << true;
    // The result is compared with installDir(), which has no slash at the end, so the slash has to
    // be removed.
    QTest::newRow("recorded folder with a trailing slash")
        << folder + QLatin1Char('/') << QString() << true << true;
    QTest::newRow("older record: the uninstaller's folder") << QString() << quoted << true << true;
    QTest::newRow("older record: unquoted uninstaller")
        << QString() << folder + QStringLiteral("/uninst") << true << true;
    // A record alone is not enough: when the program is missing from the recorded folder, the
    // expected answer is empty.
    QTest::newRow("program gone") << folder << quoted << false << false;
    // A relative folder would depend on the directory the installer is started from, so it is not
    // accepted.
    QTest::newRow("relative folder") << QStringLiteral("opt/Demo") << QString() << true << false;
    QTest::newRow("nothing recorded") << QString() << QString() << true << false;
    QTest::newRow("no record") << QStringLiteral("-") << QString() << true << false;
}

void tst_Registration::earlierInstallDir()
{
    QFETCH(QString, installLocation);
    QFETCH(QString, uninstallString);
    QFETCH(bool, programThere);
    QFETCH(bool, found);

    const InstallerConfig config = demoConfig();
    const RegistrationFolders folders = registrationFolders(false);
    if (installLocation != QLatin1String("-")) {
        const QString path = uninstallRecordPath(folders, config.productName);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QSettings record(path, QSettings::IniFormat);
        record.setIniCodec("UTF-8");
        // Written in every record, so the row with nothing recorded still has a file, one that
        // just lacks both paths.
        record.setValue(QStringLiteral("DisplayName"), config.productText);
        if (!installLocation.isEmpty())
            record.setValue(QStringLiteral("InstallLocation"), installLocation);
        if (!uninstallString.isEmpty())
            record.setValue(QStringLiteral("UninstallString"), uninstallString);
        // Writes the file now, so that status() reports on the actual writing and the lookup below
        // finds the record on disk.
        record.sync();
        QCOMPARE(record.status(), QSettings::NoError);
    }
    if (!programThere)
        QVERIFY(QFile::remove(installDir() + QStringLiteral("/demo")));

    // The leading colons are needed because this test method has the same name and would hide the
    // function under test.
    QCOMPARE(::earlierInstallDir(config, folders), found ? installDir() : QString());

    // The record an installation writes leads back to its folder.
    if (programThere) {
        // Also run for the rows where nothing was found, so a registration has to replace an
        // unusable record with one that works.
        registerInstalledProduct(config, installDir() + QStringLiteral("/demo"), folders);
        QCOMPARE(::earlierInstallDir(config, folders), installDir());
    }
}

// Creates a QCoreApplication, which needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Registration)
#include "tst_registration.moc"
