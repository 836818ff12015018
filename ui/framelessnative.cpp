/*
 * Holds the platform-independent rules for resizing and maximizing. The hit test is pure geometry
 * and ignores the window's state, so callers combine it with isResizable().
 */
#include "ui/framelessnative.h"

#include <QWidget>

FramelessHit framelessHitTest(const QRect &windowRect, int shadowWidth, const QPoint &point)
{
    // Right and bottom lie one past the last pixel, as in a Win32 window rectangle.
    const int l = windowRect.left() + shadowWidth;
    const int t = windowRect.top() + shadowWidth;
    const int r = windowRect.left() + windowRect.width() - shadowWidth;
    const int b = windowRect.top() + windowRect.height() - shadowWidth;
    const int x = point.x();
    const int y = point.y();
    // Both comparisons are strict, which makes each band three pixels wide. With a window from 0
    // to a width of 400 and a shadow of 12, the left band is x 13 to 15 and the right one 385 to
    // 387.
    const bool left = l < x && x < l + 4;
    const bool right = r - 4 < x && x < r;
    const bool top = t < y && y < t + 4;
    const bool bottom = b - 4 < y && y < b;
    if (left && top)
        return HitTopLeft;
    if (right && top)
        return HitTopRight;
    if (left && bottom)
        return HitBottomLeft;
    if (right && bottom)
        return HitBottomRight;
    if (left)
        return HitLeft;
    if (right)
        return HitRight;
    if (top)
        return HitTop;
    if (bottom)
        return HitBottom;
    return HitClient;
}

bool isResizable(QWidget *widget)
{
    return widget->windowState() == Qt::WindowNoState && widget->isVisible()
        && !widget->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint)
        && widget->minimumSize() != widget->maximumSize();
}

bool canToggleMaximized(QWidget *window)
{
    // Unlike isResizable(), this ignores the window state, since a maximized window must still be
    // able to restore.
    return !window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint)
        && window->minimumSize() != window->maximumSize();
}
