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

    // Ends a running copy of the product on request, checks the install directory and its
    // free space, and moves on to the install page; on any failure the page stays.
    void validateAndInstall();
};
