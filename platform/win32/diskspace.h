#pragma once

// Free space of a volume. Plain C++ on the Windows API, no Qt.

#include <cstdint>
#include <string>

namespace win32 {

// Stores in *freeBytes the total number of free bytes on the volume that holds path (the whole
// volume's, not the caller's quota-limited share); false when the volume cannot be queried.
bool freeDiskSpace(const std::wstring &path, std::uint64_t *freeBytes);

} // namespace win32
