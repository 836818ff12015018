#include "ui/pushbutton.h"

#include <QKeyEvent>

PushButton::PushButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
}

PushButton::~PushButton() = default;

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // Outside a dialog a push button ignores Return; this one is pressed by it, as a focused
    // button is anywhere else.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && modifiers == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
