/*
 * Tests the installer's failure page inside a real main window, in two ways. One test builds the
 * window and reads the page's texts and its flag frame. The other makes the window open on that
 * page through a configuration without a package address and clicks the support button. Web
 * requests from those clicks go to a recorder instead of a browser. The configuration is a global
 * object, so each test writes it before the window is built.
 */
#include "urlrecorder.h"
#include "wizard/failwidget.h"
#include "wizardtest.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace WizardTest;

class tst_FailWidget final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void page();
    void support_data();
    void support();

private:
    UrlRecorder browser;
};

void tst_FailWidget::initTestCase()
{
    dropOffscreenSizeHintNotice();
}

void tst_FailWidget::init()
{
    // A handler is registered for one scheme at a time, so both are needed: "http" for addresses
    // that had no scheme and "https" for complete ones. An unhandled scheme would go to the
    // desktop's browser.
    for (const QString &scheme : { QStringLiteral("http"), QStringLiteral("https") })
        QDesktopServices::setUrlHandler(scheme, &browser, "openUrl");
    // The recorder lives as long as the test object, so without this a row would also see the
    // addresses of the row before it.
    browser.opened.clear();
}

void tst_FailWidget::cleanup()
{
    for (const QString &scheme : { QStringLiteral("http"), QStringLiteral("https") })
        QDesktopServices::unsetUrlHandler(scheme);
    // Fails when a test leaves a window behind, which could disturb the next one.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_FailWidget::page()
{
    InstallerConfig::instance() = usableConfig(QString(), QStringLiteral("/srv/Mavrel"));
    auto window = std::make_unique<MainWindow>();
    auto *fail = WizardTest::page<FailWidget>(window.get(), MainWindow::FailPage);
    QCOMPARE(fail->findChild<QLabel *>(QStringLiteral("fail"))->text(),
        QStringLiteral("The installation failed"));
    QCOMPARE(fail->findChild<QPushButton *>(QStringLiteral("support"))->text(),
        QStringLiteral("Support"));
    QVERIFY(fail->findChild<QFrame *>(QStringLiteral("flag")));
    // The flag is expected to carry no accessible name.
    QCOMPARE(fail->findChild<QFrame *>(QStringLiteral("flag"))->accessibleName(), QString());
}

void tst_FailWidget::support_data()
{
    QTest::addColumn<QString>("supportUrl");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("host name with a path") << QStringLiteral(
        "support.example.com/help") << QUrl(QStringLiteral("http://support.example.com/help"));
    QTest::newRow("web address") << QStringLiteral("https://example.com/support?from=installer")
                                 << QUrl(QStringLiteral(
                                        "https://example.com/support?from=installer"));
    QTest::newRow("blanks around") << QStringLiteral("  example.com/support ")
                                   << QUrl(QStringLiteral("http://example.com/support"));
    QTest::newRow("none") << QString() << QUrl();
}

void tst_FailWidget::support()
{
    QFETCH(QString, supportUrl);
    QFETCH(QUrl, expected);

    // The failure page of an unusable configuration: no package address.
    InstallerConfig config = usableConfig(QString(), QStringLiteral("/srv/Mavrel"));
    config.supportUrl = supportUrl;
    InstallerConfig::instance() = config;
    auto window = std::make_unique<MainWindow>();
    window->show();
    QCOMPARE(currentPage(window.get()), int(MainWindow::FailPage));

    auto *support = window->findChild<QPushButton *>(QStringLiteral("support"));
    // Two clicks must give two requests, so the button has to stay usable after the first. With no
    // address, two clicks must give none.
    QTest::mouseClick(support, Qt::LeftButton);
    QTest::mouseClick(support, Qt::LeftButton);

    const QList<QUrl> opened
        = expected.isEmpty() ? QList<QUrl>() : QList<QUrl> { expected, expected };
    QCOMPARE(browser.opened, opened);
    QVERIFY(window->isVisible());
    QCOMPARE(currentPage(window.get()), int(MainWindow::FailPage));
}

QTEST_MAIN(tst_FailWidget)
#include "tst_failwidget.moc"
