/*
 * Asks Windows for a volume's free bytes; on failure *freeBytes stays untouched, and a null
 * freeBytes just tests the volume.
 */
#include "platform/win32/diskspace.h"

#include <windows.h>

namespace win32 {

bool freeDiskSpace(const std::wstring &path, std::uint64_t *freeBytes)
{
    ULARGE_INTEGER available = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER totalFree = {};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &totalFree))
        return false;
    if (freeBytes)
        *freeBytes = totalFree.QuadPart;
    return true;
}

} // namespace win32
