#pragma once

#include "wizard/wizardwidget.h"

class QLabel;
class QPushButton;

/// The final page after a failed installation or an unusable configuration. It keeps the
/// reason in view under its headline; "Try again" asks for the same installation once more
/// (retryRequested()), Support opens the product's support page in the browser and is there
/// only when the product has one. GUI thread only.
class FailWidget final : public WizardWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FailWidget)
public:
    explicit FailWidget(QWidget *parent);
    ~FailWidget() override;

    // The line under the headline; empty for none.
    void setReason(const QString &reason);
    // Whether "Try again" is offered: not when there is nothing that could be tried.
    void setRetryAvailable(bool available);

signals:
    void retryRequested();

private:
    QLabel *reasonLabel = nullptr;
    QPushButton *retryButton = nullptr;
    QPushButton *supportButton = nullptr;
};
