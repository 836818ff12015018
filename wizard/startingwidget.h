#pragma once

#include "wizard/wizardwidget.h"

/// The wizard's first page: the user agreement, the advanced options (install directory and
/// start with the computer) and "Install now". It hands the choices to the install page through
/// InstallerConfig and moves on only through MainWindow::next(). GUI thread only.
class StartingWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartingWidget)
public:
    explicit StartingWidget(QWidget *parent);
    ~StartingWidget() override;

    // Ends the programs that use the install directory on request, checks the directory (its
    // parent, root's refusals, the length of the program's path, the free space, that it can
    // be made and written) and moves on to the install page; on any failure the page stays.
    void validateAndInstall();

private:
    // Names the processes that use files of the install directory and ends them after a Yes;
    // false when the page has to stay (No, or one of them would not end).
    bool endProcessesInTheWay();
};
