#include "app/installerconfig.h"
#include "install/installwidget.h"
#include "install/registration_unix.h"
#include "wizard/failwidget.h"
#include "wizard/mainwindow.h"
#include "wizard/successwidget.h"

#include "../wizard/wizardtest.h"
#include "testzip.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// A whole installation in this process: the wizard from the start page through a real download
// from a local HTTP server, unpacking, copying and registration to the result page.
class tst_Pipeline final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void installs_data();
    void installs();
    void fails_data();
    void fails();

private:
    QString path(const QString &name) const { return root->filePath(name); }
    QString packageUrl(const QString &name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name);
    }
    InstallerConfig demoConfig(const QString &package) const;
    // Clicks "I agree" and "Install now" and waits for the flow to reach a result page;
    // answers every message box on the way and returns the texts it showed.
    QStringList runWizard(MainWindow &window);
    int requestsFor(const QString &name);

    std::unique_ptr<QTemporaryDir> root;
    QProcess server;
    int port = 0;
    QByteArray packageHash;
    qulonglong packageBytes = 0;
};

void tst_Pipeline::initTestCase()
{
    WizardTest::dropOffscreenSizeHintNotice();
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    // Downloads, unpack directories and every registration land in the test's own tree.
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    qputenv("HOME", QFile::encodeName(path("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("home/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("home/.config")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path("sys/usr/local/share")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path("sys/etc/xdg")));

    const QJsonArray entries {
        testzip::file(
            QStringLiteral("pipelinedemo"), QStringLiteral("#!/bin/sh\necho demo\n"), 0100755),
        testzip::file(QStringLiteral("uninst"), QStringLiteral("#!/bin/sh\n"), 0100755),
        testzip::file(QStringLiteral("lib/data.txt"), QString(3000, QLatin1Char('d'))),
        testzip::dir(QStringLiteral("plugins/")),
    };
    QVERIFY(QDir().mkpath(path("www")));
    QCOMPARE(testzip::write(path("www/demo.zip"), entries), QString());
    packageBytes = 20 + 10 + 3000;
    packageHash
        = QCryptographicHash::hash(readFile(path("www/demo.zip")), QCryptographicHash::Sha256)
              .toHex();
    QVERIFY(writeFile(path("www/notzip.zip"), "<html><body>Sorry, moved.</body></html>"));

    // The shared test server picks a free port and prints it; every request goes to the log.
    server.setProgram(QStringLiteral("python3"));
    server.setArguments({ QStringLiteral(TESTS_SOURCE_DIR "/support/httpserver.py"),
        QStringLiteral("--root"), path("www"), QStringLiteral("--log"), path("requests.log") });
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
    const QRegularExpression announced(
        QStringLiteral("^PORT (\\d+)$"), QRegularExpression::MultilineOption);
    QByteArray banner;
    while (!announced.match(QString::fromUtf8(banner)).hasMatch()) {
        QVERIFY2(server.waitForReadyRead(10000), "the HTTP server did not announce its port");
        banner += server.readAllStandardOutput();
    }
    port = announced.match(QString::fromUtf8(banner)).captured(1).toInt();
    QVERIFY(port > 0);
}

void tst_Pipeline::init()
{
    for (const char *dir : { "tmp", "home", "sys", "install" }) {
        QDir(path(QLatin1String(dir))).removeRecursively();
        QVERIFY(QDir().mkpath(path(QLatin1String(dir))));
    }
    QVERIFY(QDir().mkpath(path("home/Desktop")));
    QFile::remove(path("requests.log"));
}

void tst_Pipeline::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Pipeline::cleanupTestCase()
{
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
}

InstallerConfig tst_Pipeline::demoConfig(const QString &package) const
{
    InstallerConfig config;
    config.productName = QStringLiteral("PipelineDemo");
    config.productText = QStringLiteral("Pipeline Demo");
    config.productVersion = QStringLiteral("1.2.3");
    config.publisher = QStringLiteral("Example Publisher");
    config.programName = QStringLiteral("pipelinedemo");
    config.packageUrl = packageUrl(package);
    config.installDir = path("install/Pipeline Demo");
    config.bytesTotal = packageBytes;
    config.language = QStringLiteral("en");
    return config;
}

QStringList tst_Pipeline::runWizard(MainWindow &window)
{
    QStringList boxTexts;
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, this, [&boxTexts] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        QStringList texts;
        const QList<QLabel *> labels = box->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
        boxTexts << texts.join(QLatin1Char('|'));
        QTest::keyClick(box, Qt::Key_Return);
    });
    answerer.start();

    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return { QStringLiteral("window not exposed") };
    auto *agree = window.findChild<QCheckBox *>(QStringLiteral("agree"));
    auto *install = window.findChild<QPushButton *>(QStringLiteral("install"));
    if (!agree || !install)
        return { QStringLiteral("start page incomplete") };
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(5, agree->height() / 2));
    if (!install->isEnabled())
        return { QStringLiteral("\"I agree\" did not enable \"Install now\"") };
    QTest::mouseClick(install, Qt::LeftButton);
    // A second start while the download runs must not begin another one.
    if (auto *page = window.findChild<InstallWidget *>())
        page->start();

    auto *success = window.findChild<SuccessWidget *>();
    auto *failure = window.findChild<FailWidget *>();
    if (!QTest::qWaitFor([&] { return success->isVisible() || failure->isVisible(); }, 60000))
        boxTexts << QStringLiteral("no result page within a minute");
    return boxTexts;
}

int tst_Pipeline::requestsFor(const QString &name)
{
    const QStringList requests = QString::fromUtf8(readFile(path("requests.log"))).split('\n');
    return requests.count(QStringLiteral("GET /") + name);
}

void tst_Pipeline::installs_data()
{
    QTest::addColumn<bool>("withChecksum");
    QTest::newRow("without checksum") << false;
    QTest::newRow("checksum matches") << true;
}

void tst_Pipeline::installs()
{
    QFETCH(bool, withChecksum);
    InstallerConfig config = demoConfig(QStringLiteral("demo.zip"));
    if (withChecksum)
        config.packageSha256 = QString::fromLatin1(packageHash).toUpper();
    InstallerConfig::instance() = config;

    MainWindow window;
    const QStringList boxes = runWizard(window);
    QCOMPARE(boxes, QStringList());
    QVERIFY(window.findChild<SuccessWidget *>()->isVisible());
    QVERIFY(InstallerConfig::instance().installSucceeded);
    QCOMPARE(requestsFor(QStringLiteral("demo.zip")), 1);

    // The page ends at 100 per cent, naming the last file copied.
    auto *page = window.findChild<InstallWidget *>();
    QCOMPARE(page->findChild<QProgressBar *>()->value(), 100);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\S+ \\(100%\\)$"))
                 .match(page->findChild<QLabel *>(QStringLiteral("percent"))->text())
                 .hasMatch(),
        qPrintable(page->findChild<QLabel *>(QStringLiteral("percent"))->text()));

    const QDir installed(config.installDir);
    QCOMPARE(readFile(installed.filePath("pipelinedemo")), QByteArray("#!/bin/sh\necho demo\n"));
    QVERIFY(QFileInfo(installed.filePath("pipelinedemo")).isExecutable());
    QCOMPARE(readFile(installed.filePath("lib/data.txt")).size(), 3000);
    QVERIFY(QFileInfo(installed.filePath("plugins")).isDir());

    // The package is gone; the unpacked tree stays in the temporary directory.
    const QStringList temporary
        = QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(temporary.size(), 1);
    QVERIFY(QFileInfo(path("tmp/") + temporary.at(0)).isDir());

    // Registered where this process registers.
    const RegistrationFolders folders = registrationFolders(::geteuid() == 0);
    QCOMPARE(QFileInfo(folders.binDir + "/pipelinedemo").symLinkTarget(),
        installed.filePath("pipelinedemo"));
    QVERIFY(QFile::exists(uninstallRecordPath(folders, config.productName)));
    QVERIFY(QFile::exists(folders.dataDir + "/applications/PipelineDemo/Pipeline Demo.desktop"));
    QVERIFY(QFile::exists(path("home/Desktop/Pipeline Demo.desktop")));
}

void tst_Pipeline::fails_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("packageKept");

    QTest::newRow("not found") << "missing.zip"
                               << ""
                               << "server replied: Not Found" << 3 << false;
    QTest::newRow("not a zip") << "notzip.zip"
                               << ""
                               << "Failed to unzip install zip." << 1 << true;
    QTest::newRow("checksum mismatch") << "demo.zip" << QString(64, QLatin1Char('0'))
                                       << "The install zip is damaged." << 1 << false;
    QTest::newRow("malformed checksum") << "demo.zip"
                                        << "not a checksum"
                                        << "The install zip is damaged." << 1 << false;
}

void tst_Pipeline::fails()
{
    QFETCH(QString, package);
    QFETCH(QString, sha256);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    QFETCH(bool, packageKept);

    InstallerConfig config = demoConfig(package);
    config.packageSha256 = sha256;
    InstallerConfig::instance() = config;

    MainWindow window;
    const QStringList boxes = runWizard(window);
    QCOMPARE(boxes.size(), 1);
    const QStringList texts = boxes.at(0).split(QLatin1Char('|'));
    QVERIFY2(texts.contains(QStringLiteral("Install Pipeline Demo")), qPrintable(boxes.at(0)));
    bool reasonShown = false;
    for (const QString &text : texts) {
        reasonShown = reasonShown
            || (text.startsWith(QLatin1String("Failed to install(")) && text.endsWith(')')
                && text.contains(reason));
    }
    QVERIFY2(reasonShown, qPrintable(boxes.at(0)));

    QVERIFY(window.findChild<FailWidget *>()->isVisible());
    QVERIFY(!InstallerConfig::instance().installSucceeded);
    QCOMPARE(requestsFor(package), requests);
    QCOMPARE(QFile::exists(path("tmp/") + package), packageKept);
    // Nothing was registered, and no unpack directory was left.
    QCOMPARE(QDir(path("home")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "Desktop" }));
    QCOMPARE(QDir(path("sys")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(path("tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(tst_Pipeline)
#include "tst_pipeline.moc"
