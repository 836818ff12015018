#include "ui/monitorinfo.h"

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace {

constexpr double defaultDpi = 96.0;

// The DPI the desktop sets for X11 programs: Xft.dpi in the server's resource database, the
// value desktops write when the user picks a scale. Unset or unusable means 96.
double desktopDpi(Display *display)
{
    const char *resources = XResourceManagerString(display);
    if (!resources)
        return defaultDpi;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database)
        return defaultDpi;
    double dpi = defaultDpi;
    char *type = nullptr;
    XrmValue value = {};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        bool ok = false;
        const double parsed = QByteArray(value.addr).trimmed().toDouble(&ok);
        if (ok && parsed > 0.0)
            dpi = parsed;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

int bitsPerPixelOf(Display *display, int depth)
{
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(display, &count);
    int bits = depth;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    return bits;
}

} // namespace

MonitorInfo primaryMonitorInfo()
{
    monitorList.clear();
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return MonitorInfo();

    // X11 without the RandR extension knows one screen per display; the default screen is the
    // one programs open on, so it plays the primary monitor.
    const int screen = DefaultScreen(display);
    MonitorInfo info;
    info.width = DisplayWidth(display, screen);
    info.height = DisplayHeight(display, screen);
    info.pixelWidth = info.width;
    info.pixelHeight = info.height;
    const double dpi = desktopDpi(display);
    info.logPixels = qRound(dpi);
    info.bitsPerPixel = bitsPerPixelOf(display, DefaultDepth(display, screen));
    info.scale = dpi / 96.0;
    info.primary = true;
    info.deviceName = QString::fromLocal8Bit(DisplayString(display));
    info.deviceString = QString::fromLocal8Bit(ServerVendor(display));
    XCloseDisplay(display);

    monitorList.append(info);
    return info;
}

void leaveDpiScalingToScaleFactor()
{
    // Qt's xcb plugin takes QT_FONT_DPI before Xft.dpi, both for fonts and for its own
    // per-screen factor; 96 makes that factor 1 and leaves the scale to QT_SCALE_FACTOR.
    qputenv("QT_FONT_DPI", "96");
}
