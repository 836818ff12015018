/*
 * Walks the main window to its success page without a real install, then checks the page's
 * contents and its launch button. Both tests get their window from windowOnSuccessPage(), which
 * rewrites the shared InstallerConfig, so nothing set by one test carries over to the next. The
 * package address points at a server that stays silent, which keeps the download pending
 * meanwhile. Where a program is in place, it is a shell script that writes its working directory
 * to a file for the test to read.
 */
#include "wizard/installwidget.h"
#include "wizard/successwidget.h"
#include "wizardtest.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace WizardTest;

class tst_SuccessWidget final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void page();
    void launch_data();
    void launch();

private:
    std::unique_ptr<MainWindow> windowOnSuccessPage(const QString &installDir);

    QTemporaryDir tempDir;
    SilentServer server;
};

void tst_SuccessWidget::initTestCase()
{
    dropOffscreenSizeHintNotice();
    QVERIFY2(tempDir.isValid(), qPrintable(tempDir.errorString()));
    QVERIFY(server.isListening());
}

void tst_SuccessWidget::cleanup()
{
    // The windows are locals of the test functions, so they must be gone by now; one still listed
    // has leaked.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Returns without checking the page, since QCOMPARE can't be used in a function that returns a
// value; the callers compare it.
std::unique_ptr<MainWindow> tst_SuccessWidget::windowOnSuccessPage(const QString &installDir)
{
    InstallerConfig::instance() = usableConfig(server.packageUrl(), installDir);
    auto window = std::make_unique<MainWindow>();
    window->show();
    window->next();
    // Nothing is installed: this flag and the signal below stand in for a finished install.
    InstallerConfig::instance().installSucceeded = true;
    emit WizardTest::page<InstallWidget>(window.get(), MainWindow::InstallPage)->nextRequested();
    return window;
}

void tst_SuccessWidget::page()
{
    const std::unique_ptr<MainWindow> window
        = windowOnSuccessPage(tempDir.filePath(QStringLiteral("Mavrel")));
    QCOMPARE(currentPage(window.get()), int(MainWindow::SuccessPage));
    auto *success = WizardTest::page<SuccessWidget>(window.get(), MainWindow::SuccessPage);
    QVERIFY(success->isVisible());
    QVERIFY(success->findChild<QFrame *>(QStringLiteral("flag")));
    QCOMPARE(success->findChild<QFrame *>(QStringLiteral("flag"))->accessibleName(), QString());
    QCOMPARE(success->findChild<QLabel *>(QStringLiteral("success"))->text(),
        QStringLiteral("Install successfully"));
    QCOMPARE(success->findChild<QPushButton *>(QStringLiteral("launch"))->text(),
        QStringLiteral("Launch"));
}

void tst_SuccessWidget::launch_data()
{
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<bool>("installed");

    QTest::newRow("installed") << QStringLiteral("Mavrel") << true;
    QTest::newRow("directory with a blank") << QStringLiteral("my apps/Mavrel") << true;
    // The directory is still created for this row, but no program is put in it.
    QTest::newRow("program missing") << QStringLiteral("removed/Mavrel") << false;
}

void tst_SuccessWidget::launch()
{
    QFETCH(QString, installDir);
    QFETCH(bool, installed);

    const QString dir = tempDir.filePath(installDir);
    // Lies beside the install directory, for example "my apps/Mavrel.cwd".
    const QString report = dir + QLatin1String(".cwd");
    QVERIFY(QDir().mkpath(dir));
    if (installed) {
        // The product: a script that reports the directory it was started in.
        QFile program(QDir(dir).filePath(QStringLiteral("Mavrel.exe")));
        QVERIFY2(program.open(QIODevice::WriteOnly), qPrintable(program.errorString()));
        // The script writes to a .part file and renames it, so the report is complete as soon as
        // it exists. The quotes keep a path with a blank in one piece.
        program.write(QStringLiteral("#!/bin/sh\npwd -P > '%1.part'\nmv '%1.part' '%1'\n")
                          .arg(report)
                          .toLocal8Bit());
        program.close();
        QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
    }

    const std::unique_ptr<MainWindow> window = windowOnSuccessPage(dir);
    QCOMPARE(currentPage(window.get()), int(MainWindow::SuccessPage));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("launch")), Qt::LeftButton);
    // The window has to hide in the row without a program too.
    QVERIFY(!window->isVisible());

    if (installed) {
        // The script runs as a process of its own, so its report may come some time after the
        // click.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 10000);
        QFile file(report);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        // pwd -P resolves symbolic links, hence the canonical path here; trimmed() drops the
        // newline it prints.
        QCOMPARE(
            QString::fromLocal8Bit(file.readAll()).trimmed(), QFileInfo(dir).canonicalFilePath());
    }
}

QTEST_MAIN(tst_SuccessWidget)
#include "tst_successwidget.moc"
