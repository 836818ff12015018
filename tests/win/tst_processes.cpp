// Finding a real child process by its file name and ending it.

#include "platform/win32/processes.h"
#include "tests/win/w32test.h"

#include <tlhelp32.h>

#include <string>

namespace {

struct Child
{
    PROCESS_INFORMATION info = {};
    bool started = false;

    Child()
    {
        std::wstring command = L"\"" + w32test::helperPath(L"sleeper.exe") + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)
            != FALSE;
    }

    ~Child()
    {
        if (!started)
            return;
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
};

// The first process named sleeper.exe in a snapshot of our own.
DWORD firstSleeperInSnapshot()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"sleeper.exe") == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// The process list drops an ended process a moment after it ended.
bool vanishes(const wchar_t *name)
{
    for (int i = 0; i < 100; ++i) {
        if (win32::findProcessByName(name) == 0)
            return true;
        Sleep(50);
    }
    return false;
}

} // namespace

W32_TEST(snapshotEntrySize)
{
    // Process32FirstW insists on the size of this build's structure: 556 bytes in a 32-bit
    // build, 568 in a 64-bit one.
    W32_COMPARE(sizeof(PROCESSENTRY32W), sizeof(void *) == 8 ? size_t(568) : size_t(556));
}

W32_TEST(childFoundByNameAndEnded)
{
    Child child;
    W32_CHECK(child.started);
    const std::uint64_t pid = child.info.dwProcessId;

    const wchar_t *names[] = { L"SLEEPER.EXE", L"sleeper.exe", L"Sleeper.Exe" };
    for (const wchar_t *name : names)
        W32_COMPARE(win32::findProcessByName(name), pid);
    W32_COMPARE(win32::findProcessByName(w32test::helperPath(L"sleeper.exe")), std::uint64_t(0));
    W32_COMPARE(win32::findProcessByName(L"sleeper"), std::uint64_t(0));
    W32_COMPARE(win32::findProcessByName(L"sleeper.exe "), std::uint64_t(0));
    W32_COMPARE(win32::findProcessByName(L""), std::uint64_t(0));

    W32_CHECK(win32::terminateProcess(pid));
    W32_COMPARE(WaitForSingleObject(child.info.hProcess, 5000), DWORD(WAIT_OBJECT_0));
    DWORD exitCode = 1234;
    W32_CHECK(GetExitCodeProcess(child.info.hProcess, &exitCode));
    W32_COMPARE(exitCode, DWORD(0));
    CloseHandle(child.info.hThread);
    CloseHandle(child.info.hProcess);
    child.started = false;

    W32_CHECK(vanishes(L"SLEEPER.EXE"));
}

W32_TEST(firstOfTwoMatchesWins)
{
    Child first;
    Child second;
    W32_CHECK(first.started && second.started);
    const std::uint64_t found = win32::findProcessByName(L"SLEEPER.EXE");
    W32_CHECK(found == first.info.dwProcessId || found == second.info.dwProcessId);
    W32_COMPARE(found, std::uint64_t(firstSleeperInSnapshot()));
}

W32_TEST(nothingToEnd)
{
    W32_CHECK(!win32::terminateProcess(0));
    W32_COMPARE(win32::findProcessByName(L"no-such-program.exe"), std::uint64_t(0));
    // A process id that no process has: ids are multiples of four.
    W32_CHECK(!win32::terminateProcess(0xfffffff1u));
}

W32_TEST(runningProcessesGiveTheProgramsPath)
{
    Child child;
    W32_CHECK(child.started);
    const std::wstring expected = w32test::helperPath(L"sleeper.exe");
    bool found = false;
    for (const win32::ProcessEntry &entry : win32::runningProcesses()) {
        if (entry.id != child.info.dwProcessId)
            continue;
        found = true;
        W32_CHECK(lstrcmpiW(entry.name.c_str(), L"sleeper.exe") == 0);
        // The full path, so that the caller can tell a copy in the install folder from a
        // program of the same name elsewhere.
        W32_CHECK_MSG(CompareStringOrdinal(entry.path.c_str(), -1, expected.c_str(), -1, TRUE)
                == CSTR_EQUAL,
            entry.path);
    }
    W32_CHECK(found);
}

W32_TEST(endProcessesEndsWhatDoesNotClose)
{
    // The sleeper has no window to close: it is ended once the grace has passed.
    Child child;
    W32_CHECK(child.started);
    const std::uint64_t pid = child.info.dwProcessId;
    W32_CHECK(win32::endProcesses({ pid }, 100).empty());
    W32_COMPARE(WaitForSingleObject(child.info.hProcess, 5000), DWORD(WAIT_OBJECT_0));
    // Gone by now, which counts as ended; ids that name no process we may end are left.
    W32_CHECK(win32::endProcesses({ pid }, 0).empty());
    const std::vector<std::uint64_t> left = win32::endProcesses({ 0, 0x100000000ull }, 0);
    W32_COMPARE(left.size(), std::size_t(2));
}

W32_TEST(holdersOfNoFiles)
{
    W32_CHECK(win32::processesHoldingFiles({}).empty());
    // A file this process holds open: the Restart Manager, where it works, names us.
    wchar_t folder[MAX_PATH] = {};
    W32_CHECK(GetTempPathW(MAX_PATH, folder) != 0);
    const std::wstring path = std::wstring(folder) + L"w32test-held.txt";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    W32_CHECK(file != INVALID_HANDLE_VALUE);
    const std::vector<win32::ProcessEntry> holders = win32::processesHoldingFiles({ path });
    CloseHandle(file);
    DeleteFileW(path.c_str());
    for (const win32::ProcessEntry &holder : holders)
        W32_COMPARE(holder.id, std::uint64_t(GetCurrentProcessId()));
}
