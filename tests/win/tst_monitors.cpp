// The Win32 monitor enumeration, run under Wine: a headless Wine shows one 1024 x 768 monitor
// whose DPI follows LogPixels under HKCU\Control Panel\Desktop (96 when unset).
//
//   tst_monitors                 checks the enumeration, then reruns itself with LogPixels 144
//   tst_monitors --dpi <n>       checks the enumeration against a DPI of n

#include "platform/win32/monitors.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

int failures = 0;

void check(bool condition, const char *what, int line)
{
    if (!condition) {
        std::printf("FAIL line %d: %s\n", line, what);
        ++failures;
    }
}

#define CHECK(condition) check((condition), #condition, __LINE__)

const wchar_t desktopKey[] = L"Control Panel\\Desktop";

// The DPI Wine gives this process: LogPixels of the user's desktop settings, else 96.
DWORD desktopDpi()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(
            HKEY_CURRENT_USER, desktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return 96;
    return value;
}

win32::GetDpiForMonitorFunction systemGetDpiForMonitor()
{
    HMODULE shcore = LoadLibraryW(L"SHCore");
    if (!shcore)
        return nullptr;
    return reinterpret_cast<win32::GetDpiForMonitorFunction>(
        reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
}

HRESULT WINAPI dpi120(HMONITOR, int type, UINT *x, UINT *y)
{
    *x = type == 0 ? 120 : 0;
    *y = 7; // never used
    return S_OK;
}

HRESULT WINAPI dpiZero(HMONITOR, int, UINT *x, UINT *y)
{
    *x = 0;
    *y = 0;
    return S_OK;
}

HRESULT WINAPI dpiFails(HMONITOR, int, UINT *x, UINT *y)
{
    *x = 192;
    *y = 192;
    return E_FAIL;
}

bool sameRecord(const win32::MonitorRecord &a, const win32::MonitorRecord &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height
        && a.positionX == b.positionX && a.positionY == b.positionY && a.pixelWidth == b.pixelWidth
        && a.pixelHeight == b.pixelHeight && a.logPixels == b.logPixels
        && a.bitsPerPixel == b.bitsPerPixel && a.scale == b.scale && a.primary == b.primary
        && a.deviceName == b.deviceName && a.deviceString == b.deviceString;
}

void checkEnumeration(DWORD dpi)
{
    // Through SHCore, as on Windows 8.1 and later.
    const auto shcore = win32::enumerateMonitors(systemGetDpiForMonitor());
    CHECK(shcore.size() == 1);
    if (shcore.size() != 1)
        return;
    const win32::MonitorRecord &monitor = shcore.front();
    CHECK(monitor.primary);
    CHECK(monitor.x == 0 && monitor.y == 0);
    CHECK(monitor.width == 1024 && monitor.height == 768);
    CHECK(monitor.pixelWidth == 1024 && monitor.pixelHeight == 768);
    CHECK(monitor.positionX == 0 && monitor.positionY == 0);
    CHECK(monitor.bitsPerPixel == 32);
    CHECK(!monitor.deviceName.empty());
    CHECK(monitor.settings.dmPelsWidth == 1024);
    CHECK(monitor.scale == dpi / 96.0);
    std::printf("dpi %lu: scale %g, logPixels %d, device %ls (%ls)\n", dpi, monitor.scale,
        monitor.logPixels, monitor.deviceName.c_str(), monitor.deviceString.c_str());

    // Without SHCore, as before Windows 8.1: the display settings' logPixels alone.
    const auto older = win32::enumerateMonitors(nullptr);
    CHECK(older.size() == 1);
    if (!older.empty())
        CHECK(older.front().scale == older.front().logPixels / 96.0);

    // The x value of a successful call wins; 0 or a failure falls back to logPixels.
    const auto fixed = win32::enumerateMonitors(dpi120);
    CHECK(!fixed.empty() && fixed.front().scale == 1.25);
    const auto zero = win32::enumerateMonitors(dpiZero);
    CHECK(!zero.empty() && zero.front().scale == zero.front().logPixels / 96.0);
    const auto failing = win32::enumerateMonitors(dpiFails);
    CHECK(!failing.empty() && failing.front().scale == failing.front().logPixels / 96.0);

    // Each call lists the monitors afresh.
    const auto again = win32::enumerateMonitors(systemGetDpiForMonitor());
    CHECK(again.size() == shcore.size());
    if (!again.empty())
        CHECK(sameRecord(again.front(), monitor));

    // The callback refuses to run without its list.
    HMONITOR primary = MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY);
    CHECK(win32::enumerateMonitor(primary, nullptr, nullptr, 0) == FALSE);
    win32::MonitorEnumeration enumeration;
    CHECK(win32::enumerateMonitor(primary, nullptr, nullptr, reinterpret_cast<LPARAM>(&enumeration))
        == TRUE);
    CHECK(enumeration.monitors.size() == 1);
}

// Reruns this program with LogPixels 144 in the prefix: Wine reads it when a process starts.
void checkScaledDesktop(const wchar_t *self)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, desktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
            &key, nullptr)
        != ERROR_SUCCESS) {
        CHECK(!"cannot open the desktop settings");
        return;
    }
    DWORD old = 0;
    DWORD size = sizeof(old);
    const bool hadOld = RegQueryValueExW(key, L"LogPixels", nullptr, nullptr,
                            reinterpret_cast<BYTE *>(&old), &size)
        == ERROR_SUCCESS;
    const DWORD dpi = 144;
    RegSetValueExW(
        key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dpi), sizeof(dpi));

    std::wstring command = L"\"";
    command += self;
    command += L"\" --dpi 144";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessW(
        self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    CHECK(started);
    if (started) {
        WaitForSingleObject(process.hProcess, 120000);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CHECK(code == 0);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    if (hadOld)
        RegSetValueExW(
            key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&old), sizeof(old));
    else
        RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    if (argc == 3 && std::wcscmp(argv[1], L"--dpi") == 0) {
        checkEnumeration(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    } else {
        checkEnumeration(desktopDpi());
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        checkScaledDesktop(self);
    }
    std::printf("%s: %d failure(s)\n", failures ? "FAIL" : "PASS", failures);
    return failures ? 1 : 0;
}
