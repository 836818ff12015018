// Free space of real volumes, as GetDiskFreeSpaceExW reports it.

#include "platform/win32/diskspace.h"
#include "tests/win/w32test.h"

#include <string>

namespace {

struct Reading
{
    std::uint64_t available = 0;
    std::uint64_t total = 0;
    std::uint64_t totalFree = 0;
};

Reading readVolume(const wchar_t *path)
{
    ULARGE_INTEGER available = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER totalFree = {};
    W32_CHECK_MSG(GetDiskFreeSpaceExW(path, &available, &total, &totalFree), path);
    return { available.QuadPart, total.QuadPart, totalFree.QuadPart };
}

} // namespace

W32_TEST(freeSpaceOfVolumes)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const wchar_t *paths[] = { L"C:\\", L"C:/", L"C:\\windows", temp };
    for (const wchar_t *path : paths) {
        // Other processes write to the same disk, so free space moves between two readings,
        // and can move and come back between them. The figure has to equal the whole volume's
        // free bytes (never less than the caller's share) in one of the attempts where the
        // volume stood still; a wrong figure never does. Each other attempt only has to place
        // it within the range its readings moved through.
        bool quietSeen = false;
        bool matched = false;
        for (int attempt = 0; attempt < 50 && !matched; ++attempt) {
            const Reading before = readVolume(path);
            std::uint64_t bytes = 0;
            W32_CHECK_MSG(win32::freeDiskSpace(path, &bytes), path);
            const Reading after = readVolume(path);
            W32_CHECK_MSG(bytes > 0, path);
            W32_CHECK_MSG(bytes <= after.total, path);
            const bool quiet
                = before.totalFree == after.totalFree && before.available == after.available;
            quietSeen = quietSeen || quiet;
            matched = quiet && bytes == after.totalFree && bytes >= after.available;
            if (!quiet) {
                const std::uint64_t low
                    = before.totalFree < after.totalFree ? before.totalFree : after.totalFree;
                const std::uint64_t high
                    = before.totalFree < after.totalFree ? after.totalFree : before.totalFree;
                const std::uint64_t spread = high - low;
                W32_CHECK_MSG(bytes + spread >= low && bytes <= high + spread, path);
            }
        }
        W32_CHECK_MSG(matched || !quietSeen, path);
    }
}

W32_TEST(missingDirectoryFails)
{
    std::uint64_t bytes = 7;
    W32_CHECK(!win32::freeDiskSpace(L"C:\\no\\such\\directory", &bytes));
    W32_COMPARE(bytes, std::uint64_t(7));
}
