#include "ui/shadowmargin.h"

#include "ui/compositorwatch.h"

#include <QFrame>
#include <QLayout>
#include <QResizeEvent>
#include <QStyle>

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

void followCompositor(QFrame *shadowFrame)
{
    CompositorWatch *watch = CompositorWatch::instance();
    // Set before the frame is first polished, so that it is drawn right from the first show.
    shadowFrame->setProperty("opaque", !watch->isActive());
    QObject::connect(
        watch, &CompositorWatch::activeChanged, shadowFrame, [shadowFrame](bool active) {
            shadowFrame->setProperty("opaque", !active);
            // A style sheet reads dynamic properties only when it polishes the widget.
            shadowFrame->style()->unpolish(shadowFrame);
            shadowFrame->style()->polish(shadowFrame);
            shadowFrame->update();
        });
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
