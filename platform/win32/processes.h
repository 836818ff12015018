#pragma once

// Finding and ending processes by the process snapshot. Plain C++ on the Windows API, no Qt.

#include <cstdint>
#include <string>

namespace win32 {

// The id of the first process in snapshot order whose executable file name equals exeName,
// ignoring case; 0 when there is none or no snapshot can be taken.
std::uint64_t findProcessByName(const std::wstring &exeName);

// Ends the process hard (exit code 0) and waits at most 200 ms for it to go. False for id 0,
// for a process that cannot be opened (gone, or access denied) and when termination is refused.
bool terminateProcess(std::uint64_t processId);

} // namespace win32
