#include "platform/win32/processes.h"

#include <windows.h>

#include <tlhelp32.h>

namespace win32 {

std::uint64_t findProcessByName(const std::wstring &exeName)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(PROCESSENTRY32W);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        const int equal = CompareStringOrdinal(
            entry.szExeFile, -1, exeName.c_str(), static_cast<int>(exeName.size()), TRUE);
        if (equal == CSTR_EQUAL) {
            CloseHandle(snapshot);
            return entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return 0;
}

bool terminateProcess(std::uint64_t processId)
{
    if (processId == 0)
        return false;
    const HANDLE process = OpenProcess(
        PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(processId & 0xffffffffu));
    if (!process)
        return false;
    if (!TerminateProcess(process, 0)) {
        CloseHandle(process);
        return false;
    }
    // A short grace for the process to go; whether it went in time does not change the answer.
    WaitForSingleObject(process, 200);
    CloseHandle(process);
    return true;
}

} // namespace win32
