#include "ui/pushbutton.h"

#include <QKeyEvent>

namespace {

bool isClickKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
}

} // namespace

PushButton::PushButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

PushButton::~PushButton() = default;

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // Swallowed, not ignored: an ignored key would travel on to the parent.
    if (isClickKey(event))
        return;
    QPushButton::keyPressEvent(event);
}

void PushButton::keyReleaseEvent(QKeyEvent *event)
{
    if (isClickKey(event))
        return;
    QAbstractButton::keyReleaseEvent(event);
}
