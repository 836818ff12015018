#include "ui/shadowmargin.h"

#include <QFrame>
#include <QLayout>
#include <QResizeEvent>

namespace ShadowMargin {

void setWidth(QWidget *widget, QLayout *layout, int width)
{
    if (!widget->windowState().testFlag(Qt::WindowMaximized))
        layout->setContentsMargins(width, width, width, width);
}

void fitShadow(QFrame *shadowFrame, const QResizeEvent *event)
{
    shadowFrame->resize(event->size());
    shadowFrame->lower();
}

void followState(QWidget *widget, QLayout *layout, QFrame *shadowFrame, int width)
{
    if (widget->windowState().testFlag(Qt::WindowMaximized)) {
        layout->setContentsMargins(0, 0, 0, 0);
        shadowFrame->hide();
    } else {
        layout->setContentsMargins(width, width, width, width);
        shadowFrame->lower();
        shadowFrame->show();
    }
}

} // namespace ShadowMargin
