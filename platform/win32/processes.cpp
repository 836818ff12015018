/*
 * Lists, finds and ends processes by way of snapshots, the Restart Manager and process handles.
 * runningProcesses and processesHoldingFiles both yield ProcessEntry records, whose paths come
 * from imagePath; their ids can be handed to endProcesses. That one asks politely through
 * closeWindowOf before it terminates, while terminateProcess goes straight to the hard end. The
 * Restart Manager's functions are loaded once and shared through restartManager().
 */
#include "platform/win32/processes.h"

#include <windows.h>

#include <restartmanager.h>
#include <tlhelp32.h>

namespace win32 {

std::uint64_t findProcessByName(const std::wstring &exeName)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(PROCESSENTRY32W);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // An ordinal comparison ignores case without regard to the user's language, as suits file
        // names.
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
    // SYNCHRONIZE is needed for the wait below, PROCESS_TERMINATE for the end itself.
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

namespace {

// Restart Manager entry points, loaded from the system folder on first use: the installer
// does without them where the system has none.
using RmStartSessionFn = DWORD(WINAPI *)(DWORD *, DWORD, WCHAR *);
using RmEndSessionFn = DWORD(WINAPI *)(DWORD);
using RmRegisterResourcesFn = DWORD(WINAPI *)(
    DWORD, UINT, LPCWSTR *, UINT, RM_UNIQUE_PROCESS *, UINT, LPCWSTR *);
using RmGetListFn = DWORD(WINAPI *)(DWORD, UINT *, UINT *, RM_PROCESS_INFO *, DWORD *);

struct RestartManager
{
    RmStartSessionFn start = nullptr;
    RmEndSessionFn end = nullptr;
    RmRegisterResourcesFn registerResources = nullptr;
    RmGetListFn getList = nullptr;

    // When the library or a function is missing, its pointer stays null and available() turns
    // false. The module is never freed, since the pointers are used until the program ends.
    RestartManager()
    {
        const HMODULE module
            = LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return;
        start = reinterpret_cast<RmStartSessionFn>(
            reinterpret_cast<void *>(GetProcAddress(module, "RmStartSession")));
        end = reinterpret_cast<RmEndSessionFn>(
            reinterpret_cast<void *>(GetProcAddress(module, "RmEndSession")));
        registerResources = reinterpret_cast<RmRegisterResourcesFn>(
            reinterpret_cast<void *>(GetProcAddress(module, "RmRegisterResources")));
        getList = reinterpret_cast<RmGetListFn>(
            reinterpret_cast<void *>(GetProcAddress(module, "RmGetList")));
    }

    bool available() const { return start && end && registerResources && getList; }
};

const RestartManager &restartManager()
{
    // Built on the first call, so the library is not loaded before something asks for file
    // holders.
    static const RestartManager manager;
    return manager;
}

std::wstring imagePath(DWORD processId)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return std::wstring();
    std::wstring path(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without the terminating
    // null, to which the string is then cut.
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL known = QueryFullProcessImageNameW(process, 0, &path[0], &size);
    CloseHandle(process);
    if (!known)
        return std::wstring();
    path.resize(size);
    return path;
}

// Called by EnumWindows for each top-level window. WM_CLOSE is posted, not sent, so a hung program
// cannot block the caller; it may also answer with a question to the user and stay open.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM processIds)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    const auto &ids = *reinterpret_cast<const std::vector<std::uint64_t> *>(processIds);
    // Hidden and owned windows are a program's helpers: closing its main windows is what a
    // user's click on their close buttons does.
    if (IsWindowVisible(window) && !GetWindow(window, GW_OWNER)) {
        for (const std::uint64_t id : ids) {
            if (id == owner)
                PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }
    // TRUE keeps the enumeration going: a process may have several main windows.
    return TRUE;
}

} // namespace

std::vector<ProcessEntry> runningProcesses()
{
    std::vector<ProcessEntry> entries;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(PROCESSENTRY32W);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // Id 0 is the system's idle process, which has no executable and cannot be opened.
        if (entry.th32ProcessID == 0)
            continue;
        entries.push_back(
            { entry.th32ProcessID, entry.szExeFile, imagePath(entry.th32ProcessID) });
    }
    CloseHandle(snapshot);
    return entries;
}

std::vector<ProcessEntry> processesHoldingFiles(const std::vector<std::wstring> &files)
{
    std::vector<ProcessEntry> holders;
    const RestartManager &rm = restartManager();
    if (files.empty() || !rm.available())
        return holders;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    // From here on the session must be ended; the code below has no return before rm.end.
    if (rm.start(&session, 0, key) != ERROR_SUCCESS)
        return holders;
    std::vector<LPCWSTR> names;
    names.reserve(files.size());
    // The pointers borrow from files, which must stay unchanged until the resources are
    // registered.
    for (const std::wstring &file : files)
        names.push_back(file.c_str());
    if (rm.registerResources(session, static_cast<UINT>(names.size()), names.data(), 0, nullptr,
            0, nullptr)
        == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> infos(16);
        // With 16 slots and 20 holders, the first call reports 20 needed, the list grows to 24 and
        // the second call can fill it. Four attempts bound the loop should the number keep rising;
        // after the last the result is empty.
        for (int attempt = 0; attempt < 4; ++attempt) {
            UINT needed = 0;
            UINT count = static_cast<UINT>(infos.size());
            DWORD reasons = 0;
            const DWORD result = rm.getList(session, &needed, &count, infos.data(), &reasons);
            if (result == ERROR_MORE_DATA) {
                // The list grew between the two calls: ask again with room for it.
                infos.resize(needed + 4);
                continue;
            }
            if (result == ERROR_SUCCESS) {
                // On success count has become the number of entries filled in, not the capacity
                // passed in.
                for (UINT i = 0; i < count; ++i)
                    holders.push_back({ infos[i].Process.dwProcessId, infos[i].strAppName,
                        imagePath(infos[i].Process.dwProcessId) });
            }
            break;
        }
    }
    rm.end(session);
    return holders;
}

// Works in three passes: open the processes, ask them all to close, then wait for and if need be
// terminate each. Zero and ids beyond 32 bits name no process that can be opened here and are
// returned as left.
std::vector<std::uint64_t> endProcesses(
    const std::vector<std::uint64_t> &processIds, unsigned graceMsec)
{
    std::vector<std::uint64_t> left;
    std::vector<std::uint64_t> asked;
    std::vector<HANDLE> handles;
    for (const std::uint64_t id : processIds) {
        if (id == 0 || id > 0xffffffffu) {
            left.push_back(id);
            continue;
        }
        // The handle stays open to the end: while it is held, Windows does not give the id to
        // another process, so the later steps meet the same one.
        const HANDLE process = OpenProcess(
            PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
        if (!process) {
            // Gone already, or not ours to end.
            if (GetLastError() != ERROR_INVALID_PARAMETER)
                left.push_back(id);
            continue;
        }
        // asked and handles grow together, so index i means the same process in both.
        asked.push_back(id);
        handles.push_back(process);
    }
    EnumWindows(closeWindowOf, reinterpret_cast<LPARAM>(&asked));
    // One deadline serves all processes. With a grace of 3000 ms, if the first closes after 1000
    // ms, the second has at most 2000 ms left.
    const ULONGLONG deadline = GetTickCount64() + graceMsec;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const ULONGLONG now = GetTickCount64();
        // The test keeps the unsigned subtraction from wrapping round. A wait of 0 still notices a
        // process that has already gone.
        const DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(handles[i], wait) == WAIT_OBJECT_0)
            continue;
        // Whatever did not close in time is ended; the wait covers a slow machine.
        TerminateProcess(handles[i], 1);
        // Termination completes asynchronously, so the outcome is judged by this wait and not by
        // TerminateProcess's result. The 5000 ms apply to each process in turn and come on top of
        // the grace.
        if (WaitForSingleObject(handles[i], 5000) != WAIT_OBJECT_0)
            left.push_back(asked[i]);
    }
    for (const HANDLE process : handles)
        CloseHandle(process);
    return left;
}

} // namespace win32
