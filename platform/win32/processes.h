#pragma once

// Finding and ending processes: the process snapshot, the programs' paths and the Restart
// Manager. Plain C++ on the Windows API, no Qt.

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// The id of the first process in snapshot order whose executable file name equals exeName,
// ignoring case; 0 when there is none or no snapshot can be taken.
std::uint64_t findProcessByName(const std::wstring &exeName);

// Ends the process hard (exit code 0) and waits at most 200 ms for it to go. False for id 0,
// for a process that cannot be opened (gone, or access denied) and when termination is refused.
bool terminateProcess(std::uint64_t processId);

struct ProcessEntry
{
    std::uint64_t id = 0;
    // The executable's file name as the snapshot gives it, or the name the Restart Manager
    // gives a program.
    std::wstring name;
    // The executable's full path; empty when the process cannot be opened to ask.
    std::wstring path;
};

// Every process of the snapshot, with the full path of its executable where this account may
// ask for it; in snapshot order.
std::vector<ProcessEntry> runningProcesses();

// The processes that the Restart Manager reports as holding one of files open (full native
// paths). Empty when there are none, or when the Restart Manager is not available.
std::vector<ProcessEntry> processesHoldingFiles(const std::vector<std::wstring> &files);

// Asks each process to close (WM_CLOSE to its visible top-level windows), waits up to
// graceMsec for them all, then terminates those that are left. Returns the ids still running
// afterwards, or that could not be opened (an id that names no process counts as ended).
std::vector<std::uint64_t> endProcesses(
    const std::vector<std::uint64_t> &processIds, unsigned graceMsec);

} // namespace win32
