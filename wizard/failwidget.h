#pragma once

#include "wizard/wizardwidget.h"

/// The final page after a failed installation or an unusable configuration; Support opens the
/// product's support page in the browser. GUI thread only.
class FailWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FailWidget)
public:
    explicit FailWidget(QWidget *parent);
    ~FailWidget() override;
};
