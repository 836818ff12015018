#include "ui/frame.h"

#include "ui/framelessnative.h"

#include <QMouseEvent>

Frame::Frame(QWidget *parent, bool maximizeOnDoubleClick, int shadowWidth)
    : QFrame(parent), maximizeOnDoubleClick(maximizeOnDoubleClick), m_shadowWidth(shadowWidth)
{
}

Frame::~Frame() = default;

int Frame::shadowWidth() const
{
    return m_shadowWidth;
}

void Frame::setShadowWidth(int width)
{
    m_shadowWidth = width;
}

bool Frame::event(QEvent *event)
{
    if (event->type() != QEvent::MouseButtonDblClick || !maximizeOnDoubleClick)
        return QFrame::event(event);
    QWidget *top = window();
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!canToggleMaximized(top) || mouse->button() != Qt::LeftButton)
        return QFrame::event(event);
    // A double-click that a button did not take (a disabled one, say) must not toggle the
    // window either: the user aimed at the button.
    QWidget *child = childAt(mouse->pos());
    if (!child || !child->inherits("QAbstractButton")) {
        if (top->windowState().testFlag(Qt::WindowMaximized))
            top->showNormal();
        else
            top->showMaximized();
    }
    event->accept();
    return true;
}

void Frame::mousePressEvent(QMouseEvent *event)
{
    // The three outer pixels on the left, top and right belong to the window's resize bands.
    const QRect area = contentsRect().adjusted(3, 3, -3, 0);
    if (event->button() == Qt::LeftButton && area.contains(event->pos())) {
        event->accept();
        dragging = true;
        lastDragPos = event->globalPos();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Frame::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragging) {
        dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Frame::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint delta = event->globalPos() - lastDragPos;
    QWidget *top = window();
    if (delta.manhattanLength() > 0 && top) {
        if (top->windowState().testFlag(Qt::WindowMaximized)) {
            const QRect old = top->frameGeometry();
            // The restored size is taken from the normal geometry the window keeps while it is
            // maximized: where the restore reaches the widget asynchronously (X11), its frame
            // geometry right after showNormal() would still be the maximized one.
            const QSize frameExtra = old.size() - top->geometry().size();
            const QSize restored = top->normalGeometry().size() + frameExtra;
            top->showNormal();
            QRect r = top->frameGeometry();
            const int w = restored.width();
            const int h = restored.height();
            // Keep the cursor at the same fraction of the window's width as before the restore.
            const double gx = event->globalPos().x();
            const double left = gx - w * (gx - old.left()) / old.width();
            r.moveLeft(static_cast<int>(left) + delta.x());
            r.moveTop(old.top() + delta.y() - m_shadowWidth);
            r.setWidth(w);
            r.setHeight(h);
            top->setGeometry(r);
        } else {
            top->move(top->pos() + delta);
        }
    }
    lastDragPos = event->globalPos();
    event->accept();
}
