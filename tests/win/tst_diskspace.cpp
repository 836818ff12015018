// Free space of real volumes, as GetDiskFreeSpaceExW reports it.

#include "platform/win32/diskspace.h"
#include "tests/win/w32test.h"

#include <string>

W32_TEST(freeSpaceOfVolumes)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const wchar_t *paths[] = { L"C:\\", L"C:/", L"C:\\windows", temp };
    for (const wchar_t *path : paths) {
        std::uint64_t bytes = 0;
        W32_CHECK_MSG(win32::freeDiskSpace(path, &bytes), path);
        W32_CHECK_MSG(bytes > 0, path);

        // The whole volume's free bytes: never less than the caller's share.
        ULARGE_INTEGER available = {};
        ULARGE_INTEGER total = {};
        W32_CHECK(GetDiskFreeSpaceExW(path, &available, &total, nullptr));
        W32_CHECK_MSG(bytes >= available.QuadPart, path);
        W32_CHECK_MSG(bytes <= total.QuadPart, path);
    }
}

W32_TEST(missingDirectoryFails)
{
    std::uint64_t bytes = 7;
    W32_CHECK(!win32::freeDiskSpace(L"C:\\no\\such\\directory", &bytes));
    W32_COMPARE(bytes, std::uint64_t(7));
}
