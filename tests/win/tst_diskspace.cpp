// Free space of real volumes, as GetDiskFreeSpaceExW reports it.

#include "platform/win32/diskspace.h"
#include "tests/win/w32test.h"

#include <algorithm>
#include <string>
#include <vector>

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

std::uint64_t distance(std::uint64_t a, std::uint64_t b)
{
    return a < b ? b - a : a - b;
}

W32_TEST(freeSpaceOfVolumes)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const wchar_t *paths[] = { L"C:\\", L"C:/", L"C:\\windows", temp };
    for (const wchar_t *path : paths) {
        // Other processes write to the same disk, so free space moves between two readings,
        // and can move and come back between them: two equal readings around the figure do not
        // prove that the volume stood still. An exact match proves the figure right at once;
        // without one, what holds in every attempt is that the figure lies in the range its
        // readings moved through, widened by the largest move the run saw between any two
        // readings. The wrong figures (the caller's share, the volume's size) lie away from
        // the free bytes by the reserve or by the used space, which the check tells apart
        // wherever that distance is larger than the disk's own movement.
        struct Attempt
        {
            Reading before;
            std::uint64_t bytes = 0;
            Reading after;
        };
        std::vector<Attempt> attempts;
        bool matched = false;
        for (int attempt = 0; attempt < 50 && !matched; ++attempt) {
            Attempt a;
            a.before = readVolume(path);
            W32_CHECK_MSG(win32::freeDiskSpace(path, &a.bytes), path);
            a.after = readVolume(path);
            W32_CHECK_MSG(a.bytes > 0, path);
            W32_CHECK_MSG(a.bytes <= a.after.total, path);
            const bool quiet = a.before.totalFree == a.after.totalFree
                && a.before.available == a.after.available;
            matched = quiet && a.bytes == a.after.totalFree && a.bytes >= a.after.available;
            attempts.push_back(a);
        }
        if (matched)
            continue;
        std::uint64_t churn = 0;
        for (size_t i = 0; i < attempts.size(); ++i) {
            churn = std::max(
                churn, distance(attempts[i].before.totalFree, attempts[i].after.totalFree));
            if (i > 0)
                churn = std::max(
                    churn, distance(attempts[i - 1].after.totalFree, attempts[i].before.totalFree));
        }
        for (const Attempt &a : attempts) {
            const std::uint64_t low = std::min(a.before.totalFree, a.after.totalFree);
            const std::uint64_t high = std::max(a.before.totalFree, a.after.totalFree);
            W32_CHECK_MSG(a.bytes + churn >= low && a.bytes <= high + churn, path);
            // Closer to the volume's free bytes than to the caller's share, where the two are
            // far enough apart for the disk's movement not to blur them.
            const std::uint64_t share = std::min(a.before.available, a.after.available);
            if (distance(low, share) > 4 * churn)
                W32_CHECK_MSG(distance(a.bytes, low) < distance(a.bytes, share), path);
        }
    }
}

W32_TEST(missingDirectoryFails)
{
    std::uint64_t bytes = 7;
    W32_CHECK(!win32::freeDiskSpace(L"C:\\no\\such\\directory", &bytes));
    W32_COMPARE(bytes, std::uint64_t(7));
}
