#include "ui/framelessnative.h"

#include "ui/edgeresizer.h"

bool handleFramelessNativeEvent(QWidget *, int, void *, long *)
{
    // X11 and Wayland have no non-client messages to answer; EdgeResizer does the work.
    return false;
}

void enableFramelessResizing(QWidget *widget)
{
    new EdgeResizer(widget);
}
