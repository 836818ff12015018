#include "wizard/wizardwidget.h"

#include <QKeyEvent>
#include <QPushButton>

WizardWidget::WizardWidget(QWidget *parent) : Frame(parent, false, 12) { }

WizardWidget::~WizardWidget() = default;

void WizardWidget::start() { }

void WizardWidget::stop() { }

QPushButton *WizardWidget::defaultButton() const
{
    return m_defaultButton;
}

void WizardWidget::setDefaultButton(QPushButton *button)
{
    m_defaultButton = button;
}

void WizardWidget::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || modifiers != Qt::NoModifier) {
        Frame::keyPressEvent(event);
        return;
    }
    // Outside a dialog a push button ignores Return; the page presses the focused one, as a
    // dialog would, and otherwise the page's own button (check boxes and the directory field
    // pass Return on to here).
    auto *button = qobject_cast<QPushButton *>(focusWidget());
    if (!button || !isAncestorOf(button))
        button = m_defaultButton;
    if (button && button->isEnabled() && button->isVisibleTo(this)) {
        button->click();
        return;
    }
    Frame::keyPressEvent(event);
}
