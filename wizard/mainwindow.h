#pragma once

#include "ui/window.h"

class FailWidget;
class InstallWidget;
class QStackedLayout;
class SystemBar;

/// The installer's only top-level window: the four wizard pages in a stack, the page flow and
/// the minimize/close strip in the top right corner. The start-up code owns it; the pages reach
/// it through instance(). GUI thread only.
///
/// The window is shown with the start page alone: the install, success and failure pages are
/// built once its first frame is on the screen, or earlier where they are needed first (a
/// startup problem, next(), page()).
class MainWindow final : public Window
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    // The pages' indices in the stack.
    enum Page { StartPage = 0, InstallPage = 1, SuccessPage = 2, FailPage = 3 };
    Q_ENUM(Page)

    // A startup problem (the installer's own files are not beside it) shows the failure page
    // with that reason in place of the start page.
    explicit MainWindow(QWidget *parent = nullptr, const QString &startupProblem = QString());
    ~MainWindow() override;

    // The one window, or null before it is built and after it is gone.
    static MainWindow *instance();

    // Moves the flow on: start -> install, install -> success or failure by the recorded
    // outcome; the result pages are final.
    void next();
    // From the failure page: the same installation with the same choices once more.
    void retry();

    // The page at that index in the stack; a later page is built first if it is not yet.
    QWidget *page(Page index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The install, success and failure pages; once.
    void buildLaterPages();
    // After the first frame: the later pages and, on Windows, the style pack's icon.
    void completeAfterFirstFrame();
    void showPage(int page);
    void enterInstallPage();
    // Asks whether to cancel a download; true when the installation was cancelled.
    bool cancelInstallation();

    SystemBar *systemBar = nullptr;
    QStackedLayout *pageStack = nullptr;
    InstallWidget *installPage = nullptr;
    FailWidget *failPage = nullptr;
    int currentPage = StartPage;
    bool askingToCancel = false;
    bool completionQueued = false;
};
