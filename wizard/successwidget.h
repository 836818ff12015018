#pragma once

#include "wizard/wizardwidget.h"

/// The final page after a successful installation; Launch starts the installed program and
/// closes the installer. GUI thread only.
class SuccessWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuccessWidget)
public:
    explicit SuccessWidget(QWidget *parent);
    ~SuccessWidget() override;
};
