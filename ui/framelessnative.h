#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Edge handling shared by Window and Dialog. The hit codes are the Win32 HT* values, so the
// Windows message handler can return them as they are.
enum FramelessHit {
    HitClient = 1,
    HitLeft = 10,
    HitRight = 11,
    HitTop = 12,
    HitTopLeft = 13,
    HitTopRight = 14,
    HitBottom = 15,
    HitBottomLeft = 16,
    HitBottomRight = 17
};

/// Where `point` lies in a frameless window: one of the 3-pixel resize bands just inside the
/// shadow margin of `shadowWidth`, or the client area. `windowRect` is the whole window,
/// margin included, in the coordinates of `point`. Corners win over edges.
FramelessHit framelessHitTest(const QRect &windowRect, int shadowWidth, const QPoint &point);

/// True when the user may resize the widget: normal state, visible, not fixed-size.
bool isResizable(QWidget *widget);

/// True when a double-click may maximize or restore the window: it is not fixed-size.
bool canToggleMaximized(QWidget *window);

/// The native-message handling of a frameless window (hit test, resize cursors, system
/// commands); true when the message is consumed, then `*result` is the answer. Only Windows
/// messages are handled; elsewhere it returns false.
bool handleFramelessNativeEvent(QWidget *widget, int shadowWidth, void *message, long *result);

/// Gives a frameless top-level widget edge resizing where the system does not do it through
/// native messages: resize cursors in the bands and a system resize on a left press there.
/// The widget's "shadowWidth" property gives the margin.
void enableFramelessResizing(QWidget *widget);
