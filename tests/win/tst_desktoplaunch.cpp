// Starting a program through the desktop's shell: either the shell started it, in the folder
// given, or the call says it did not and nothing started.

#include "platform/win32/desktoplaunch.h"
#include "tests/win/w32test.h"

#include <string>

namespace {

std::wstring tempFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, buffer);
    std::wstring folder = buffer;
    folder += L"desktoplaunch-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

W32_TEST(startsInTheFolderOrSaysItDidNot)
{
    const std::wstring folder = tempFolder();
    const std::wstring marker = folder + L"\\started.txt";
    DeleteFileW(marker.c_str());
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";

    // cmd writes the folder it runs in into a file there.
    const bool started = win32::startAsDesktopUser(cmd, L"/d /c cd > started.txt", folder);
    bool appeared = false;
    for (int i = 0; i < (started ? 200 : 20) && !appeared; ++i) {
        appeared = exists(marker);
        Sleep(50);
    }
    W32_CHECK_MSG(appeared == started,
        started ? L"the shell said it started cmd, which never ran"
                : L"the call said nothing started, yet cmd ran");
    if (started) {
        Sleep(200);
        HANDLE file = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
            OPEN_EXISTING, 0, nullptr);
        char text[MAX_PATH * 2] = {};
        DWORD read = 0;
        ReadFile(file, text, sizeof text - 1, &read, nullptr);
        CloseHandle(file);
        const std::string cwd(text, read);
        W32_CHECK_MSG(cwd.find(w32test::narrow(folder)) == 0, L"cmd ran in another folder");
    }
    std::printf("startAsDesktopUser: %s\n", started ? "through the desktop's shell" : "no shell");
    DeleteFileW(marker.c_str());
    RemoveDirectoryW(folder.c_str());
}
