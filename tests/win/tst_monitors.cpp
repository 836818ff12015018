// The Win32 monitor enumeration, run under Wine: a headless Wine shows one 1024 x 768 monitor
// whose DPI follows LogPixels under HKCU\Control Panel\Desktop (96 when unset).
//
//   tst_monitors                 every test, then itself again with LogPixels 144
//   tst_monitors --dpi <n>       every test against a DPI of n (the rerun)

#include "platform/win32/monitors.h"
#include "tests/win/w32test.h"

#include <cwchar>
#include <string>

namespace {

// Checks what win32::enumerateMonitors reports about the one monitor, above all the scale it
// derives from a DPI. wmain sets expectedDpi and rerun before runAll starts the tests, which read
// both but do not change them. Tests pass either the system's GetDpiForMonitor, a null pointer or
// a fake with a fixed answer through onlyMonitor, so each path to a scale can be forced. The last
// test sets LogPixels to 144 and starts the program again, so the same tests also run at a second
// DPI.
const wchar_t desktopKey[] = L"Control Panel\\Desktop";

// The DPI Wine gives this process: LogPixels of the user's desktop settings, else 96.
DWORD desktopDpi()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a value that is not a DWORD fail like a missing one, so both give 96.
    if (RegGetValueW(
            HKEY_CURRENT_USER, desktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return 96;
    return value;
}

DWORD expectedDpi = 96;
bool rerun = false;

win32::GetDpiForMonitorFunction systemGetDpiForMonitor()
{
    HMODULE shcore = LoadLibraryW(L"SHCore");
    if (!shcore)
        return nullptr;
    // The library is left loaded because the returned pointer leads into it. The step through void
    // * keeps GCC from warning about a cast between unlike function types.
    return reinterpret_cast<win32::GetDpiForMonitorFunction>(
        reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
}

// Answers 120 only for type 0, so code asking for another type of DPI would get 0 and miss the
// expected scale of 1.25.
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

HRESULT WINAPI dpiNonsense(HMONITOR, int, UINT *x, UINT *y)
{
    *x = 0xffffffffu;
    *y = 0xffffffffu;
    return S_OK;
}

// Fills in a believable 192 yet fails: a caller that ignored the result would arrive at a scale of
// 2.0.
HRESULT WINAPI dpiFails(HMONITOR, int, UINT *x, UINT *y)
{
    *x = 192;
    *y = 192;
    return E_FAIL;
}

// Compares the plain fields and the two strings; the settings structure is left out.
bool sameRecord(const win32::MonitorRecord &a, const win32::MonitorRecord &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height
        && a.positionX == b.positionX && a.positionY == b.positionY && a.pixelWidth == b.pixelWidth
        && a.pixelHeight == b.pixelHeight && a.logPixels == b.logPixels
        && a.bitsPerPixel == b.bitsPerPixel && a.scale == b.scale && a.primary == b.primary
        && a.deviceName == b.deviceName && a.deviceString == b.deviceString;
}

win32::MonitorRecord onlyMonitor(win32::GetDpiForMonitorFunction getDpiForMonitor)
{
    const auto monitors = win32::enumerateMonitors(getDpiForMonitor);
    // A failed comparison throws, so front() is never reached on an empty list.
    W32_COMPARE(monitors.size(), size_t(1));
    return monitors.front();
}

} // namespace

W32_TEST(onePrimaryMonitor)
{
    const win32::MonitorRecord monitor = onlyMonitor(systemGetDpiForMonitor());
    W32_CHECK(monitor.primary);
    // Windows puts the primary monitor's top left corner at the origin of the virtual screen.
    W32_COMPARE(monitor.x, 0);
    W32_COMPARE(monitor.y, 0);
    W32_COMPARE(monitor.width, 1024);
    W32_COMPARE(monitor.height, 768);
    W32_COMPARE(monitor.pixelWidth, 1024);
    W32_COMPARE(monitor.pixelHeight, 768);
    W32_COMPARE(monitor.positionX, 0);
    W32_COMPARE(monitor.positionY, 0);
    W32_COMPARE(monitor.bitsPerPixel, 32);
    W32_COMPARE(monitor.settings.dmPelsWidth, DWORD(1024));
    W32_CHECK(!monitor.deviceName.empty());
    std::printf("    %ls (%ls), logPixels %d\n", monitor.deviceName.c_str(),
        monitor.deviceString.c_str(), monitor.logPixels);
}

W32_TEST(scaleFromShcore)
{
    // 96 gives 1.0 in a first run without LogPixels; the rerun with 144 gives 1.5.
    W32_COMPARE(onlyMonitor(systemGetDpiForMonitor()).scale, expectedDpi / 96.0);
}

// What a monitor scales by when its DPI is not known from SHCore: its display settings'
// logPixels, and when they say 0 (Wine does) the screen's DPI.
double fallbackScale(const win32::MonitorRecord &monitor)
{
    return monitor.logPixels != 0 ? monitor.logPixels / 96.0 : expectedDpi / 96.0;
}

W32_TEST(scaleWithoutShcoreBeforeWindows81)
{
    const win32::MonitorRecord monitor = onlyMonitor(nullptr);
    W32_COMPARE(monitor.scale, fallbackScale(monitor));
}

W32_TEST(firstPlausibleDpiGivesTheScale)
{
    struct Row
    {
        const char *name;
        std::initializer_list<double> dpis;
        double scale;
    };
    // The scale is the first acceptable DPI divided by 96, as in 168 / 96 = 1.75, and 1.0 when
    // none is acceptable. 48 and 960 still count, while 1 and 4294967295 do not. The scales listed
    // are exact in binary, so comparing doubles for equality holds.
    const Row rows[] = {
        { "first source", { 144, 120, 96 }, 1.5 },
        { "zero passed over", { 0, 120, 96 }, 1.25 },
        { "two zeros", { 0, 0, 192 }, 2.0 },
        { "too high passed over", { 4294967295.0, 168 }, 1.75 },
        { "too low passed over", { 1, 120 }, 1.25 },
        { "negative passed over", { -96, 144 }, 1.5 },
        { "none known", { 0, 0, 0 }, 1.0 },
        { "no source", {}, 1.0 },
        { "smallest counted", { 48 }, 0.5 },
        { "largest counted", { 960 }, 10.0 },
    };
    for (const Row &row : rows) {
        const double scale = win32::scaleFromDpis(row.dpis);
        // Printed before the comparison, which throws and whose own message does not name the row.
        if (scale != row.scale)
            std::printf("    row \"%s\": %g\n", row.name, scale);
        W32_COMPARE(scale, row.scale);
    }
}

W32_TEST(screenDpiFollowsTheDesktop)
{
    W32_COMPARE(win32::screenDpi(), double(expectedDpi));
}

W32_TEST(dpiOfASuccessfulCallWins)
{
    W32_COMPARE(onlyMonitor(dpi120).scale, 1.25);
}

W32_TEST(zeroNonsenseOrFailedDpiFallsThrough)
{
    const win32::MonitorRecord zero = onlyMonitor(dpiZero);
    W32_COMPARE(zero.scale, fallbackScale(zero));
    const win32::MonitorRecord nonsense = onlyMonitor(dpiNonsense);
    W32_COMPARE(nonsense.scale, fallbackScale(nonsense));
    const win32::MonitorRecord failing = onlyMonitor(dpiFails);
    W32_COMPARE(failing.scale, fallbackScale(failing));
}

W32_TEST(repeatedEnumerationsAgree)
{
    const win32::MonitorRecord first = onlyMonitor(systemGetDpiForMonitor());
    const win32::MonitorRecord second = onlyMonitor(systemGetDpiForMonitor());
    W32_CHECK(sameRecord(first, second));
}

W32_TEST(callbackNeedsItsList)
{
    HMONITOR primary = MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY);
    // The last parameter carries the address of the list to fill. Without one the callback returns
    // FALSE, which tells Windows to stop enumerating.
    W32_COMPARE(win32::enumerateMonitor(primary, nullptr, nullptr, 0), FALSE);
    win32::MonitorEnumeration enumeration;
    W32_COMPARE(
        win32::enumerateMonitor(primary, nullptr, nullptr, reinterpret_cast<LPARAM>(&enumeration)),
        TRUE);
    W32_COMPARE(enumeration.monitors.size(), size_t(1));
}

// Wine reads LogPixels when a process starts: this program runs again with 144 in the prefix.
W32_TEST(logPixels144ScalesByOneAndAHalf)
{
    // Without this return each rerun would start another one, without end.
    if (rerun)
        return;
    HKEY key = nullptr;
    W32_COMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, desktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                    nullptr, &key, nullptr),
        LSTATUS(ERROR_SUCCESS));
    DWORD old = 0;
    DWORD size = sizeof(old);
    // Remembers whether the value existed at all, since putting things back means deleting it if
    // it did not.
    const bool hadOld = RegQueryValueExW(key, L"LogPixels", nullptr, nullptr,
                            reinterpret_cast<BYTE *>(&old), &size)
        == ERROR_SUCCESS;
    const DWORD dpi = 144;
    RegSetValueExW(
        key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dpi), sizeof(dpi));

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quotes keep a path with blanks together as one argument, so that the child sees argc 3.
    std::wstring command = std::wstring(L"\"") + self + L"\" --dpi 144";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to its command line, hence the pointer into a modifiable string.
    const bool started = CreateProcessW(
        self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    // Starts as a failure for a child that never ran. One still running after the two minutes
    // reports STILL_ACTIVE, 259, which fails the comparison with 0 as well.
    DWORD code = 1;
    if (started) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    // The old setting goes back before the checks below, because a failing check throws and would
    // leave 144 in the registry.
    if (hadOld)
        RegSetValueExW(
            key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&old), sizeof(old));
    else
        RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
    W32_CHECK(started);
    W32_COMPARE(code, DWORD(0));
}

int wmain(int argc, wchar_t *argv[])
{
    rerun = argc == 3 && std::wcscmp(argv[1], L"--dpi") == 0;
    // The rerun takes its expectation from the command line, not from the registry that the code
    // under test may consult.
    expectedDpi = rerun ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : desktopDpi();
    if (rerun)
        std::printf("    (rerun with LogPixels %lu)\n", expectedDpi);
    return w32test::runAll();
}
