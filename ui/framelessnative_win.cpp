#include "ui/framelessnative.h"

#include <QWidget>

#include <windows.h>

namespace {

// The Win32 sizing edge (WMSZ_*) that SC_SIZE takes for each edge hit code.
WPARAM sizingEdge(WPARAM hit)
{
    switch (hit) {
    case HTLEFT:
        return WMSZ_LEFT;
    case HTRIGHT:
        return WMSZ_RIGHT;
    case HTTOP:
        return WMSZ_TOP;
    case HTTOPLEFT:
        return WMSZ_TOPLEFT;
    case HTTOPRIGHT:
        return WMSZ_TOPRIGHT;
    case HTBOTTOM:
        return WMSZ_BOTTOM;
    case HTBOTTOMLEFT:
        return WMSZ_BOTTOMLEFT;
    default:
        return WMSZ_BOTTOMRIGHT;
    }
}

LPCWSTR cursorFor(WORD hit)
{
    switch (hit) {
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return IDC_SIZENESW;
    case HTLEFT:
    case HTRIGHT:
        return IDC_SIZEWE;
    default:
        return IDC_SIZENS;
    }
}

bool isEdgeHit(WPARAM hit)
{
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

QPoint pointOf(LPARAM lParam)
{
    // Signed: on a second monitor left of or above the primary one, coordinates are negative.
    return QPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

QRect windowRect(HWND hwnd)
{
    RECT rect {};
    GetWindowRect(hwnd, &rect);
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Maximized and full-screen windows have no resize bands; Qt handles them as usual.
bool guardHolds(QWidget *widget)
{
    return widget->window() && !widget->isFullScreen()
        && widget->window()->windowState() != Qt::WindowMaximized;
}

} // namespace

bool handleFramelessNativeEvent(QWidget *widget, int shadowWidth, void *message, long *result)
{
    const MSG *msg = static_cast<const MSG *>(message);
    switch (msg->message) {
    case WM_NCHITTEST: {
        *result = HTCLIENT;
        if (!guardHolds(widget))
            return false;
        *result = framelessHitTest(windowRect(msg->hwnd), shadowWidth, pointOf(msg->lParam));
        return true;
    }
    case WM_NCLBUTTONDOWN:
        if (guardHolds(widget) && isResizable(widget) && isEdgeHit(msg->wParam)) {
            const HWND top = reinterpret_cast<HWND>(widget->window()->winId());
            PostMessageW(top, WM_SYSCOMMAND, SC_SIZE + sizingEdge(msg->wParam), msg->lParam);
        }
        return false;
    case WM_SETCURSOR: {
        if (!guardHolds(widget) || !isResizable(widget))
            return false;
        const HWND top = reinterpret_cast<HWND>(widget->window()->winId());
        if (reinterpret_cast<HWND>(msg->wParam) != top || !IsWindowVisible(top)
            || !IsWindowEnabled(top))
            return true;
        const WORD hit = LOWORD(msg->lParam);
        if (!isEdgeHit(hit))
            return false;
        const HCURSOR cursor = LoadCursorW(nullptr, cursorFor(hit));
        if (!cursor)
            return false;
        SetCursor(cursor);
        return true;
    }
    case WM_NCCALCSIZE:
        // The shadow margin is drawn by the window itself, so there is no system frame at all.
        *result = 0;
        return true;
    case WM_NCACTIVATE:
        // Let activation change but keep the system from painting a caption over the window.
        *result = 1;
        return true;
    case WM_NCLBUTTONDBLCLK: {
        const QRect rect = windowRect(msg->hwnd);
        const QPoint point = pointOf(msg->lParam);
        // A fixed-size window must not toggle here either, as it does not by its title bar.
        if (canToggleMaximized(widget->window()) && point.x() > rect.left() + 68
            && rect.top() < point.y() && point.y() < rect.top() + 48) {
            if (widget->isMaximized())
                widget->showNormal();
            else
                widget->showMaximized();
            *result = 1;
        } else {
            *result = 0;
        }
        return true;
    }
    case WM_SYSCOMMAND:
        switch (msg->wParam & 0xFFF0) {
        case SC_CLOSE:
            widget->close();
            break;
        case SC_MAXIMIZE:
            widget->showMaximized();
            break;
        case SC_MINIMIZE:
            widget->showMinimized();
            break;
        case SC_RESTORE:
            widget->showNormal();
            break;
        default:
            // SC_SIZE among others, the posted resize included: the system performs them.
            return false;
        }
        *result = 0;
        return true;
    default:
        return false;
    }
}

void enableFramelessResizing(QWidget *)
{
    // Windows resizes through the hit test above.
}
