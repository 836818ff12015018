#pragma once

#include <QString>
#include <QVector>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

/// The metrics of one monitor and the interface scale that belongs to it (DPI / 96).
/// A plain value; start-up asks for the primary monitor's record before the application
/// object exists and uses only `scale`. Not safe for concurrent calls: all calls share one list.
struct MonitorInfo
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int positionX = 0;
    int positionY = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int logPixels = 0;
    int bitsPerPixel = 32;
    double scale = 0.0;
    bool primary = false;
    QString deviceName;
    QString deviceString;
#ifdef Q_OS_WIN
    DEVMODEW settings = emptySettings();

    static DEVMODEW emptySettings()
    {
        DEVMODEW mode = {};
        mode.dmSize = sizeof(DEVMODEW);
        return mode;
    }
#endif
};

/// Every monitor found by the last query, in enumeration order.
extern QVector<MonitorInfo> monitorList;

/// Refills monitorList and returns the primary monitor's record, or a default record (scale 0)
/// when none is primary. On Linux the DPI is the desktop's setting for X11 programs (the
/// Xft.dpi resource of the X server), else 96.
MonitorInfo primaryMonitorInfo();

/// Makes the toolkit take the desktop's DPI as 96, because the scale of primaryMonitorInfo()
/// already reaches it through QT_SCALE_FACTOR: left alone, Qt would scale the interface a second
/// time by its own rounded factor (from Xft.dpi on X11, from the monitor's DPI on Windows).
/// Call before the application object exists.
void leaveDpiScalingToScaleFactor();
