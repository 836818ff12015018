/*
 * Runs the Windows registration of an installed product against private places and reads back what
 * it left there. init() builds a fresh temporary tree for each test or data row, testFolders()
 * points the registration at that tree and at a registry key of the test's own, and cleanup()
 * removes both. Results are read through the Win32 registry calls and win32::readShellLink(), the
 * latter needing the COM set up in initTestCase(). places() differs: it asks for the real system
 * folders and registers no product.
 */
#include "config/installerconfig.h"
#include "install/registration.h"
#include "install/registration_win.h"
#include "platform/shellservices.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/specialfolders.h"

#include "testfiles.h"
#include "tst_registration_shared.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <vector>

using registrationtest::filesBelow;
using testfiles::writeFile;

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// A value of the key below HKEY_CURRENT_USER as its type and data, read past Qt:
// "REG_SZ:text", "REG_DWORD:number", "<none>" when the value (or the key) is missing.
QString registryValue(const QString &key, const QString &name)
{
    const std::wstring subKey = wide(key);
    const std::wstring valueName = wide(name);
    // A null name asks for the key's default value, so an empty name here means that value.
    const wchar_t *value = name.isEmpty() ? nullptr : valueName.c_str();
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer this call only learns type and size; a missing key and a missing value both
    // fail here.
    if (::RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), value, RRF_RT_ANY, &type, nullptr, &size)
        != ERROR_SUCCESS)
        return QStringLiteral("<none>");
    // One wchar_t more than reported, zeroed by the vector. size carries the reported length into
    // the second call, so the last two bytes stay zero and the text below ends even when the
    // stored data is empty.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (::RegGetValueW(
            HKEY_CURRENT_USER, subKey.c_str(), value, RRF_RT_ANY, &type, data.data(), &size)
        != ERROR_SUCCESS)
        return QStringLiteral("<unreadable>");
    // The type is part of the result so that right data under the wrong type fails too: the number
    // 1 stored as text gives REG_SZ:1, not REG_DWORD:1.
    switch (type) {
    case REG_SZ:
        return QStringLiteral("REG_SZ:")
            + QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.data()));
    case REG_DWORD:
        return QStringLiteral("REG_DWORD:%1").arg(*reinterpret_cast<const DWORD *>(data.data()));
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

// How many values the key below HKEY_CURRENT_USER holds; -1 when it does not exist.
int registryValueCount(const QString &key)
{
    HKEY handle = nullptr;
    // Opening never creates the key, so asking for a count cannot make a key exist that a later
    // check expects to be missing.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ, &handle)
        != ERROR_SUCCESS)
        return -1;
    DWORD values = 0;
    const LONG result = ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(handle);
    // A failed query gives -2, so it cannot pass where a test expects -1 for a missing key.
    return result == ERROR_SUCCESS ? int(values) : -2;
}

// What the shell reads from the link at path: "target arguments | working dir | icon,index";
// "<no link>" when it cannot load it.
QString linkContents(const QString &path)
{
    std::wstring target;
    std::wstring arguments;
    std::wstring workingDir;
    std::wstring icon;
    int iconIndex = -1;
    if (!win32::readShellLink(wide(QDir::toNativeSeparators(path)), &target, &arguments,
            &workingDir, &icon, &iconIndex))
        return QStringLiteral("<no link>");
    // Target and arguments are joined without a separator: a link without arguments reads as
    // C:\x\demo.exe | C:\x | C:\x\demo.exe,0 and a stray argument breaks the comparison.
    return QString::fromStdWString(target) + QString::fromStdWString(arguments)
        + QStringLiteral(" | ") + QString::fromStdWString(workingDir) + QStringLiteral(" | ")
        + QString::fromStdWString(icon) + QStringLiteral(",%1").arg(iconIndex);
}

// RegistrationFolders names its keys with the root in front, while the registry helpers above open
// theirs below HKEY_CURRENT_USER; m_key is kept without the root and testFolders() adds it.
const QLatin1String HKCU("HKEY_CURRENT_USER\\");

} // namespace

class tst_RegistrationWin final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void places_data();
    void places();
    void registers_data();
    void registers();
    void programThatIsAFolder();
    void unusableNamesAreSkipped();
    void earlierInstallationFound();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString installDir() const { return path(QStringLiteral("Apps/Demo Product")); }
    // The test's own places: a key below HKEY_CURRENT_USER and folders in the temporary tree.
    RegistrationFolders testFolders() const;
    InstallerConfig demoConfig() const;

    std::unique_ptr<QTemporaryDir> m_root;
    // Below HKEY_CURRENT_USER, removed after each test.
    QString m_key;
};

void tst_RegistrationWin::initTestCase()
{
    // The shell's link object is a COM object; the installer's GUI thread has COM from Qt.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    QVERIFY(SUCCEEDED(com));
    // The random part keeps two runs for the same user from sharing a key.
    m_key = QStringLiteral("Software\\InstallerTests\\")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Of the folders that links go to, Desktop alone is made here, so registers() also proves that
// registration makes Programs and Startup. demo.exe has to be a file: programThatIsAFolder() shows
// what a folder there changes.
void tst_RegistrationWin::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(writeFile(installDir() + QStringLiteral("/demo.exe"), "MZ"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("Desktop"))));
}

// Runs after failed tests too. The key's deletion is not checked, because a test may have created
// no key. It has to go before the next row: the second row of registers() expects no Classes key
// after the first has made one.
void tst_RegistrationWin::cleanup()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, wide(m_key).c_str());
    m_root.reset();
}

RegistrationFolders tst_RegistrationWin::testFolders() const
{
    RegistrationFolders folders;
    folders.softwareKey = HKCU + m_key + QStringLiteral("\\Software");
    folders.classesKey = HKCU + m_key + QStringLiteral("\\Classes");
    folders.menuDir = path(QStringLiteral("Programs"));
    folders.desktopDir = path(QStringLiteral("Desktop"));
    folders.startupDir = path(QStringLiteral("Startup"));
    return folders;
}

InstallerConfig tst_RegistrationWin::demoConfig() const
{
    return registrationtest::demoConfig(installDir(), QStringLiteral("demo.exe"));
}

void tst_RegistrationWin::places_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("softwareKey");
    QTest::addColumn<QString>("classesKey");

    QTest::newRow("administrator") << true << "HKEY_LOCAL_MACHINE\\Software"
                                   << "HKEY_LOCAL_MACHINE\\Software\\Classes";
    QTest::newRow("standard user") << false << "HKEY_CURRENT_USER\\Software"
                                   << "HKEY_CURRENT_USER\\Software\\Classes";
}

void tst_RegistrationWin::places()
{
    QFETCH(bool, elevated);
    QFETCH(QString, softwareKey);
    QFETCH(QString, classesKey);

    const RegistrationFolders folders = registrationFolders(elevated);
    QCOMPARE(folders.softwareKey, softwareKey);
    QCOMPARE(folders.classesKey, classesKey);
    QCOMPARE(appPathsKey(folders, QStringLiteral("demo.exe")),
        softwareKey + "\\Microsoft\\Windows\\CurrentVersion\\App Paths\\demo.exe");
    QCOMPARE(uninstallKey(folders, QStringLiteral("Demo")),
        softwareKey + "\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo");
    // An administrator's links are every user's, a standard user's links the user's own.
    if (elevated) {
        QCOMPARE(folders.menuDir, QString::fromStdWString(win32::commonProgramsFolder()));
        QCOMPARE(folders.desktopDir, QString::fromStdWString(win32::commonDesktopFolder()));
        QCOMPARE(folders.startupDir, QString::fromStdWString(win32::commonStartupFolder()));
        // Three folders of the user against three shared ones, ignoring case as Windows paths do:
        // an administrator's links must not land in the account running the installer.
        for (const QString &own :
            { QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
                QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                QString::fromStdWString(win32::startupFolder()) })
            QVERIFY2(!QStringList({ folders.menuDir, folders.desktopDir, folders.startupDir })
                          .contains(own, Qt::CaseInsensitive),
                qPrintable(own));
    } else {
        QCOMPARE(folders.menuDir,
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
        QCOMPARE(
            folders.desktopDir, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        QCOMPARE(folders.startupDir, QString::fromStdWString(win32::startupFolder()));
    }
    // The comparisons above would also hold if both sides came back empty, so emptiness is checked
    // apart.
    QVERIFY(!folders.menuDir.isEmpty() && !folders.desktopDir.isEmpty()
        && !folders.startupDir.isEmpty());

    // The default install directory's parent: Program Files needs an administrator, a user's
    // programs go where Windows puts them for one user (made when missing).
    const QString programs = programFilesPath(elevated);
    if (elevated) {
        QCOMPARE(programs, QString::fromStdWString(win32::programFilesFolder()));
    } else {
        const QString local = qEnvironmentVariable("LOCALAPPDATA");
        QVERIFY(!local.isEmpty());
        QCOMPARE(programs, QDir::toNativeSeparators(local) + QStringLiteral("\\Programs"));
    }
    QVERIFY2(QFileInfo(programs).isDir(), qPrintable(programs));
    // Without an argument the function goes by the process's own rights, so this check runs in
    // exactly one of the two rows.
    if (isElevated() == elevated)
        QCOMPARE(programFilesPath(), programs);
}

void tst_RegistrationWin::registers_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QString>("supportUrl");

    QTest::newRow("everything") << true << "demo-app" << true << "https://example.org/support";
    QTest::newRow("no protocol, no log-on start") << false << "" << true
                                                  << "https://example.org/support";
    QTest::newRow("no desktop folder, no support page") << true << "Demo+App.2" << false << "";
}

// Registers once per row and compares the outcome with values built here from the configuration.
// The value count and the full file listing also catch what was written in excess.
void tst_RegistrationWin::registers()
{
    QFETCH(bool, autoStart);
    QFETCH(QString, protocol);
    QFETCH(bool, desktop);
    QFETCH(QString, supportUrl);

    InstallerConfig config = demoConfig();
    config.autoStart = autoStart;
    config.protocol = protocol;
    config.supportUrl = supportUrl;
    if (!desktop)
        QVERIFY(QDir(path(QStringLiteral("Desktop"))).removeRecursively());
    const QString exePath = installDir() + QStringLiteral("/demo.exe");
    const QString nativeExe = QDir::toNativeSeparators(exePath);
    const QString nativeInstallDir = QDir::toNativeSeparators(installDir());
    // Guards the expectations themselves: if the conversion left forward slashes, the comparisons
    // below would accept them.
    QVERIFY(nativeInstallDir.contains(QLatin1Char('\\')));
    registerInstalledProduct(config, exePath, testFolders());

    // Every path native, with backslashes.
    const QString appPaths = m_key
        + "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
          "demo.exe";
    QCOMPARE(registryValue(appPaths, QString()), QStringLiteral("REG_SZ:") + nativeExe);

    const QString uninstall
        = m_key + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DemoProduct";
    // Quoted because of the blank in Demo Product; the entry is expected although no uninst.exe
    // exists in the tree.
    const QString uninstaller = "REG_SZ:\"" + nativeInstallDir + "\\uninst.exe\"";
    const QString icon = "REG_SZ:\"" + nativeExe + "\",0";
    // The twelve names compared below are the whole entry. An empty support address takes away
    // URLInfoAbout alone and leaves eleven.
    QCOMPARE(registryValueCount(uninstall), supportUrl.isEmpty() ? 11 : 12);
    QCOMPARE(registryValue(uninstall, "DisplayName"), "REG_SZ:" + config.productText);
    QCOMPARE(registryValue(uninstall, "UninstallString"), uninstaller);
    QCOMPARE(registryValue(uninstall, "DisplayIcon"), icon);
    QCOMPARE(registryValue(uninstall, "DisplayVersion"), QStringLiteral("REG_SZ:2.3.0"));
    // Stays in the entry even when the address is empty, then as REG_SZ: with no text.
    QCOMPARE(registryValue(uninstall, "HelpLink"), "REG_SZ:" + config.supportUrl);
    QCOMPARE(registryValue(uninstall, "URLInfoAbout"),
        supportUrl.isEmpty() ? QStringLiteral("<none>") : "REG_SZ:" + supportUrl);
    QCOMPARE(registryValue(uninstall, "Publisher"), "REG_SZ:" + config.publisher);
    QCOMPARE(registryValue(uninstall, "InstallLocation"), "REG_SZ:" + nativeInstallDir);
    const QString day = registryValue(uninstall, "InstallDate");
    // Yesterday's date passes as well, for a run in which midnight falls between registering and
    // comparing.
    QVERIFY2(day == "REG_SZ:" + QDate::currentDate().toString("yyyyMMdd")
            || day == "REG_SZ:" + QDate::currentDate().addDays(-1).toString("yyyyMMdd"),
        qPrintable(day));
    // The size is in KiB, rounded down: 1049576 / 1024 is 1024.98 and gives 1024, where rounding
    // up would give 1025.
    QCOMPARE(registryValue(uninstall, "EstimatedSize"), QStringLiteral("REG_DWORD:1024"));
    QCOMPARE(registryValue(uninstall, "NoRepair"), QStringLiteral("REG_DWORD:1"));
    QCOMPARE(registryValue(uninstall, "NoModify"), QStringLiteral("REG_DWORD:1"));

    const QString classes = m_key + QStringLiteral("\\Classes");
    if (protocol.isEmpty()) {
        QCOMPARE(registryValueCount(classes), -1);
    } else {
        const QString scheme = classes + QLatin1Char('\\') + protocol;
        QCOMPARE(registryValue(scheme, QString()), "REG_SZ:" + config.protocolDescription);
        // The value's mere presence marks the key as a URL scheme for Windows; its text stays
        // empty.
        QCOMPARE(registryValue(scheme, "URL Protocol"), QStringLiteral("REG_SZ:"));
        QCOMPARE(registryValue(scheme + "\\shell", QString()), QStringLiteral("REG_SZ:open"));
        QCOMPARE(registryValue(scheme + "\\shell\\open\\command", QString()),
            "REG_SZ:\"" + nativeExe + "\" \"%1\"");
        QCOMPARE(registryValue(scheme + "\\DefaultIcon", QString()), icon);
    }

    // The menu folder is named after the product, the links after its display name, the
    // log-on link after the product.
    QStringList links { "Programs/DemoProduct/Demo Product 2.0.lnk" };
    if (desktop)
        links << "Desktop/Demo Product 2.0.lnk";
    if (autoStart)
        links << "Startup/DemoProduct.lnk";
    // Each starts the program in its folder and shows its icon.
    for (const QString &link : qAsConst(links))
        QCOMPARE(linkContents(path(link)),
            nativeExe + " | " + nativeInstallDir + " | " + nativeExe + ",0");
    // The listing covers the whole temporary tree, so the program from init() belongs to it;
    // filesBelow() sorts, so the expected list is sorted too.
    links << "Apps/Demo Product/demo.exe";
    links.sort();
    QCOMPARE(filesBelow(m_root->path()), links);
    // A desktop made here would show nowhere.
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("Desktop"))), desktop);
}

// Puts a folder where the program should be. The uninstall entry must still be complete, while the
// entries that would start the program are left out.
void tst_RegistrationWin::programThatIsAFolder()
{
    InstallerConfig config = demoConfig();
    config.protocol = QStringLiteral("demo");
    config.programName = QStringLiteral("demo");
    const QString exePath = installDir() + QStringLiteral("/demo");
    QVERIFY(QDir().mkpath(exePath));
    registerInstalledProduct(config, exePath, testFolders());

    // Neither App Paths nor a protocol handler would start anything.
    QCOMPARE(
        registryValueCount(m_key + "\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths"),
        -1);
    QCOMPARE(registryValueCount(m_key + QStringLiteral("\\Classes")), -1);
    QCOMPARE(registryValueCount(
                 m_key + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DemoProduct"),
        12);
}

// Gives names with parent steps or backslashes, which could leave their key or folder if appended
// as they are. The program path passed is the real demo.exe, so the names alone cause the
// skipping.
void tst_RegistrationWin::unusableNamesAreSkipped()
{
    InstallerConfig config = demoConfig();
    config.productName = QStringLiteral("..\\Evil");
    config.productText = QStringLiteral("..");
    config.programName = QStringLiteral("..\\..\\cmd.exe");
    config.protocol = QStringLiteral("demo\\..\\x");
    // Switched on so that the log-on link, named after the product, is put to the test as well.
    config.autoStart = true;

    registerInstalledProduct(config, installDir() + QStringLiteral("/demo.exe"), testFolders());
    QCOMPARE(registryValueCount(m_key), -1);
    QCOMPARE(filesBelow(m_root->path()), QStringList { "Apps/Demo Product/demo.exe" });
}

void tst_RegistrationWin::earlierInstallationFound()
{
    const InstallerConfig config = demoConfig();
    const QString uninstall
        = m_key + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DemoProduct";
    // Looking leaves no empty entry behind.
    QCOMPARE(earlierInstallDir(config, testFolders()), QString());
    QCOMPARE(registryValueCount(uninstall), -1);

    registerInstalledProduct(config, installDir() + QStringLiteral("/demo.exe"), testFolders());
    // The folder comes back with forward slashes, as the tests write it, although registers()
    // finds InstallLocation stored with backslashes.
    QCOMPARE(earlierInstallDir(config, testFolders()), installDir());
}

// Starts a QCoreApplication without a GUI, so COM does not come from Qt here and initTestCase()
// has to set it up.
QTEST_GUILESS_MAIN(tst_RegistrationWin)
#include "tst_registration_win.moc"
