#include "ui/monitorinfo.h"

#include "platform/win32/monitors.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOperatingSystemVersion>

namespace {

// SHCore's DPI entry points, each null when absent. The first two are never called: together
// with the third they tell a system whose SHCore is complete enough to trust.
struct ShcoreApi
{
    QFunctionPointer getProcessDpiAwareness = nullptr;
    QFunctionPointer setProcessDpiAwareness = nullptr;
    win32::GetDpiForMonitorFunction getDpiForMonitor = nullptr;

    ShcoreApi()
    {
        if (QOperatingSystemVersion::current() < QOperatingSystemVersion::Windows8_1)
            return;
        // The library stays loaded: the QLibrary object goes, the module does not.
        QLibrary library(QStringLiteral("SHCore"));
        getProcessDpiAwareness = library.resolve("GetProcessDpiAwareness");
        setProcessDpiAwareness = library.resolve("SetProcessDpiAwareness");
        getDpiForMonitor = reinterpret_cast<win32::GetDpiForMonitorFunction>(
            library.resolve("GetDpiForMonitor"));
    }

    bool complete() const
    {
        return getProcessDpiAwareness && setProcessDpiAwareness && getDpiForMonitor;
    }
};

const ShcoreApi shcoreApi;

MonitorInfo toMonitorInfo(const win32::MonitorRecord &record)
{
    MonitorInfo info;
    info.x = record.x;
    info.y = record.y;
    info.width = record.width;
    info.height = record.height;
    info.positionX = record.positionX;
    info.positionY = record.positionY;
    info.pixelWidth = record.pixelWidth;
    info.pixelHeight = record.pixelHeight;
    info.logPixels = record.logPixels;
    info.bitsPerPixel = record.bitsPerPixel;
    info.scale = record.scale;
    info.primary = record.primary;
    info.deviceName = QString::fromStdWString(record.deviceName);
    info.deviceString = QString::fromStdWString(record.deviceString);
    info.settings = record.settings;
    return info;
}

} // namespace

MonitorInfo primaryMonitorInfo()
{
    monitorList.clear();
    const auto records
        = win32::enumerateMonitors(shcoreApi.complete() ? shcoreApi.getDpiForMonitor : nullptr);
    for (const win32::MonitorRecord &record : records)
        monitorList.append(toMonitorInfo(record));
    for (const MonitorInfo &info : qAsConst(monitorList)) {
        if (info.primary)
            return info;
    }
    return MonitorInfo();
}

void leaveDpiScalingToScaleFactor()
{
    // Qt's own factor comes from the same DPI, rounded to a whole number (150 % becomes 2), and
    // multiplies QT_SCALE_FACTOR: at 144 DPI the window would be three times its size. Without
    // it the scale is DPI / 96 exactly; the manifest makes the process DPI aware, so Windows
    // neither stretches the window nor hides the DPI, and the text is drawn sharp.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
}
