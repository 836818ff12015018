#include "ui/compositorwatch.h"

#include <QByteArray>
#include <QGuiApplication>

#include <X11/Xlib.h>

namespace {

// A connection of its own for the one question, kept for the life of the process: a new one
// every second would cost the server a client each time.
Display *watchDisplay()
{
    static Display *display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

bool compositingCanChange()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && watchDisplay();
}

bool compositingManagerRunning()
{
    // Only the X11 platform draws translucent windows unblended; Wayland is always composited
    // and the offscreen platform blends in its own buffers.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    Display *display = watchDisplay();
    if (!display)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}
