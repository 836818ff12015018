#include "ui/edgeresizer.h"

#include "ui/framelessnative.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

// The Qt cursors that match the Win32 size cursors of the same bands.
Qt::CursorShape cursorFor(int hit)
{
    switch (hit) {
    case HitTopLeft:
    case HitBottomRight:
        return Qt::SizeFDiagCursor;
    case HitTopRight:
    case HitBottomLeft:
        return Qt::SizeBDiagCursor;
    case HitLeft:
    case HitRight:
        return Qt::SizeHorCursor;
    default:
        return Qt::SizeVerCursor;
    }
}

Qt::Edges edgesFor(int hit)
{
    switch (hit) {
    case HitTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case HitTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case HitBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HitBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case HitLeft:
        return Qt::LeftEdge;
    case HitRight:
        return Qt::RightEdge;
    case HitTop:
        return Qt::TopEdge;
    default:
        return Qt::BottomEdge;
    }
}

} // namespace

EdgeResizer::EdgeResizer(QWidget *widget) : QObject(widget), widget(widget)
{
    widget->installEventFilter(this);
    watchWindow();
}

EdgeResizer::~EdgeResizer() = default;

bool EdgeResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            // The native window exists only once the widget is shown, and may be recreated.
            watchWindow();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            restoreCursor();
            break;
        default:
            break;
        }
        return false;
    }
    if (watched != watchedWindow)
        return false;

    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // While a button is held the press decided what happens; the cursor stays as it is.
        if (mouse->buttons() != Qt::NoButton)
            break;
        const int hit = hitAt(mouse->pos());
        if (hit == HitClient)
            restoreCursor();
        else
            showEdgeCursor(hit);
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const int hit = hitAt(mouse->pos());
        if (hit == HitClient)
            break;
        // Where the window manager cannot resize, the press goes on to the widgets as usual.
        if (watchedWindow->startSystemResize(edgesFor(hit))) {
            restoreCursor();
            return true;
        }
        break;
    }
    case QEvent::Leave:
        restoreCursor();
        break;
    default:
        break;
    }
    return false;
}

void EdgeResizer::watchWindow()
{
    QWindow *window = widget->windowHandle();
    if (window == watchedWindow)
        return;
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

int EdgeResizer::hitAt(const QPoint &pos) const
{
    if (!isResizable(widget))
        return HitClient;
    const int shadowWidth = widget->property("shadowWidth").toInt();
    return framelessHitTest(widget->rect(), shadowWidth, pos);
}

void EdgeResizer::showEdgeCursor(int hit)
{
    if (!edgeCursorShown) {
        // A cursor the application set on the window itself comes back after the band.
        hadOwnCursor = widget->testAttribute(Qt::WA_SetCursor);
        ownCursor = widget->cursor();
        edgeCursorShown = true;
    }
    widget->setCursor(cursorFor(hit));
}

void EdgeResizer::restoreCursor()
{
    if (!edgeCursorShown)
        return;
    edgeCursorShown = false;
    if (hadOwnCursor)
        widget->setCursor(ownCursor);
    else
        widget->unsetCursor();
}
