#pragma once

// The Win32 side of the display metrics: monitor enumeration, each monitor's current display
// settings and its effective DPI. Plain C++ on the Windows API, no Qt, so that it can be
// built and run on its own; the Qt-facing MonitorInfo is made from these records.

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace win32 {

// GetDpiForMonitor of SHCore: (monitor, dpi type, x DPI, y DPI).
using GetDpiForMonitorFunction = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);

struct MonitorRecord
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
    double scale = 0.0; // effective DPI, else logPixels, else the screen's DPI, else 96; / 96
    bool primary = false;
    std::wstring deviceName;
    std::wstring deviceString;
    DEVMODEW settings = {};
};

// What enumerateMonitor fills: the records, and the DPI function to ask (null when SHCore
// is absent or too old, then each monitor's logPixels gives the scale).
struct MonitorEnumeration
{
    std::vector<MonitorRecord> monitors;
    GetDpiForMonitorFunction getDpiForMonitor = nullptr;
};

// The MONITORENUMPROC; data is the address of a MonitorEnumeration. FALSE stops the
// enumeration: on null data, and on a monitor whose display settings cannot be read.
BOOL CALLBACK enumerateMonitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

// The interface scale for the DPIs the sources report, asked in order: the first plausible one
// divided by 96, or 1 when none is. A source that does not know says 0 (Wine's display settings
// in Windows 7 mode) or something no display is set to, and the next one is asked.
double scaleFromDpis(std::initializer_list<double> dpis);

// The DPI of the screen's device context (LOGPIXELSX), 0 when it cannot be read.
double screenDpi();

// Enumerates every monitor of the virtual screen.
std::vector<MonitorRecord> enumerateMonitors(GetDpiForMonitorFunction getDpiForMonitor);

} // namespace win32
