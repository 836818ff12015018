/*
 * Tests the main window as a whole: which page it opens on, how it moves from the start page
 * through the installation to a result, and how focus, keys and the system bar behave. Each test
 * starts from a usable configuration written by init() and changes it before building its window.
 * The window's next() leads to the install page, and afterwards the installSucceeded flag picks
 * the success or failure page. No package is really installed: the tests only see that the
 * download contacts a local server, then emit the install page's signal themselves. Questions are
 * answered by a ModalAnswerer that has to exist before the click or key that raises them.
 */
#include "ui/systembar.h"
#include "ui/toastlabel.h"
#include "wizard/installwidget.h"
#include "wizard/mainwindow.h"
#include "wizardtest.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace WizardTest;

// The windows are locals of the test functions, so they are gone by the time cleanup() runs, also
// after a failed check. The temporary directory and the server are shared by the whole run.
class tst_MainWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void instance();
    void configurationCheck_data();
    void configurationCheck();
    void flow_data();
    void flow();
    void systemBarInCorner_data();
    void systemBarInCorner();
    void tabOrder();
    void laterPagesAfterTheFirstFrame();
    void returnPressesInstall_data();
    void returnPressesInstall();
    void resultPageFocusesItsButton_data();
    void resultPageFocusesItsButton();
    void closingKeys_data();
    void closingKeys();

private:
    QTemporaryDir tempDir;
    SilentServer server;
};

void tst_MainWindow::initTestCase()
{
    dropOffscreenSizeHintNotice();
    QVERIFY2(tempDir.isValid(), qPrintable(tempDir.errorString()));
    // The server must be up before any data function runs, because configurationCheck_data()
    // writes its address into the settings texts.
    QVERIFY(server.isListening());
}

void tst_MainWindow::init()
{
    InstallerConfig::instance()
        = usableConfig(server.packageUrl(), tempDir.filePath(QStringLiteral("Mavrel")));
}

void tst_MainWindow::cleanup()
{
    // A window that is destroyed must also clear the instance pointer; otherwise the next test
    // would find a dangling one.
    QVERIFY(MainWindow::instance() == nullptr);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_MainWindow::instance()
{
    auto window = std::make_unique<MainWindow>();
    QCOMPARE(MainWindow::instance(), window.get());
    // Destroys the window while the test goes on, to see the pointer fall back to null.
    window.reset();
    QCOMPARE(MainWindow::instance(), nullptr);
}

void tst_MainWindow::configurationCheck_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("expectedPage");

    const QString complete = QStringLiteral("productName=Mavrel\n"
                                            "productText.en=Mavrel Studio\n"
                                            "programName=Mavrel.exe\n"
                                            "packageUrl=%1\n")
                                 .arg(server.packageUrl());
    QTest::newRow("complete") << complete << int(MainWindow::StartPage);
    // remove() and replace() change the string in place, so each row begins again from a fresh
    // copy of the complete text.
    QString settings = complete;
    QTest::newRow("no packageUrl")
        << settings.remove(QRegularExpression(QStringLiteral("packageUrl=.*\n")))
        << int(MainWindow::FailPage);
    settings = complete;
    // Leaves the line "packageUrl=" in place: a key with an empty value, in contrast to the row
    // above, where the key is missing.
    QTest::newRow("empty packageUrl")
        << settings.replace(server.packageUrl(), QString()) << int(MainWindow::FailPage);
    settings = complete;
    QTest::newRow("empty productName") << settings.replace(QStringLiteral("productName=Mavrel"),
        QStringLiteral("productName=")) << int(MainWindow::FailPage);
    settings = complete;
    QTest::newRow("empty programName") << settings.replace(QStringLiteral("programName=Mavrel.exe"),
        QStringLiteral("programName=")) << int(MainWindow::FailPage);
}

void tst_MainWindow::configurationCheck()
{
    QFETCH(QString, settings);
    QFETCH(int, expectedPage);

    const QString path = tempDir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    // The rows share one file name; truncating removes what the previous row wrote.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    file.write(settings.toUtf8());
    // Closing flushes the buffered text to disk before the configuration reads the file by its
    // path.
    file.close();
    // The language list holds "en-US" while the file only has "productText.en", so the title
    // checked below also shows that the region part is dropped in the lookup.
    InstallerConfig::instance() = InstallerConfig(path, { QStringLiteral("en-US") });

    auto window = std::make_unique<MainWindow>();
    window->show();
    QCOMPARE(window->windowTitle(), QStringLiteral("Mavrel Studio"));
    QCOMPARE(currentPage(window.get()), expectedPage);
    QVERIFY(pageStack(window.get())->currentWidget()->isVisible());

    if (expectedPage == MainWindow::FailPage) {
        // The toast comes a moment later, over the window.
        QTRY_COMPARE(window->findChildren<ToastLabel *>().size(), 1);
        const ToastLabel *toast = window->findChildren<ToastLabel *>().constFirst();
        QCOMPARE(toast->text(), QStringLiteral("Package url is invalid."));
        QCOMPARE(toast->parentWidget(), window.get());
        QVERIFY(toast->isVisible());
    } else {
        // Checked straight after show(), so it covers only a toast that is there at once.
        QVERIFY(window->findChildren<ToastLabel *>().isEmpty());
    }
}

void tst_MainWindow::flow_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("enlarged");
    QTest::addColumn<int>("finalPage");

    // "enlarged" opens the advanced options first, to see that the window shrinks again on the way
    // to the install page.
    QTest::newRow("success") << true << false << int(MainWindow::SuccessPage);
    QTest::newRow("failure") << false << false << int(MainWindow::FailPage);
    QTest::newRow("success after the advanced options")
        << true << true << int(MainWindow::SuccessPage);
}

void tst_MainWindow::flow()
{
    QFETCH(bool, succeeded);
    QFETCH(bool, enlarged);
    QFETCH(int, finalPage);

    // A server of this run's own, so that the knock of the install page is this run's.
    SilentServer packageServer;
    QVERIFY(packageServer.isListening());
    // Replaces the address that init() set, and does so before the window exists.
    InstallerConfig::instance().packageUrl = packageServer.packageUrl();
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Goes through the system bar rather than searching the window directly, so a button of the
    // same name elsewhere cannot be picked up.
    auto *closeButton = window->findChild<SystemBar *>(QStringLiteral("window"))
                            ->findChild<QPushButton *>(QStringLiteral("close"));
    QVERIFY(closeButton);
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));
    QVERIFY(closeButton->isEnabled());

    if (enlarged) {
        QTest::mouseClick(
            window->findChild<QPushButton *>(QStringLiteral("advanced")), Qt::LeftButton);
        QCOMPARE(window->size(), QSize(524, 402));
    }

    // The server must be untouched until next() is called; otherwise the contact awaited below
    // would prove nothing about the install page.
    QVERIFY(!packageServer.wasContacted());
    window->next();
    QCOMPARE(currentPage(window.get()), int(MainWindow::InstallPage));
    QVERIFY(page<InstallWidget>(window.get(), MainWindow::InstallPage)->isVisible());
    // The install page has been started: its download knocks at the package server.
    QTRY_VERIFY(packageServer.wasContacted());
    // The install page has the height of the plain start page, so an enlarged window goes back
    // from 402 to 308.
    QCOMPARE(window->height(), 308);
    if (enlarged)
        QCOMPARE(window->size(), QSize(524, 308));

    // While it downloads, the system's close command and the close button ask; No goes on.
    QVERIFY(closeButton->isEnabled());
    {
        QStringList asked;
        // One handler for each expected question, used up in turn. It is set up first because
        // close() and the click do not return until the box they open is closed.
        ModalAnswerer answerer({ clickButton(QStringLiteral("&No"), &asked),
            clickButton(QStringLiteral("&No"), &asked) });
        // close() returns false when the window refuses to close, which is what the answer No must
        // lead to.
        QVERIFY(!window->close());
        QTest::mouseClick(closeButton, Qt::LeftButton);
        QCOMPARE(answerer.answered, 2);
        QCOMPARE(asked,
            QStringList({ QStringLiteral("Cancel the installation?"),
                QStringLiteral("Cancel the installation?") }));
    }
    QVERIFY(window->isVisible());
    QCOMPARE(currentPage(window.get()), int(MainWindow::InstallPage));

    // The flag has to be set before the signal, because the result page is chosen from it.
    InstallerConfig::instance().installSucceeded = succeeded;
    // Stands in for the end of an installation: the page's own signal is emitted and the window
    // must react to it.
    emit page<InstallWidget>(window.get(), MainWindow::InstallPage)->nextRequested();
    QCOMPARE(currentPage(window.get()), finalPage);
    QVERIFY(pageStack(window.get())->currentWidget()->isVisible());
    QVERIFY(closeButton->isEnabled());

    // The result pages are final.
    InstallerConfig::instance().installSucceeded = !succeeded;
    window->next();
    QCOMPARE(currentPage(window.get()), finalPage);
    window->next();
    QCOMPARE(currentPage(window.get()), finalPage);

    // No answerer is in place here: on a result page the window must close without a question.
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

void tst_MainWindow::systemBarInCorner_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("start page size") << QSize(524, 308);
    QTest::newRow("advanced options size") << QSize(524, 402);
    QTest::newRow("larger") << QSize(900, 640);
    // Also covers a window smaller than the start page, where the bar must still keep to the right
    // edge.
    QTest::newRow("smaller") << QSize(320, 240);
}

void tst_MainWindow::systemBarInCorner()
{
    QFETCH(QSize, size);

    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QFrame *background = backgroundFrame(window.get());
    auto *bar = window->findChild<SystemBar *>(QStringLiteral("window"));
    QVERIFY(background);
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget(), background);

    // A fixed size forces the window to exactly this row's size, even below what its layout would
    // ask for.
    window->setFixedSize(size);
    QTRY_COMPARE(window->size(), size);
    // A lambda, so that each retry of the comparison below measures again while the layout is
    // still settling.
    const auto expected = [&] {
        const QRect contents = background->contentsRect();
        return QRect(QPoint(contents.right() - bar->sizeHint().width(), contents.top() + 4),
            bar->sizeHint());
    };
    QTRY_COMPARE(bar->geometry(), expected());
    // Follows from how QRect counts: right() is left + width - 1. With contents from 0 to 523 and
    // a bar 60 wide, the bar starts at 463 and ends at 522, one pixel before the edge.
    QCOMPARE(bar->geometry().right(), background->contentsRect().right() - 1);

    // Above the page: a click on the close button reaches the button.
    auto *closeButton = bar->findChild<QPushButton *>(QStringLiteral("close"));
    const QPoint centre = closeButton->mapTo(background, closeButton->rect().center());
    // childAt() returns the topmost child at a point, so a page lying over the bar would be found
    // here instead of the button.
    QCOMPARE(background->childAt(centre), closeButton);
}

namespace {

// The window, shown and active, downloading from packageUrl once it installs.
std::unique_ptr<MainWindow> activeWindow(const SilentServer &packageServer)
{
    // Set before the window is built, so callers need only hand over their server.
    InstallerConfig::instance().packageUrl = packageServer.packageUrl();
    auto window = std::make_unique<MainWindow>();
    window->show();
    // focusWidget() is null as long as no window of the application is active, and the callers
    // work with the focus.
    QApplication::setActiveWindow(window.get());
    // Reports failure by a null pointer, since QVERIFY contains a plain return and cannot be used
    // in a function with a result. Each caller checks the pointer.
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    // "(none)" keeps a missing focus apart from a focused widget without a name, which gives an
    // empty string.
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

} // namespace

void tst_MainWindow::tabOrder()
{
    auto window = activeWindow(server);
    QVERIFY(window);
    // Before the agreement, "Install now" is disabled and "I agree" takes the focus first.
    QCOMPARE(focusName(), QStringLiteral("agree"));
    // The key goes to whatever has the focus, so this also shows that the box can be ticked
    // without a mouse.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("agree"))->isChecked());
    // Opens the advanced options, whose fields "dir_edit", "browser" and "auto" are part of the
    // order expected below.
    window->findChild<QPushButton *>(QStringLiteral("advanced"))->click();
    window->findChild<QPushButton *>(QStringLiteral("install"))->setFocus(Qt::TabFocusReason);

    // "install" stands at both ends because the order is a ring: ten names, nine key presses, and
    // the last one returns to the start.
    const QStringList expected { QStringLiteral("install"), QStringLiteral("agree"),
        QStringLiteral("agreement"), QStringLiteral("advanced"), QStringLiteral("dir_edit"),
        QStringLiteral("browser"), QStringLiteral("auto"), QStringLiteral("minimize"),
        QStringLiteral("close"), QStringLiteral("install") };
    QStringList visited { focusName() };
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusName();
    }
    QCOMPARE(visited, expected);
    QStringList back { focusName() };
    for (int i = 1; i < expected.size(); ++i) {
        // Shift is passed along with Backtab, as a keyboard sends it for Shift+Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back << focusName();
    }
    // Walking back from "install" gives "install", "close", "minimize" and so on down to
    // "install"; reversed, that must be the forward list again.
    std::reverse(back.begin(), back.end());
    QCOMPARE(back, expected);
}

void tst_MainWindow::laterPagesAfterTheFirstFrame()
{
    auto window = std::make_unique<MainWindow>();
    // Shown with the start page alone.
    QCOMPARE(pageStack(window.get())->count(), 1);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The other three pages are added only once the event loop runs, hence the waiting comparison.
    QTRY_COMPARE(pageStack(window.get())->count(), 4);
    QVERIFY(page<InstallWidget>(window.get(), MainWindow::InstallPage));
    // Index 0 is the start page; the pages added behind it must not show themselves.
    for (int i = 1; i < 4; ++i)
        QVERIFY(!pageStack(window.get())->widget(i)->isVisible());

    // The bar's buttons still end the tab order and lie above the pages.
    QStringList chain;
    // The focus chain is a ring that includes the window itself, so coming back to it ends the
    // walk. Widgets that take no focus are left out.
    for (QWidget *w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            chain << w->objectName();
    }
    // Pages created later are appended to the focus chain by default; the bar's buttons have to be
    // put behind them again to stay last.
    QCOMPARE(chain.mid(chain.size() - 2), QStringList({ "minimize", "close" }));
    // "retry" belongs to the failure page, so its presence shows that the walk really included the
    // late pages.
    QVERIFY(chain.contains(QStringLiteral("retry")));
    auto *closeButton = window->findChild<QPushButton *>(QStringLiteral("close"));
    QWidget *background = backgroundFrame(window.get());
    const QPoint centre = closeButton->mapTo(background, closeButton->rect().center());
    QCOMPARE(background->childAt(centre), closeButton);
}

// Return and Enter must start the installation from several fields, not only from the button
// itself.
void tst_MainWindow::returnPressesInstall_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on Install now") << QStringLiteral("install") << int(Qt::Key_Return);
    QTest::newRow("Return on I agree") << QStringLiteral("agree") << int(Qt::Key_Return);
    QTest::newRow("Enter in the directory field")
        << QStringLiteral("dir_edit") << int(Qt::Key_Enter);
    QTest::newRow("Return on the log-on box") << QStringLiteral("auto") << int(Qt::Key_Return);
}

void tst_MainWindow::returnPressesInstall()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    SilentServer packageServer;
    QVERIFY(packageServer.isListening());
    auto window = activeWindow(packageServer);
    QVERIFY(window);

    // Nothing happens before the agreement.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));

    window->findChild<QCheckBox *>(QStringLiteral("agree"))->setChecked(true);
    // The directory field and the log-on box are among the advanced options and can take the focus
    // only when these are open.
    window->findChild<QPushButton *>(QStringLiteral("advanced"))->click();
    auto *target = window->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(focusName(), focus);
    // Qt reports the Enter key of the number pad as Key_Enter with the keypad modifier, so the
    // event is sent in that form.
    QTest::keyClick(
        target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(currentPage(window.get()), int(MainWindow::InstallPage));
    // The page change alone would not show that the installation has begun; the contact with the
    // server does.
    QTRY_VERIFY(packageServer.wasContacted());
}

void tst_MainWindow::resultPageFocusesItsButton_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("button");
    QTest::newRow("success") << true << QStringLiteral("launch");
    QTest::newRow("failure") << false << QStringLiteral("retry");
}

void tst_MainWindow::resultPageFocusesItsButton()
{
    QFETCH(bool, succeeded);
    QFETCH(QString, button);
    SilentServer packageServer;
    auto window = activeWindow(packageServer);
    QVERIFY(window);
    // Goes to the install page first, because the result follows from that page's signal.
    window->next();
    InstallerConfig::instance().installSucceeded = succeeded;
    emit page<InstallWidget>(window.get(), MainWindow::InstallPage)->nextRequested();
    // Waits, since the focus may reach the button only after the page has changed.
    QTRY_COMPARE(focusName(), button);
}

void tst_MainWindow::closingKeys_data()
{
    QTest::addColumn<bool>("installing");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    // The button of the question "Cancel the installation?"; empty where none may come.
    QTest::addColumn<QString>("answer");
    // Escape on the start page must do nothing, while Alt+F4 closes without a question. During a
    // download both ask first and follow the answer.
    QTest::newRow("Escape on the start page")
        << false << int(Qt::Key_Escape) << 0 << false << QString();
    QTest::newRow("Alt+F4 on the start page")
        << false << int(Qt::Key_F4) << int(Qt::AltModifier) << true << QString();
    QTest::newRow("Escape while downloading, No")
        << true << int(Qt::Key_Escape) << 0 << false << QStringLiteral("&No");
    QTest::newRow("Escape while downloading, Yes")
        << true << int(Qt::Key_Escape) << 0 << true << QStringLiteral("&Yes");
    QTest::newRow("Alt+F4 while downloading, No")
        << true << int(Qt::Key_F4) << int(Qt::AltModifier) << false << QStringLiteral("&No");
    QTest::newRow("Alt+F4 while downloading, Yes")
        << true << int(Qt::Key_F4) << int(Qt::AltModifier) << true << QStringLiteral("&Yes");
}

void tst_MainWindow::closingKeys()
{
    QFETCH(bool, installing);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    QFETCH(QString, answer);
    SilentServer packageServer;
    auto window = activeWindow(packageServer);
    QVERIFY(window);
    if (installing) {
        window->next();
        // Waits until the download is really under way, the state in which closing has to ask.
        QTRY_VERIFY(packageServer.wasContacted());
    }
    // The install page may have nothing focused; the key then goes to the window itself.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QStringList asked;
    ModalAnswerer answerer({ clickButton(answer, &asked) });
    // The key event is handed to a widget, with no window manager in between, so the program
    // itself has to turn Alt+F4 into closing.
    QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(!window->isVisible(), closes);
    // The question must come exactly once, or not at all in rows without an answer.
    QCOMPARE(asked,
        answer.isEmpty() ? QStringList()
                         : QStringList { QStringLiteral("Cancel the installation?") });
    QCOMPARE(answerer.unexpected, 0);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
