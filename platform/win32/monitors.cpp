/*
 * Builds one record per monitor from several Windows sources. enumerateMonitors passes a
 * MonitorEnumeration through EnumDisplayMonitors to enumerateMonitor, which appends to it on each
 * call and picks the scale with scaleFromDpis. When the callback stops early, the records gathered
 * so far are still returned.
 */
#include "platform/win32/monitors.h"

namespace win32 {

namespace {

constexpr int effectiveDpi = 0; // MDT_EFFECTIVE_DPI

// Windows offers 100 % to 500 %; half of the smallest and twice the largest still count, so
// that only a value no display is set to is passed over.
constexpr double lowestDpi = 48.0;
constexpr double highestDpi = 960.0;

} // namespace

double scaleFromDpis(std::initializer_list<double> dpis)
{
    for (const double dpi : dpis) {
        // Both bounds count as plausible. For { 0, 120, 96 } the 0 is passed over and 120 / 96
        // gives 1.25; the last value is not looked at.
        if (dpi >= lowestDpi && dpi <= highestDpi)
            return dpi / 96.0;
    }
    return 1.0;
}

double screenDpi()
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0.0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return static_cast<double>(dpi);
}

BOOL CALLBACK enumerateMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto *enumeration = reinterpret_cast<MonitorEnumeration *>(data);
    if (!enumeration)
        return FALSE;

    MONITORINFOEXW info = {};
    // This size announces the extended structure; without it szDevice, which both lookups below
    // need, would not be filled.
    info.cbSize = sizeof(MONITORINFOEXW);
    GetMonitorInfoW(monitor, &info);

    DEVMODEW settings = {};
    settings.dmSize = sizeof(DEVMODEW);
    if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &settings))
        return FALSE;

    MonitorRecord record;
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof(DISPLAY_DEVICEW);
    if (EnumDisplayDevicesW(info.szDevice, 0, &device, 0))
        record.deviceString = device.DeviceString;

    // Stays 0 when the function is absent or fails, which is below lowestDpi, so scaleFromDpis
    // moves on to logPixels.
    double dpi = 0.0;
    if (enumeration->getDpiForMonitor) {
        UINT dpiX = 0;
        UINT dpiY = 0;
        if (enumeration->getDpiForMonitor(monitor, effectiveDpi, &dpiX, &dpiY) >= 0)
            dpi = static_cast<double>(dpiX);
    }

    record.deviceName = info.szDevice;
    record.positionX = settings.dmPosition.x;
    record.positionY = settings.dmPosition.y;
    // The mode's resolution is kept apart from the rectangle's size below, which Windows may scale
    // for a process that is not DPI aware.
    record.pixelWidth = static_cast<int>(settings.dmPelsWidth);
    record.pixelHeight = static_cast<int>(settings.dmPelsHeight);
    record.logPixels = settings.dmLogPixels;
    record.bitsPerPixel = static_cast<int>(settings.dmBitsPerPel);
    record.x = info.rcMonitor.left;
    record.y = info.rcMonitor.top;
    record.width = info.rcMonitor.right - info.rcMonitor.left;
    record.height = info.rcMonitor.bottom - info.rcMonitor.top;
    record.primary = info.dwFlags == MONITORINFOF_PRIMARY;
    record.settings = settings;
    record.scale = scaleFromDpis({ dpi, static_cast<double>(record.logPixels), screenDpi() });

    enumeration->monitors.push_back(record);
    return TRUE;
}

std::vector<MonitorRecord> enumerateMonitors(GetDpiForMonitorFunction getDpiForMonitor)
{
    MonitorEnumeration enumeration;
    enumeration.getDpiForMonitor = getDpiForMonitor;
    EnumDisplayMonitors(nullptr, nullptr, enumerateMonitor, reinterpret_cast<LPARAM>(&enumeration));
    return enumeration.monitors;
}

} // namespace win32
