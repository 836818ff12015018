#pragma once

#include "ui/frame.h"

#include <QPointer>

class QPushButton;

/// The base of the wizard's pages. MainWindow owns the pages through its page stack and calls
/// start() on the install page when the flow enters it; a page that runs work of its own
/// overrides start() and stop(). A page may name the button that Return and Enter press
/// wherever the focus is on it. GUI thread only.
class WizardWidget : public Frame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WizardWidget)
public:
    explicit WizardWidget(QWidget *parent);
    ~WizardWidget() override;

    virtual void start();
    virtual void stop();

    // The button Return presses when the focus is on no other push button; null for none.
    QPushButton *defaultButton() const;

protected:
    void setDefaultButton(QPushButton *button);
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QPushButton> m_defaultButton;
};
