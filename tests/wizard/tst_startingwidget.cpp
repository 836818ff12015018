/*
 * Tests the installer's start page in its main window: agreement, advanced options, choice of
 * directory and the checks that run when "Install now" is clicked. Most tests set the global
 * configuration, call createWindow(), tick the agreement, click, and then look at the page
 * reached, the toasts and the message boxes. The page moves on to the installation only if the
 * directory passes the checks and the user agrees to the questions. The tests use real folders,
 * mounted volumes and running processes, and some rows exist only for root. Boxes run their own
 * event loop inside the click, so a ModalAnswerer has to be set up before it.
 */
#include "platform/shellservices.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/picture.h"
#include "ui/toastlabel.h"
#include "urlrecorder.h"
#include "wizard/startingwidget.h"
#include "wizardtest.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QtWidgets/qtwidgetsglobal.h>
#if QT_CONFIG(filedialog)
#include <QFileDialog>
#endif
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace WizardTest;

namespace {

// Callers take an empty result as success and other text as the reason for the failure. That lets
// them compare with QString() and see the reason in the test's output.
QString runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started at all, for example because it is not
    // installed; errorString() covers both cases. After a timeout the destructor of QProcess kills
    // the program.
    if (!process.waitForFinished(10000))
        return process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// Answers a question box as a user does: Escape for no answer, else a click on Yes or No.
void answerBox(Messagebox *box, int answer)
{
    // NoButton means that the box is dismissed, which the page must treat like No.
    if (answer == DialogWithButtons::NoButton) {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    const QString text
        = answer == DialogWithButtons::Yes ? QStringLiteral("&Yes") : QStringLiteral("&No");
    // The buttons are told apart by their text, where "&" marks the shortcut letter and is part of
    // the comparison.
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL("no such button");
}

} // namespace

namespace {

// The root rows are about a Linux installation for the whole system.
bool runsAsRoot()
{
#ifdef Q_OS_UNIX
    // The effective user decides what the process may do to files, so it is asked for rather than
    // the real one.
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

// The window is a member, so cleanup() can destroy it even after a test stopped at a failed check.
// The helpers below expect createWindow() to have run.
class tst_StartingWidget final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void initialState_data();
    void initialState();
    void agreeEnablesInstall();
    void advancedToggle();
    void agreement_data();
    void agreement();
    void typedDirectoryIsTrimmed_data();
    void typedDirectoryIsTrimmed();
    void browse_data();
    void browse();
    void browseStartsInTheField_data();
    void browseStartsInTheField();
    void refusedDirectory_data();
    void refusedDirectory();
    void acceptedDirectory_data();
    void acceptedDirectory();
    void foreignFiles_data();
    void foreignFiles();
    void refusedWithReason_data();
    void refusedWithReason();
    void runningProduct_data();
    void runningProduct();
    void otherAccountsProduct();
    void foreignFolderAskedFirst();
    void earlierInstallation_data();
    void earlierInstallation();

private:
    // Builds, shows and activates the window. The configuration has to be complete before the
    // call, as the page takes its texts and directory from it.
    void createWindow();
    StartingWidget *startPage() const
    {
        return page<StartingWidget>(window.get(), MainWindow::StartPage);
    }
    // Looks only inside the start page. A missing widget ends the whole run with its name, so
    // callers can use the result without a null check.
    template<typename T> T *child(const char *name) const
    {
        T *widget = startPage()->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s on the start page", name);
        return widget;
    }
    // A real click, so it toggles: a second call takes the agreement back.
    void checkAgree() { QTest::mouseClick(child<QCheckBox>("agree"), Qt::LeftButton); }
    QStringList toastTexts() const;

    QTemporaryDir tempDir;
    SilentServer server;
    // A small volume of the test's own, so that its free space holds still while a test reads
    // it; without the right to mount one, the temporary directory's volume stands in.
    QString volume;
    // True only if initTestCase() mounted the volume. It decides whether the volume is unmounted,
    // may be filled up, and has a free space that can be relied on to the byte.
    bool privateVolume = false;
    std::unique_ptr<MainWindow> window;
};

void tst_StartingWidget::initTestCase()
{
    dropOffscreenSizeHintNotice();
    QVERIFY2(tempDir.isValid(), qPrintable(tempDir.errorString()));
    QVERIFY(server.isListening());

    volume = tempDir.filePath(QStringLiteral("volume"));
    QVERIFY(QDir().mkpath(volume));
    // A memory file system of 1 MiB: small enough to be filled quickly and used by nobody else.
    const QString mountError = runCommand(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
            QStringLiteral("size=1m"), QStringLiteral("tmpfs"), volume });
    // A failed mount is no test failure; it only switches the space tests to the less exact
    // figures for a shared volume.
    privateVolume = mountError.isEmpty();
    if (!privateVolume)
        qInfo("no volume of our own (%s); using the temporary directory's",
            qPrintable(mountError.trimmed()));
}

void tst_StartingWidget::cleanupTestCase()
{
    // Has to happen before tempDir is destroyed, because the directory tree cannot be removed
    // while a volume is mounted in it.
    if (privateVolume)
        QCOMPARE(runCommand(QStringLiteral("umount"), { volume }), QString());
}

void tst_StartingWidget::init()
{
    InstallerConfig::instance()
        = usableConfig(server.packageUrl(), tempDir.filePath(QStringLiteral("Mavrel")));
}

void tst_StartingWidget::cleanup()
{
    // The window must go first, or the check for leftover windows would find it.
    window.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_StartingWidget::createWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    // Focus tests need an active window; being shown is not enough for focusWidget() to give a
    // result.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));
}

QStringList tst_StartingWidget::toastTexts() const
{
    QStringList texts;
    // The search covers the start page's children, so a toast with the main window as its parent
    // is not counted.
    for (const ToastLabel *toast : startPage()->findChildren<ToastLabel *>())
        texts.append(toast->text());
    return texts;
}

void tst_StartingWidget::initialState_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << QStringLiteral("en");
    QTest::newRow("zh") << QStringLiteral("zh");
}

void tst_StartingWidget::initialState()
{
    QFETCH(QString, language);
    InstallerConfig::instance().language = language;
    createWindow();

    QVERIFY(!child<QPushButton>("install")->isEnabled());
    QVERIFY(!child<QCheckBox>("agree")->isChecked());
    QVERIFY(child<QPushButton>("advanced")->isCheckable());
    QVERIFY(!child<QPushButton>("advanced")->isChecked());
    QVERIFY(child<QPushButton>("advanced")->isEnabled());
    // isVisibleTo() asks whether the frame would show inside its page, whatever the state of the
    // window around it.
    QVERIFY(!child<QFrame>("advanced_frame")->isVisibleTo(startPage()));
    // The options stay disabled until the agreement is ticked, so tests that use them call
    // checkAgree() first.
    QVERIFY(!child<QFrame>("advanced_frame")->isEnabled());
    // The field shows the product's standard folder, not the temporary one that init() passes to
    // usableConfig(). Tests that need another directory set it in the configuration or type it.
    QCOMPARE(child<QLineEdit>("dir_edit")->text(),
        QDir(programFilesPath()).absoluteFilePath(QStringLiteral("Mavrel")));
    QCOMPARE(
        child<QCheckBox>("auto")->text(), QStringLiteral("Computer startup with Mavrel Studio"));
    QVERIFY(!child<QCheckBox>("auto")->isChecked());
    QCOMPARE(child<Picture>("startup")->source(),
        QStringLiteral(":/style/images/installer/startup_bg_%1.png").arg(language));
}

void tst_StartingWidget::agreeEnablesInstall()
{
    createWindow();
    auto *install = child<QPushButton>("install");
    auto *frame = child<QFrame>("advanced_frame");

    checkAgree();
    QVERIFY(install->isEnabled());
    QVERIFY(frame->isEnabled());
    // The second click unticks the box; button and options must follow it back, not merely be
    // switched on once.
    checkAgree();
    QVERIFY(!install->isEnabled());
    QVERIFY(!frame->isEnabled());
}

void tst_StartingWidget::advancedToggle()
{
    createWindow();
    auto *advanced = child<QPushButton>("advanced");
    auto *frame = child<QFrame>("advanced_frame");

    QTest::mouseClick(advanced, Qt::LeftButton);
    QVERIFY(frame->isVisible());
    // Opening the options makes the window 94 pixels higher, from 308 to 402, and closing them has
    // to take exactly that back.
    QCOMPARE(window->size(), QSize(524, 402));
    QTest::mouseClick(advanced, Qt::LeftButton);
    QVERIFY(!frame->isVisibleTo(startPage()));
    QCOMPARE(window->size(), QSize(524, 308));
}

void tst_StartingWidget::agreement_data()
{
    QTest::addColumn<QString>("userProtocolUrl");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("host name with a path")
        << QStringLiteral("www.example.com/agreement.html")
        << QUrl(QStringLiteral("http://www.example.com/agreement.html"));
    QTest::newRow("web address") << QStringLiteral("https://example.com/eula?lang=en")
                                 << QUrl(QStringLiteral("https://example.com/eula?lang=en"));
    QTest::newRow("none") << QString() << QUrl();
}

void tst_StartingWidget::agreement()
{
    QFETCH(QString, userProtocolUrl);
    QFETCH(QUrl, expected);
    InstallerConfig::instance().userProtocolUrl = userProtocolUrl;
    createWindow();

    // The recorder is a local object, so both handlers are removed right after the click. No check
    // stands in between: a failing one would return early and leave the handlers pointing at a
    // destroyed object.
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    QTest::mouseClick(child<QPushButton>("agreement"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // One click gives one request; without an agreement address it must give none.
    QCOMPARE(browser.opened, expected.isEmpty() ? QList<QUrl>() : QList<QUrl>({ expected }));
    // Reading the agreement must not move the wizard on.
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));
}

void tst_StartingWidget::typedDirectoryIsTrimmed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around")
        << QStringLiteral("  /srv/apps/Mavrel  ") << QStringLiteral("/srv/apps/Mavrel");
    QTest::newRow("blank after") << QStringLiteral("/srv/Mavrel ") << QStringLiteral("/srv/Mavrel");
    QTest::newRow("nothing to trim")
        << QStringLiteral("/srv/Mavrel") << QStringLiteral("/srv/Mavrel");
}

void tst_StartingWidget::typedDirectoryIsTrimmed()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    createWindow();
    checkAgree();
    // The directory field is hidden until the options are open, and a hidden field takes no focus.
    QTest::mouseClick(child<QPushButton>("advanced"), Qt::LeftButton);

    auto *dirEdit = child<QLineEdit>("dir_edit");
    dirEdit->setFocus(Qt::MouseFocusReason);
    // With the old text selected, the first typed character replaces it instead of adding to it.
    dirEdit->selectAll();
    QTest::keyClicks(dirEdit, typed);
    // Leaving the field finishes the edit.
    child<QCheckBox>("auto")->setFocus(Qt::TabFocusReason);

    // The field keeps the blanks as typed and only the configuration gets the trimmed path:
    // "/srv/Mavrel " stays in the field while installDir becomes "/srv/Mavrel".
    QCOMPARE(dirEdit->text(), typed);
    QCOMPARE(InstallerConfig::instance().installDir, expected);
}

void tst_StartingWidget::browse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("changes");

    QTest::newRow("directory") << tempDir.filePath(QStringLiteral("apps")) << true;
    QTest::newRow("directory with a blank") << tempDir.filePath(QStringLiteral("my apps")) << true;
    // The root directory can be picked in the dialog, but the page must ignore it just like a
    // cancelled dialog.
    QTest::newRow("root") << QStringLiteral("/") << false;
    QTest::newRow("cancelled") << QString() << false;
}

void tst_StartingWidget::browse()
{
#if QT_CONFIG(filedialog)
    QFETCH(QString, chosen);
    QFETCH(bool, changes);
    // The folder must exist, because the dialog is sent into it below. An empty name stands for
    // the cancelled row.
    if (!chosen.isEmpty())
        QVERIFY(QDir().mkpath(chosen));
    createWindow();
    checkAgree();
    QTest::mouseClick(child<QPushButton>("advanced"), Qt::LeftButton);
    auto *dirEdit = child<QLineEdit>("dir_edit");
    const QString textBefore = dirEdit->text();
    const QString installDirBefore = InstallerConfig::instance().installDir;

    QString caption;
    // Runs inside the dialog's event loop, while the click on "browser" further down has not yet
    // returned.
    ModalAnswerer answerer({ [&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        QCOMPARE(dialog->parentWidget(), startPage());
        if (chosen.isEmpty()) {
            dialog->reject();
            return;
        }
        // With nothing typed into its name field, the dialog answers the directory it shows.
        dialog->setDirectory(chosen);
        // QFileDialog makes accept() protected while QDialog has it public; the cast allows the
        // call, and as the method is virtual the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    } });
    QTest::mouseClick(child<QPushButton>("browser"), Qt::LeftButton);

    // Without this count, the rows that change nothing would also pass if no dialog had opened.
    QCOMPARE(answerer.answered, 1);
    QCOMPARE(answerer.unexpected, 0);
    QCOMPARE(caption, QStringLiteral("Select install dir"));
    if (changes) {
        // The field in the system's separators (backslashes on Windows), the configuration
        // with '/'.
        const QString expected = chosen + QLatin1String("/Mavrel");
        // The product's folder name is added to the choice: picking ".../apps" gives
        // ".../apps/Mavrel".
        QCOMPARE(dirEdit->text(), QDir::toNativeSeparators(expected));
        QCOMPARE(InstallerConfig::instance().installDir, expected);
    } else {
        QCOMPARE(dirEdit->text(), textBefore);
        QCOMPARE(InstallerConfig::instance().installDir, installDirBefore);
    }
#else
    QSKIP("This build opens the system's folder picker, which no test can answer here.");
#endif
}

void tst_StartingWidget::browseStartsInTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");

    const QString apps = tempDir.filePath(QStringLiteral("apps"));
    QTest::newRow("existing folder") << apps << apps;
    QTest::newRow("folder still to be made") << apps + QLatin1String("/Mavrel") << apps;
    // The picker has to climb to the nearest folder that exists: for "apps/vendor/Mavrel" neither
    // of the last two parts is there, so it opens in "apps".
    QTest::newRow("two levels still to be made")
        << apps + QLatin1String("/vendor/Mavrel") << apps;
    QTest::newRow("blanks around") << QLatin1String("  ") + apps + QLatin1String(" ") << apps;
}

void tst_StartingWidget::browseStartsInTheField()
{
#if QT_CONFIG(filedialog)
    QFETCH(QString, field);
    QFETCH(QString, start);
    // The data function only composes names; the one folder that has to exist is made here.
    QVERIFY(QDir().mkpath(tempDir.filePath(QStringLiteral("apps"))));
    createWindow();
    checkAgree();
    QTest::mouseClick(child<QPushButton>("advanced"), Qt::LeftButton);
    auto *dirEdit = child<QLineEdit>("dir_edit");
    // setText() does not emit editingFinished, unlike typing and leaving the field, so the row
    // describes a text the user has not confirmed.
    dirEdit->setText(field);

    QString opened;
    ModalAnswerer answerer({ [&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        opened = dialog->directory().absolutePath();
        // Cancels, as only the starting directory matters here.
        dialog->reject();
    } });
    QTest::mouseClick(child<QPushButton>("browser"), Qt::LeftButton);
    QCOMPARE(answerer.answered, 1);
    QCOMPARE(opened, start);
#else
    QSKIP("This build opens the system's folder picker, which no test can answer here.");
#endif
}

void tst_StartingWidget::refusedDirectory_data()
{
    QTest::addColumn<QString>("installDir");
    // "spaceShort" asks for more bytes than the volume has, and "optionsOpen" opens the advanced
    // options before the click, which changes where the focus must end up.
    QTest::addColumn<bool>("spaceShort");
    QTest::addColumn<bool>("optionsOpen");
    QTest::addColumn<QString>("toast");

    const QString invalid = QStringLiteral("Invalid install dir.");
    const QString full = QStringLiteral("Space is not enough.");
    QTest::newRow("parent missing")
        << tempDir.filePath(QStringLiteral("missing/Mavrel")) << false << false << invalid;
    QTest::newRow("parent missing, options open")
        << tempDir.filePath(QStringLiteral("missing/Mavrel")) << false << true << invalid;
    // The parent exists here but is an ordinary file, so a check for mere existence would let it
    // through.
    QTest::newRow("parent is a file")
        << tempDir.filePath(QStringLiteral("file/Mavrel")) << false << false << invalid;
    QTest::newRow("root directory") << QStringLiteral("/") << false << false << invalid;
    QTest::newRow("relative path") << QStringLiteral("apps/Mavrel") << false << false << invalid;
    QTest::newRow("empty") << QString() << false << false << invalid;
    if (runsAsRoot()) {
        // Run as root, the system's folders and the accounts' homes are never taken.
        for (const char *system : { "/etc", "/usr", "/var", "/boot", "/usr/local", "/usr/share",
                 "/opt", "/root", "/home", "/usr/local/bin", "/usr/local/lib", "/etc/cron.d",
                 "/boot/grub", "/var/lib/Mavrel" })
            QTest::newRow(system) << QString::fromLatin1(system) << false << false << invalid;
        // The link lies in the temporary directory but leads to /etc, so the page has to judge the
        // resolved folder and not the spelling of the path.
        QTest::newRow("system folder through a link")
            << tempDir.filePath(QStringLiteral("etc-link")) << false << false << invalid;
    }
    QTest::newRow("full volume") << volume + QLatin1String("/Mavrel") << true << false << full;
    QTest::newRow("full volume, options open")
        << volume + QLatin1String("/Mavrel") << true << true << full;
}

void tst_StartingWidget::refusedDirectory()
{
    QFETCH(QString, installDir);
    QFETCH(bool, spaceShort);
    QFETCH(bool, optionsOpen);
    QFETCH(QString, toast);

    // Serves the row in which the parent is a file; the other rows do not use it.
    QFile file(tempDir.filePath(QStringLiteral("file")));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.close();
    // The result is not checked: from the second row on the link is already there and the call
    // returns false.
    QFile::link(QStringLiteral("/etc"), tempDir.filePath(QStringLiteral("etc-link")));
    InstallerConfig &config = InstallerConfig::instance();
    config.installDir = installDir;
    // On the private volume one byte too many is enough: with 1048576 bytes free it asks for
    // 1048577. This is the counterpart of the row "exactly the free space" in acceptedDirectory().
    if (spaceShort) {
        const quint64 free = freeDiskSpace(QDir(volume));
        // On a shared volume the free space moves; ask for far more than it has.
        config.bytesTotal = privateVolume ? free + 1 : free + (quint64(1) << 40);
    }
    createWindow();
    checkAgree();
    if (optionsOpen)
        QTest::mouseClick(child<QPushButton>("advanced"), Qt::LeftButton);

    // A folder that is wrongly accepted goes on to the next question (a non-empty folder, a
    // running copy): the box is closed and counted, and the test fails at once instead of
    // waiting on a modal loop until CTest's timeout.
    // A shortfall of space is told in a box that stays until it is read, with the figures
    // and the volume.
    QStringList boxTexts;
    ModalAnswerer answerer(spaceShort
            ? QList<ModalAnswerer::Handler> { clickButton(QStringLiteral("OK"), &boxTexts) }
            : QList<ModalAnswerer::Handler> {});
    // With a box expected, this returns only after the answerer has pressed OK.
    QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);

    QCOMPARE(answerer.unexpected, 0);
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));
    if (spaceShort) {
        // A shortage of space is told in the box alone; the other refusals show a toast and no
        // box.
        QCOMPARE(toastTexts(), QStringList());
        QCOMPARE(boxTexts.size(), 1);
        const QString volumeName = QDir::toNativeSeparators(QStorageInfo(volume).rootPath());
        // Matches, for instance, "Space is not enough. Not enough space on /mnt: 1.0 MB needed,
        // 0.9 MB free." Toast text and volume name are escaped because dots in them would
        // otherwise match any character.
        const QRegularExpression expected(
            QStringLiteral("^%1 Not enough space on %2: [0-9.]+ [kMGT]?B needed, [0-9.]+ "
                           "[kMGT]?B free\\.$")
                .arg(QRegularExpression::escape(toast), QRegularExpression::escape(volumeName)));
        QVERIFY2(expected.match(boxTexts.at(0)).hasMatch(), qPrintable(boxTexts.at(0)));
    } else {
        QCOMPARE(toastTexts(), QStringList({ toast }));
    }
    // After a refusal the options must be open, whether or not they were before, so that the user
    // sees the directory at fault.
    QVERIFY(child<QFrame>("advanced_frame")->isVisible());
    QVERIFY(child<QPushButton>("advanced")->isChecked());
    QCOMPARE(window->size(), QSize(524, 402));
    // The focus goes to the directory only when the options had to be opened for it.
    // (After a box, once the window is active again.)
    QTRY_COMPARE(QApplication::focusWidget(),
        optionsOpen ? static_cast<QWidget *>(child<QPushButton>("install"))
                    : static_cast<QWidget *>(child<QLineEdit>("dir_edit")));
}

void tst_StartingWidget::acceptedDirectory_data()
{
    QTest::addColumn<QString>("installDir");
    // A word instead of a number: "free" is measured only right before the click, "zero" means
    // that nothing is needed.
    QTest::addColumn<QString>("bytesTotal");
    QTest::addColumn<bool>("autoStart");

    // Zero bytes must fit even where none are free, so the comparison may not demand spare room.
    QTest::newRow("nothing needed on a full volume")
        << volume + QLatin1String("/full/Mavrel") << QStringLiteral("zero") << false;
    // Needing exactly what is free is allowed; together with the refusal at one byte more, this
    // fixes the limit.
    QTest::newRow("exactly the free space")
        << volume + QLatin1String("/Mavrel") << QStringLiteral("free") << false;
    QTest::newRow("install dir itself missing, start with the computer")
        << tempDir.filePath(QStringLiteral("Mavrel")) << QStringLiteral("zero") << true;
}

void tst_StartingWidget::acceptedDirectory()
{
    QFETCH(QString, installDir);
    QFETCH(QString, bytesTotal);
    QFETCH(bool, autoStart);

    InstallerConfig &config = InstallerConfig::instance();
    config.installDir = installDir;
    const QDir parent = QFileInfo(installDir).dir();
    // Only the parent is created. The install directory itself may be missing and must still be
    // accepted.
    QVERIFY(QDir().mkpath(parent.path()));
    QFile filler(parent.filePath(QStringLiteral("filler")));
    // Fills only the private volume, and only for a directory on it; the row in the temporary
    // directory must never fill the machine's disk.
    if (bytesTotal == QLatin1String("zero") && privateVolume && parent.path().startsWith(volume)) {
        // Fill the volume to the last byte.
        QVERIFY2(filler.open(QIODevice::WriteOnly), qPrintable(filler.errorString()));
        const QByteArray block(4096, 'x');
        // flush() is part of the condition because QFile buffers: write() alone could report
        // success for bytes that no longer fit. At 4096 bytes a block, 1 MiB is full after at most
        // 256 rounds.
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        QCOMPARE(freeDiskSpace(parent), quint64(0));
    }

    createWindow();
    checkAgree();
    // The box for starting with the computer is among the advanced options, so these have to be
    // opened to click it.
    if (autoStart) {
        QTest::mouseClick(child<QPushButton>("advanced"), Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>("auto"), Qt::LeftButton);
    }

    // On a shared volume the free space may move between reading and checking it: then the
    // attempt is repeated.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Measured anew on each attempt, so that a change on a shared volume is caught up with.
        config.bytesTotal = bytesTotal == QLatin1String("free") ? freeDiskSpace(parent) : 0;
        QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);
        // On the private volume nothing else changes the free space, so a single attempt has to
        // do.
        if (currentPage(window.get()) != MainWindow::StartPage || privateVolume)
            break;
    }

    QCOMPARE(currentPage(window.get()), int(MainWindow::InstallPage));
    QCOMPARE(config.autoStart, autoStart);
    QVERIFY(toastTexts().isEmpty());
    // Gives the space back; the next row expects to measure a volume that is not full.
    filler.remove();
}

void tst_StartingWidget::foreignFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("answer");
    // "asked" tells whether the question about a non-empty folder must come, and "installs"
    // whether the page moves on. Where nothing is asked, "answer" goes unused.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("installs");

    const QStringList user { "letter.txt" };
    const int yes = DialogWithButtons::Yes;
    const int no = DialogWithButtons::No;
    QTest::newRow("user's files, no") << user << no << true << false;
    QTest::newRow("user's files, closed without an answer")
        << user << int(DialogWithButtons::NoButton) << true << false;
    QTest::newRow("user's files, yes") << user << yes << true << true;
    // A folder that looks empty in a plain listing still counts as not empty.
    QTest::newRow("hidden file only") << QStringList { ".profile" } << no << true << false;
    // The program alone does not make an earlier installation; only program and uninstaller
    // together let the folder pass without a question.
    QTest::newRow("program without uninstaller")
        << QStringList { "letter.txt", "mavrel" } << no << true << false;
    QTest::newRow("earlier installation")
        << QStringList { "letter.txt", "mavrel", "uninst" } << no << false << true;
    QTest::newRow("earlier installation on Windows")
        << QStringList { "mavrel", "uninst.exe" } << no << false << true;
    QTest::newRow("empty folder") << QStringList() << no << false << true;
}

void tst_StartingWidget::foreignFiles()
{
    QFETCH(QStringList, files);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, installs);

    QTemporaryDir folder(tempDir.filePath(QStringLiteral("folder-XXXXXX")));
    QVERIFY(folder.isValid());
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        // The files get some content so that the size check at the end notices one that was
        // emptied.
        file.write("the user's own\n");
    }
    InstallerConfig &config = InstallerConfig::instance();
    config.installDir = folder.path();
    // Set to the name used in the rows, since the page recognises an earlier installation by the
    // program's file name.
    config.programName = QStringLiteral("mavrel");

    createWindow();
    checkAgree();
    QString question;
    QList<ModalAnswerer::Handler> handlers;
    // With no handler in the list, a question that should not come is counted as unexpected.
    if (asked)
        handlers.append([&](QWidget *modal) {
            auto *box = qobject_cast<Messagebox *>(modal);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Prompt"));
            question = box->findChild<QLabel *>(QStringLiteral("text_label"))->text();
            answerBox(box, answer);
        });
    ModalAnswerer answerer(handlers);
    QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);

    QCOMPARE(answerer.answered, asked ? 1 : 0);
    QCOMPARE(answerer.unexpected, 0);
    if (asked)
        QCOMPARE(question,
            QStringLiteral("The install dir is not empty, are you sure to install Mavrel Studio "
                           "into it?"));
    QCOMPARE(
        currentPage(window.get()), int(installs ? MainWindow::InstallPage : MainWindow::StartPage));
    QVERIFY(toastTexts().isEmpty());
    // The user's files must survive in each row, also after Yes, when the wizard has already gone
    // on to the install page.
    for (const QString &name : files)
        QVERIFY2(QFileInfo(folder.filePath(name)).size() > 0, qPrintable(name));
}

void tst_StartingWidget::refusedWithReason_data()
{
    // The first part of "setup" names the folder that gets a special owner, mode or volume; a part
    // after the slash is the install directory below it. An empty message means that the directory
    // is accepted.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    if (!runsAsRoot())
        QSKIP("these folders are made as root");
    const QString unsafe = QStringLiteral("The install dir is not safe: another account can change ");
    QTest::newRow("read-only volume")
        << "readonly" << "Can't write to the install dir: Read-only file system";
    QTest::newRow("another account's folder") << "theirs" << unsafe + "%1.";
    QTest::newRow("below another account's folder") << "theirs/Mavrel" << unsafe + "%1.";
    QTest::newRow("below a world-writable folder") << "everyone/Mavrel" << unsafe + "%1.";
    // The sticky bit keeps other accounts from renaming or deleting entries they do not own, so
    // this world-writable parent is allowed.
    QTest::newRow("below a sticky world-writable folder") << "sticky/Mavrel" << QString();
}

void tst_StartingWidget::refusedWithReason()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QTemporaryDir base(tempDir.filePath(QStringLiteral("reason-XXXXXX")));
    QVERIFY(base.isValid());
    const QDir dir(base.path());
    QString installDir = dir.filePath(setup);
    // The folder that the message has to name. For "theirs/Mavrel" this becomes ".../theirs", the
    // one another account can change, not the install directory.
    QString open = installDir;
    if (setup == QLatin1String("readonly")) {
        QVERIFY(dir.mkdir(setup));
        // Even root cannot write to a read-only mount, so this refusal has to come from the
        // attempt to write and not from the permissions.
        QCOMPARE(runCommand(QStringLiteral("mount"),
                     { "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", installDir }),
            QString());
        installDir += QStringLiteral("/Mavrel");
    } else {
        const QString top = dir.filePath(setup.section(QLatin1Char('/'), 0, 0));
        QVERIFY(dir.mkpath(top));
        // daemon (1) stands for any other account on the machine.
        const QByteArray path = QFile::encodeName(top);
        if (setup.startsWith(QLatin1String("theirs")))
            QCOMPARE(::chown(path.constData(), 1, 1), 0);
        // chmod() sets the mode exactly, while the mode of a newly made folder is cut down by the
        // process's umask.
        QCOMPARE(::chmod(path.constData(),
                     setup.startsWith(QLatin1String("everyone")) ? 0777
                         : setup.startsWith(QLatin1String("sticky")) ? 01777
                                                                     : 0755),
            0);
        open = top;
    }
    // Also runs when a check below returns early. As it is declared after "base", it is destroyed
    // first, so the volume is unmounted before the temporary directory is removed.
    const auto unmount = qScopeGuard([&] {
        if (setup == QLatin1String("readonly"))
            runCommand(QStringLiteral("umount"), { dir.filePath(setup) });
    });
    InstallerConfig::instance().installDir = installDir;
    createWindow();
    checkAgree();

    QString text;
    QList<ModalAnswerer::Handler> handlers;
    if (!message.isEmpty())
        handlers.append([&](QWidget *modal) {
            auto *box = qobject_cast<Messagebox *>(modal);
            QVERIFY(box);
            text = box->findChild<QLabel *>(QStringLiteral("text_label"))->text();
            // Return presses the box's default button, which is enough as the message asks
            // nothing.
            QTest::keyClick(box, Qt::Key_Return);
        });
    ModalAnswerer answerer(handlers);
    QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);

    QCOMPARE(answerer.unexpected, 0);
    QVERIFY(toastTexts().isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(currentPage(window.get()), int(MainWindow::InstallPage));
        // An accepted directory has also been created by the time the install page is up.
        QVERIFY(QFileInfo(installDir).isDir());
        return;
    }
    // The box lets long paths break anywhere.
    QCOMPARE(text.remove(QChar(0x200b)),
        message.contains(QLatin1String("%1")) ? message.arg(open) : message);
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));
    QVERIFY(child<QFrame>("advanced_frame")->isVisible());
    // A refused directory must not be created on the way to the refusal.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("theirs/Mavrel"))));
#endif
}

void tst_StartingWidget::runningProduct_data()
{
    // Each entry starts one process: "product" is the program inside the install directory,
    // "reader" a program from elsewhere that merely has a file of the product open.
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ended");

    const QStringList product { "product" };
    QTest::newRow("yes") << product << int(DialogWithButtons::Yes) << true;
    QTest::newRow("no") << product << int(DialogWithButtons::No) << false;
    QTest::newRow("closed without an answer")
        << product << int(DialogWithButtons::NoButton) << false;
    // Every copy is offered and ended, not only the first one found.
    QTest::newRow("two copies, yes")
        << QStringList { "product", "product" } << int(DialogWithButtons::Yes) << true;
    // Another program that holds one of the product's files open.
    QTest::newRow("a program reading a file, yes")
        << QStringList { "reader" } << int(DialogWithButtons::Yes) << true;
    QTest::newRow("the product and a reader, no")
        << QStringList { "product", "reader" } << int(DialogWithButtons::No) << false;
}

void tst_StartingWidget::runningProduct()
{
    QFETCH(QStringList, running);
    QFETCH(int, answer);
    QFETCH(bool, ended);

    // A program of the product's name: a copy of sleep, named per test run so that no other
    // process on the machine matches.
    const QString programName = QStringLiteral("wz%1.exe").arg(QCoreApplication::applicationPid());
    const QString readerName = QStringLiteral("rd%1").arg(QCoreApplication::applicationPid());
    const QDir installDir(InstallerConfig::instance().installDir);
    const QString program = installDir.filePath(programName);
    // Lies outside the install directory, so that only its open file connects it with the product.
    const QString reader = tempDir.filePath(readerName);
    QVERIFY(QDir().mkpath(installDir.path()));
    for (const QString &copy : { program, reader }) {
        // The copies stay in place between rows and are made only once; QFile::copy() does not
        // overwrite an existing file.
        if (!QFile::exists(copy))
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
    }
    // With program and uninstaller present the folder counts as an earlier installation, so the
    // question about a non-empty folder stays away and the one about running programs is the only
    // box.
    QFile uninstaller(installDir.filePath(QStringLiteral("uninst")));
    QVERIFY(uninstaller.open(QIODevice::WriteOnly));
    uninstaller.close();
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList expected;
    for (const QString &what : running) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess &process = *processes.back();
        // Standard input from the uninstaller's file keeps that file open for as long as the
        // process lives.
        if (what == QLatin1String("reader"))
            process.setStandardInputFile(installDir.filePath(QStringLiteral("uninst")));
        process.start(what == QLatin1String("reader") ? reader : program, { QStringLiteral("300") });
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        // Waits until the system shows the copy as the program this process runs, since the
        // question is expected to name it.
        QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(process.processId()))
                        .symLinkTarget()
                        .endsWith(what == QLatin1String("reader") ? readerName : programName));
        expected.append(QStringLiteral("%1 (process %2)")
                            .arg(what == QLatin1String("reader") ? readerName : programName)
                            .arg(process.processId()));
    }
    InstallerConfig::instance().programName = programName;

    createWindow();
    checkAgree();
    QString title;
    QString question;
    ModalAnswerer answerer({ [&](QWidget *modal) {
        auto *box = qobject_cast<Messagebox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        question = box->findChild<QLabel *>(QStringLiteral("text_label"))->text();
        answerBox(box, answer);
    } });
    QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);

    QCOMPARE(answerer.answered, 1);
    QCOMPARE(answerer.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Prompt"));
    // Ids ascending, as the question lists them.
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1String("process "), 1).toInt()
            < b.section(QLatin1String("process "), 1).toInt();
    });
    // For one program the text goes on in the same sentence: "wz500.exe (process 742)" loses its
    // last bracket and gets it back with ") is using files in the install dir". Several programs
    // are listed one per line under a common heading.
    if (expected.size() == 1)
        QCOMPARE(question,
            expected.first().chopped(1)
                + QStringLiteral(") is using files in the install dir, are you sure to "
                                 "terminate it?"));
    else
        QCOMPARE(question,
            QStringLiteral("These programs are using files in the install dir, are you sure to "
                           "terminate them?\n")
                + expected.join(QLatin1Char('\n')));
    QVERIFY(toastTexts().isEmpty());
    for (const auto &process : processes) {
        if (ended) {
            // waitForFinished() returns false for a process that has already ended, so the state
            // is asked first.
            QVERIFY(process->state() == QProcess::NotRunning || process->waitForFinished(10000));
            // Asked to close: sleep ends on SIGTERM.
            QCOMPARE(process->exitStatus(), QProcess::CrashExit);
#ifdef Q_OS_UNIX
            // For a process ended by a signal, Qt gives the signal's number as the exit code on
            // Unix. SIGTERM here shows that the program was asked to end and not killed outright.
            QCOMPARE(process->exitCode(), int(SIGTERM));
#endif
        } else {
            // After No or a dismissed box the programs must go on running; the test then ends them
            // itself.
            QCOMPARE(process->state(), QProcess::Running);
            process->kill();
            QVERIFY(process->waitForFinished(10000));
        }
    }
    QCOMPARE(currentPage(window.get()),
        int(ended ? MainWindow::InstallPage : MainWindow::StartPage));
}

void tst_StartingWidget::otherAccountsProduct()
{
    // Only root can start a process under another user id.
    if (!runsAsRoot())
        QSKIP("needs root to start a program as another user");
    // Another account runs a program of the product's name from a folder of its own.
    const QString programName = QStringLiteral("wo%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir elsewhere;
    // A QTemporaryDir is open to its owner alone. The other account needs to enter the folder and
    // read from it to run the program there.
    QVERIFY(QFile::setPermissions(elsewhere.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString program = elsewhere.filePath(programName);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess theirs;
    // setpriv drops to the given user and group and then replaces itself with the program, so the
    // process id stays the same. The wait below is for that replacement.
    theirs.start(QStringLiteral("setpriv"),
        { "--reuid", "65534", "--regid", "65534", "--clear-groups", program, "300" });
    QVERIFY2(theirs.waitForStarted(), qPrintable(theirs.errorString()));
    QTRY_COMPARE(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(theirs.processId())).symLinkTarget(), program);
    InstallerConfig::instance().programName = programName;
    // A folder with no connection to the running program; only the program's name is the same.
    InstallerConfig::instance().installDir = tempDir.filePath(QStringLiteral("Other"));

    createWindow();
    checkAgree();
    // An empty list: whatever box appears counts as unexpected.
    ModalAnswerer answerer({});
    QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);
    QCOMPARE(answerer.unexpected, 0);
    QCOMPARE(currentPage(window.get()), int(MainWindow::InstallPage));
    // The name alone is no reason to ask about a process or end it, so it must have survived the
    // click.
    QCOMPARE(theirs.state(), QProcess::Running);
    theirs.kill();
    QVERIFY(theirs.waitForFinished(10000));
}

void tst_StartingWidget::foreignFolderAskedFirst()
{
    // A folder of the user's own files, one of them open in a program: the user is asked about
    // the folder first, and No ends nothing.
    QTemporaryDir folder(tempDir.filePath(QStringLiteral("own-XXXXXX")));
    QVERIFY(folder.isValid());
    QFile letter(folder.filePath(QStringLiteral("letter.txt")));
    QVERIFY(letter.open(QIODevice::WriteOnly));
    letter.close();
    const QString reader = tempDir.filePath(QStringLiteral("rf%1").arg(QCoreApplication::applicationPid()));
    QVERIFY(QFile::exists(reader) || QFile::copy(QStringLiteral("/bin/sleep"), reader));
    QProcess process;
    // Keeps the user's letter open in the process, which would by itself be a reason for the
    // question about running programs.
    process.setStandardInputFile(letter.fileName());
    process.start(reader, { QStringLiteral("300") });
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QTRY_COMPARE(
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(process.processId())).symLinkTarget(),
        reader);
    InstallerConfig::instance().installDir = folder.path();

    createWindow();
    checkAgree();
    QString question;
    ModalAnswerer answerer({ [&](QWidget *modal) {
        auto *box = qobject_cast<Messagebox *>(modal);
        QVERIFY(box);
        question = box->findChild<QLabel *>(QStringLiteral("text_label"))->text();
        answerBox(box, DialogWithButtons::No);
    } });
    QTest::mouseClick(child<QPushButton>("install"), Qt::LeftButton);

    // Exactly one box: once the user has said No to the folder, the second question must not
    // follow.
    QCOMPARE(answerer.answered, 1);
    QCOMPARE(answerer.unexpected, 0);
    QVERIFY2(question.startsWith(QLatin1String("The install dir is not empty")),
        qPrintable(question));
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(currentPage(window.get()), int(MainWindow::StartPage));
    process.kill();
    QVERIFY(process.waitForFinished(10000));
}

void tst_StartingWidget::earlierInstallation_data()
{
    QTest::addColumn<bool>("programThere");
    // In the first row the recorded folder still holds the program and is offered again; in the
    // second the record is there but the program is not, so the standard folder has to be used.
    QTest::newRow("earlier installation") << true;
    QTest::newRow("program removed since") << false;
}

void tst_StartingWidget::earlierInstallation()
{
    QFETCH(bool, programThere);
    // The record the earlier installation wrote, in folders of the test's own: the user's, or
    // the system's for root.
    const QByteArray saved[] = { qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS") };
    // An installation by root is recorded for the whole system, one by a user in that user's own
    // data folder, so the record is written where the page will look for this account.
    const QString data = tempDir.filePath(runsAsRoot() ? "system-data" : "data");
    // The variables are redirected before the window is built, so the page reads the test's
    // folders and not the machine's real records.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tempDir.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(tempDir.filePath(QStringLiteral("system-data"))));
    // Puts the environment back on each way out, including a failed check; later code in the
    // process would otherwise keep looking in the temporary folders.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", saved[0]);
        qputenv("XDG_DATA_DIRS", saved[1]);
    });
    const QString earlier = tempDir.filePath(QStringLiteral("Apps/Mavrel Old"));
    QVERIFY(QDir().mkpath(earlier));
    QFile program(earlier + QStringLiteral("/Mavrel.exe"));
    if (programThere) {
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
    } else {
        // Both rows use the same folder, so the file made by the first one has to go.
        QFile::remove(program.fileName());
    }
    const QString record = data + QStringLiteral("/installer/uninstall/Mavrel.ini");
    QVERIFY(QDir().mkpath(QFileInfo(record).absolutePath()));
    {
        // QSettings writes its values at the latest when it is destroyed. The braces end its life
        // before the window reads the record.
        QSettings entry(record, QSettings::IniFormat);
        entry.setValue(QStringLiteral("InstallLocation"), QDir::toNativeSeparators(earlier));
        // The command is stored in quotes because the folder name contains a blank.
        entry.setValue(QStringLiteral("UninstallString"),
            QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(earlier + "/uninst")));
    }
    InstallerConfig &config = InstallerConfig::instance();
    const QString standard = QDir(programFilesPath()).absoluteFilePath(config.productName);
    // The configuration starts out with the standard folder, so finding the earlier one afterwards
    // means that the page replaced it.
    config.installDir = standard;

    createWindow();
    const QString expected = programThere ? earlier : standard;
    QCOMPARE(child<QLineEdit>("dir_edit")->text(), expected);
    // Field and configuration must agree; otherwise the installation would go to another folder
    // than the one shown.
    QCOMPARE(config.installDir, expected);
    QFile::remove(record);
}

QTEST_MAIN(tst_StartingWidget)
#include "tst_startingwidget.moc"
