#include "config/installerconfig.h"
#include "install/registration_unix.h"
#include "wizard/failwidget.h"
#include "wizard/installwidget.h"
#include "wizard/mainwindow.h"
#include "wizard/successwidget.h"

#include "../wizard/wizardtest.h"
#include "testfiles.h"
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

using testfiles::readFile;
using testfiles::writeFile;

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
    void downloadInProgress();
    void programMissing();
    void cancelDownload_data();
    void cancelDownload();
    void closingRefusedWhileCopying();
    void tryAgain();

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
    // Shows the window and clicks "I agree" and "Install now"; false when the window never
    // showed.
    bool agreeAndInstall(MainWindow &window);
    int requestsFor(const QString &name);
    // The one working folder an installation made in the temporary directory, and what it holds.
    QString workFolder() const;
    QStringList workFolderEntries(QDir::Filters filters) const;
    // Everything in the temporary directory.
    QStringList tmpEntries() const
    {
        return QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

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

bool tst_Pipeline::agreeAndInstall(MainWindow &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    auto *agree = window.findChild<QCheckBox *>(QStringLiteral("agree"));
    QTest::mouseClick(agree, Qt::LeftButton, {}, QPoint(5, agree->height() / 2));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("install")), Qt::LeftButton);
    return true;
}

QString tst_Pipeline::workFolder() const
{
    const QStringList folders
        = QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (folders.size() != 1 || !QFileInfo(path("tmp/") + folders.at(0)).isDir())
        return QStringLiteral("not one folder: ") + folders.join(QLatin1Char(' '));
    return path("tmp/") + folders.at(0);
}

QStringList tst_Pipeline::workFolderEntries(QDir::Filters filters) const
{
    return QDir(workFolder()).entryList(filters | QDir::NoDotAndDotDot | QDir::Hidden);
}

int tst_Pipeline::requestsFor(const QString &name)
{
    const QStringList requests = QString::fromUtf8(readFile(path("requests.log"))).split('\n');
    return requests.count(QStringLiteral("GET /") + name);
}

void tst_Pipeline::installs_data()
{
    QTest::addColumn<bool>("withChecksum");
    QTest::addColumn<double>("sizeFactor");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("percentText");

    // The copy fills the bar from 50 to 100 by the configured size, so a size too small runs
    // the number past 100 while the bar keeps its last value in range; with no size the copy
    // reports nothing and the bar keeps what the download gave it.
    QTest::newRow("without checksum") << false << 1.0 << 100 << "^\\S+ \\(100%\\)$";
    QTest::newRow("checksum matches") << true << 1.0 << 100 << "^\\S+ \\(100%\\)$";
    QTest::newRow("size too small") << false << 0.5 << -1 << "^\\S+ \\(150%\\)$";
    QTest::newRow("no size") << false << 0.0 << 50 << "^unzipping \\(50%\\)$";
}

void tst_Pipeline::installs()
{
    QFETCH(bool, withChecksum);
    QFETCH(double, sizeFactor);
    QFETCH(int, bar);
    QFETCH(QString, percentText);
    InstallerConfig config = demoConfig(QStringLiteral("demo.zip"));
    config.bytesTotal = static_cast<qulonglong>(static_cast<double>(packageBytes) * sizeFactor);
    if (withChecksum)
        config.packageSha256 = QString::fromLatin1(packageHash).toUpper();
    InstallerConfig::instance() = config;

    MainWindow window;
    const QStringList boxes = runWizard(window);
    QCOMPARE(boxes, QStringList());
    QVERIFY(window.findChild<SuccessWidget *>()->isVisible());
    QVERIFY(InstallerConfig::instance().installSucceeded);
    QCOMPARE(requestsFor(QStringLiteral("demo.zip")), 1);

    // The last report names the last file copied.
    auto *page = window.findChild<InstallWidget *>();
    const int barValue = page->findChild<QProgressBar *>()->value();
    if (bar >= 0)
        QCOMPARE(barValue, bar);
    else
        QVERIFY2(barValue >= 50 && barValue <= 100, qPrintable(QString::number(barValue)));
    const QString percent = page->findChild<QLabel *>(QStringLiteral("percent"))->text();
    QVERIFY2(QRegularExpression(percentText).match(percent).hasMatch(), qPrintable(percent));
    QCOMPARE(
        page->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("In progress"));

    const QDir installed(config.installDir);
    QCOMPARE(readFile(installed.filePath("pipelinedemo")), QByteArray("#!/bin/sh\necho demo\n"));
    QVERIFY(QFileInfo(installed.filePath("pipelinedemo")).isExecutable());
    QCOMPARE(readFile(installed.filePath("lib/data.txt")).size(), 3000);
    QVERIFY(QFileInfo(installed.filePath("plugins")).isDir());

    // Neither the package nor the unpacked tree is kept: the working folder is gone.
    QCOMPARE(tmpEntries(), QStringList());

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

    QTest::newRow("not found") << "missing.zip"
                               << ""
                               << "server replied: Not Found" << 3;
    QTest::newRow("not a zip") << "notzip.zip"
                               << ""
                               << "Failed to unzip install zip." << 1;
    QTest::newRow("checksum mismatch")
        << "demo.zip" << QString(64, QLatin1Char('0')) << "The install zip is damaged." << 1;
    QTest::newRow("malformed checksum") << "demo.zip"
                                        << "not a checksum"
                                        << "The install zip is damaged." << 1;
}

void tst_Pipeline::fails()
{
    QFETCH(QString, package);
    QFETCH(QString, sha256);
    QFETCH(QString, reason);
    QFETCH(int, requests);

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
    // The working folder went with the failed installation, whatever it held then.
    QCOMPARE(tmpEntries(), QStringList());
    // Nothing was registered.
    QCOMPARE(QDir(path("home")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "Desktop" }));
    QCOMPARE(QDir(path("sys")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_Pipeline::downloadInProgress()
{
    // Announces 32 bytes, sends 16 of them a little later (the network layer reports no
    // progress for data that arrives at once) and then holds the connection open.
    QTcpServer trickle;
    QVERIFY(trickle.listen(QHostAddress::LocalHost, 0));
    connect(&trickle, &QTcpServer::newConnection, this, [&trickle] {
        QTcpSocket *socket = trickle.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: 32\r\n\r\n");
            QTimer::singleShot(300, socket, [socket] { socket->write(QByteArray(16, 'h')); });
            QTimer::singleShot(2800, socket, [socket] { socket->write(QByteArray(8, 'h')); });
        });
    });
    InstallerConfig config = demoConfig(QString());
    config.packageUrl
        = QStringLiteral("http://127.0.0.1:%1/slow.zip?part=1").arg(trickle.serverPort());
    InstallerConfig::instance() = config;
    {
        MainWindow window;
        QVERIFY(agreeAndInstall(window));

        auto *page = window.findChild<InstallWidget *>();
        page->setStallNoticeMs(1000);
        QVERIFY(page->isVisible());
        auto *status = page->findChild<QLabel *>(QStringLiteral("status"));
        auto *amount = page->findChild<QLabel *>(QStringLiteral("amount"));
        QCOMPARE(status->text(), QStringLiteral("Download the package"));
        // The keyboard and a screen reader are on what tells how far it got.
        QCOMPARE(QApplication::focusWidget(), page->findChild<QProgressBar *>());
        // Half of the body is a quarter of the bar; the query stays part of the name shown.
        QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("percent"))->text(),
            QStringLiteral("slow.zip?part=1 (25%)"));
        QCOMPARE(page->findChild<QProgressBar *>()->value(), 25);
        QCOMPARE(amount->text(), QStringLiteral("16 B of 32 B"));
        // A second without a byte: the page says what it waits for; the next bytes bring the
        // download back, now with its pace.
        QTRY_COMPARE(status->text(), QStringLiteral("Waiting for the server..."));
        QTRY_COMPARE(status->text(), QStringLiteral("Download the package"));
        QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("percent"))->text(),
            QStringLiteral("slow.zip?part=1 (37%)"));
        QVERIFY2(QRegularExpression(QStringLiteral("^24 B of 32 B, [1-9]\\d* B/s$"))
                     .match(amount->text())
                     .hasMatch(),
            qPrintable(amount->text()));
        // The window goes away in the middle of the download: the page drops it quietly.
    }
    QVERIFY(!InstallerConfig::instance().installSucceeded);
    // The partial download went with the page.
    QCOMPARE(tmpEntries(), QStringList());
}

void tst_Pipeline::programMissing()
{
    // A mistyped programName, or a package without the program: everything is copied, but
    // nothing could start it.
    InstallerConfig config = demoConfig(QStringLiteral("demo.zip"));
    config.programName = QStringLiteral("pipelinedemo-typo");
    InstallerConfig::instance() = config;

    MainWindow window;
    const QStringList boxes = runWizard(window);
    QCOMPARE(boxes,
        QStringList { QStringLiteral("Install Pipeline Demo|Failed to install(The package does "
                                     "not contain pipelinedemo-typo.)") });
    auto *fail = window.findChild<FailWidget *>();
    QVERIFY(fail->isVisible());
    QCOMPARE(fail->findChild<QLabel *>(QStringLiteral("reason"))->accessibleName(),
        QStringLiteral("The package does not contain pipelinedemo-typo."));
    QVERIFY(!InstallerConfig::instance().installSucceeded);
    QVERIFY(QFile::exists(config.installDir + QStringLiteral("/pipelinedemo")));
    // Nothing was registered.
    QCOMPARE(QDir(path("home")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "Desktop" }));
    QCOMPARE(QDir(path("sys")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // A folder of that name is a program too, as on systems whose applications are folders.
    config.programName = QStringLiteral("plugins");
    config.installDir = path("install/Folder Program");
    InstallerConfig::instance() = config;
    MainWindow again;
    QCOMPARE(runWizard(again), QStringList());
    QVERIFY(again.findChild<SuccessWidget *>()->isVisible());
}

void tst_Pipeline::cancelDownload_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Yes") << QStringLiteral("&Yes");
    QTest::newRow("No") << QStringLiteral("&No");
}

void tst_Pipeline::cancelDownload()
{
    QFETCH(QString, answer);
    // A server that sends the headers and 100000 bytes of the package, then nothing.
    InstallerConfig config = demoConfig(QStringLiteral("demo.zip"));
    QVERIFY(writeFile(path("www/large.zip"), QByteArray(300000, 'z')));
    config.packageUrl = packageUrl(QStringLiteral("large.zip?stall=9"));
    InstallerConfig::instance() = config;

    MainWindow window;
    QVERIFY(agreeAndInstall(window));
    auto *page = window.findChild<InstallWidget *>();
    QTRY_COMPARE(requestsFor(QStringLiteral("large.zip?stall=9")), 1);
    QVERIFY(page->canCancel());
    QCOMPARE(workFolderEntries(QDir::Files), QStringList { "large.zip?stall=9.tmp" });

    QStringList asked;
    WizardTest::ModalAnswerer answerer({ WizardTest::clickButton(answer, &asked) });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("close")), Qt::LeftButton);
    QCOMPARE(asked, QStringList { QStringLiteral("Cancel the installation?") });
    if (answer == QLatin1String("&No")) {
        // Nothing changed: the download goes on.
        QVERIFY(window.isVisible());
        QVERIFY(page->isVisible());
        QCOMPARE(workFolderEntries(QDir::Files), QStringList { "large.zip?stall=9.tmp" });
        return;
    }
    QVERIFY(!window.isVisible());
    QVERIFY(!InstallerConfig::instance().installSucceeded);
    // Nothing is left of it: no working folder, nothing in the install directory (which the
    // start page may have made to try that it can be written).
    QCOMPARE(tmpEntries(), QStringList());
    QVERIFY(!QFileInfo::exists(config.installDir)
        || QDir(config.installDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void tst_Pipeline::closingRefusedWhileCopying()
{
    InstallerConfig::instance() = demoConfig(QStringLiteral("demo.zip"));
    MainWindow window;
    auto *page = WizardTest::page<InstallWidget>(&window, MainWindow::InstallPage);
    auto *closeButton = window.findChild<QPushButton *>(QStringLiteral("close"));
    // From the moment the install directory is written to, closing is refused without a
    // question.
    int refused = 0;
    bool closeEnabled = true;
    connect(page, &InstallWidget::writingStarted, this, [&] {
        QTimer::singleShot(0, &window, [&] {
            closeEnabled = closeButton->isEnabled();
            if (!page->canCancel() && !window.close())
                ++refused;
        });
    });
    QCOMPARE(runWizard(window), QStringList());
    QCOMPARE(refused, 1);
    QVERIFY(!closeEnabled);
    QVERIFY(window.findChild<SuccessWidget *>()->isVisible());
    QVERIFY(closeButton->isEnabled());
}

void tst_Pipeline::tryAgain()
{
    // The server is down for one whole cycle of attempts, then serves the package.
    InstallerConfig config = demoConfig(QStringLiteral("demo.zip?failfirst=3"));
    config.supportUrl = QString();
    InstallerConfig::instance() = config;

    MainWindow window;
    const QStringList boxes = runWizard(window);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).contains(QStringLiteral("Service Unavailable")), qPrintable(boxes.at(0)));
    auto *fail = window.findChild<FailWidget *>();
    QVERIFY(fail->isVisible());
    auto *reason = fail->findChild<QLabel *>(QStringLiteral("reason"));
    QVERIFY2(reason->accessibleName().contains(QStringLiteral("Service Unavailable")),
        qPrintable(reason->accessibleName()));
    // No support page: no Support button; Try again has the keyboard.
    QVERIFY(!fail->findChild<QPushButton *>(QStringLiteral("support"))->isVisible());
    auto *retry = fail->findChild<QPushButton *>(QStringLiteral("retry"));
    QVERIFY(retry->isVisible());
    // The page's button has the keyboard once the box is gone.
    QTRY_COMPARE(window.focusWidget(), retry);

    QTest::keyClick(retry, Qt::Key_Return);
    auto *success = window.findChild<SuccessWidget *>();
    QTRY_VERIFY_WITH_TIMEOUT(success->isVisible(), 30000);
    QVERIFY(InstallerConfig::instance().installSucceeded);
    QCOMPARE(requestsFor(QStringLiteral("demo.zip?failfirst=3")), 4);
    QCOMPARE(readFile(QDir(config.installDir).filePath("pipelinedemo")),
        QByteArray("#!/bin/sh\necho demo\n"));
    // Neither try left its working folder.
    QCOMPARE(tmpEntries(), QStringList());
}

QTEST_MAIN(tst_Pipeline)
#include "tst_pipeline.moc"
