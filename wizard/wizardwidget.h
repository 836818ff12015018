#pragma once

#include "ui/frame.h"

/// The base of the wizard's pages. MainWindow owns the pages through its page stack and calls
/// start() on the install page when the flow enters it; a page that runs work of its own
/// overrides start() and stop(). GUI thread only.
class WizardWidget : public Frame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WizardWidget)
public:
    explicit WizardWidget(QWidget *parent);
    ~WizardWidget() override;

    virtual void start();
    virtual void stop();
};
