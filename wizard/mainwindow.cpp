#include "wizard/mainwindow.h"

#include "config/installerconfig.h"
#include "platform/startuptrace.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/systembar.h"
#include "ui/toastlabel.h"
#include "wizard/failwidget.h"
#include "wizard/installwidget.h"
#include "wizard/startingwidget.h"
#include "wizard/successwidget.h"
#include "wizard/wizardwidget.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

MainWindow *s_instance = nullptr;

constexpr int windowWidth = 524;
constexpr int windowHeight = 308;
// The strip sits this far below the top of the background's contents.
constexpr int systemBarTop = 4;

} // namespace

MainWindow::MainWindow(QWidget *parent, const QString &startupProblem)
    : Window(parent, false, Qt::MSWindowsFixedSizeDialogHint)
{
    // Set first: the pages reach the window through instance().
    s_instance = this;

#ifndef Q_OS_WIN
    setWindowIcon(QIcon(QStringLiteral(":/style/installer.ico")));
#endif
    const InstallerConfig &config = InstallerConfig::instance();
    setWindowTitle(config.productText);

    auto *layout = new QVBoxLayout(backgroundFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pageStack = new QStackedLayout;
    pageStack->setContentsMargins(0, 0, 0, 0);
    pageStack->setSpacing(0);
    layout->addLayout(pageStack, 0);

    pageStack->addWidget(new StartingWidget(backgroundFrame));
    pageStack->setCurrentIndex(StartPage);
    startupTrace("start page");

    // Not in any layout: the event filter keeps it in the corner, above the pages. Its buttons
    // come last in the tab order, after those of every page (buildLaterPages()).
    systemBar
        = new SystemBar(this, SystemBar::MinimizeButton | SystemBar::CloseButton, backgroundFrame);
    systemBar->setObjectName(QStringLiteral("window"));
    systemBar->setAttribute(Qt::WA_AlwaysStackOnTop);
    systemBar->ensurePolished();

    if (!startupProblem.isEmpty() || config.packageUrl.isEmpty() || config.productName.isEmpty()
        || config.programName.isEmpty()) {
        const QString reason
            = startupProblem.isEmpty() ? tr("Package url is invalid.") : startupProblem;
        // Delayed so that the toast is centred over the window once it is shown.
        QTimer::singleShot(
            10, this, [this, reason] { ToastLabel::showToast(reason, this, 5000, QString()); });
        buildLaterPages();
        // Nothing to try again until the settings are fixed.
        failPage->setRetryAvailable(false);
        failPage->setReason(reason);
        showPage(FailPage);
    }

    backgroundFrame->installEventFilter(this);
    systemBar->raise();
}

MainWindow::~MainWindow()
{
    // The pages are destroyed by the QWidget base after this body; a signal one of them sends
    // on its way out must not reach a half-destroyed window.
    for (int i = 0; i < pageStack->count(); ++i)
        disconnect(pageStack->widget(i), nullptr, this, nullptr);
    s_instance = nullptr;
}

MainWindow *MainWindow::instance()
{
    return s_instance;
}

QWidget *MainWindow::page(Page index)
{
    if (index != StartPage)
        buildLaterPages();
    return pageStack->widget(index);
}

void MainWindow::buildLaterPages()
{
    if (installPage)
        return;
    installPage = new InstallWidget(backgroundFrame);
    // Direct, so that the page has left the install state by the time its signal returns.
    connect(
        installPage, &InstallWidget::nextRequested, this, &MainWindow::next, Qt::DirectConnection);
    connect(installPage, &InstallWidget::writingStarted, this,
        [this] { systemBar->setCloseEnabled(false); });
    pageStack->addWidget(installPage);
    pageStack->addWidget(new SuccessWidget(backgroundFrame));
    failPage = new FailWidget(backgroundFrame);
    connect(failPage, &FailWidget::retryRequested, this, &MainWindow::retry);
    pageStack->addWidget(failPage);

    // The pages' widgets joined the tab order behind the bar's buttons: those go back to its
    // end, after the last widget that takes focus.
    QWidget *last = previousInFocusChain();
    while (last != this && (last->focusPolicy() == Qt::NoFocus || systemBar->isAncestorOf(last)))
        last = last->previousInFocusChain();
    for (QWidget *button :
        systemBar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->focusPolicy() == Qt::NoFocus)
            continue;
        QWidget::setTabOrder(last, button);
        last = button;
    }
    systemBar->raise();
    startupTrace("later pages");
}

void MainWindow::completeAfterFirstFrame()
{
    buildLaterPages();
#ifdef Q_OS_WIN
    // Until now the window had the executable's icon (installer.rc), made from the same file
    // when it was built; the style pack's, which a publisher may have replaced, takes over.
    setWindowIcon(QIcon(QStringLiteral(":/style/installer.ico")));
#endif
}

void MainWindow::next()
{
    buildLaterPages();
    if (currentPage == InstallPage) {
        systemBar->setCloseEnabled(true);
        const bool succeeded = InstallerConfig::instance().installSucceeded;
        if (!succeeded)
            failPage->setReason(installPage->failureMessage());
        showPage(succeeded ? SuccessPage : FailPage);
    } else if (currentPage == StartPage) {
        enterInstallPage();
        // The advanced options may have enlarged the window.
        if (height() != windowHeight)
            setFixedSize(windowWidth, windowHeight);
    }
    systemBar->raise();
}

void MainWindow::retry()
{
    if (currentPage != FailPage || !failPage->isVisible())
        return;
    InstallerConfig::instance().installSucceeded = false;
    enterInstallPage();
    systemBar->raise();
}

void MainWindow::enterInstallPage()
{
    currentPage = InstallPage;
    // Closing asks while the download runs; once the copy begins it is refused.
    systemBar->setCloseEnabled(true);
    pageStack->setCurrentIndex(InstallPage);
    installPage->start();
}

bool MainWindow::cancelInstallation()
{
    if (askingToCancel || !installPage->canCancel())
        return false;
    askingToCancel = true;
    const int answer = Messagebox::prompt(this, tr("Prompt"), tr("Cancel the installation?"),
        DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {});
    askingToCancel = false;
    // The download may have ended while the question was open: a copy that began since is
    // not interrupted.
    if (answer != DialogWithButtons::Yes || currentPage != InstallPage || !installPage->canCancel())
        return false;
    installPage->cancel();
    return true;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == backgroundFrame && event->type() == QEvent::Resize) {
        const QRect contents = backgroundFrame->contentsRect();
        const QSize hint = systemBar->sizeHint();
        systemBar->move(contents.right() - hint.width(), contents.top() + systemBarTop);
        systemBar->resize(hint);
        systemBar->raise();
    }
    return Window::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A download may be given up; once files are written into the install directory the
    // installation is not interrupted half-way, and closing waits for its end.
    if (currentPage == InstallPage && !cancelInstallation()) {
        event->ignore();
        return;
    }
    Window::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && currentPage == InstallPage) {
        close();
        return;
    }
    Window::keyPressEvent(event);
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    Window::paintEvent(event);
    if (completionQueued)
        return;
    startupTrace("first paint");
    completionQueued = true;
    // Queued: it runs once the frame being painted has been put on the screen.
    QMetaObject::invokeMethod(this, &MainWindow::completeAfterFirstFrame, Qt::QueuedConnection);
}

void MainWindow::showPage(int page)
{
    currentPage = page;
    pageStack->setCurrentIndex(page);
    // The result pages offer one thing to do: the keyboard is on it at once.
    auto *shown = qobject_cast<WizardWidget *>(pageStack->currentWidget());
    if (page != StartPage && shown && shown->defaultButton())
        shown->defaultButton()->setFocus(Qt::OtherFocusReason);
}
