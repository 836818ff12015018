/*
 * Turns shell folder identifiers into path strings. Four lookups share one helper with a fixed
 * MAX_PATH buffer; Program Files goes through an item list and local application data through the
 * known-folder call, and both of those must free what the shell allocated.
 */
#include "platform/win32/specialfolders.h"

#include <windows.h>

#include <shlobj.h>

namespace win32 {

namespace {

std::wstring specialFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    // On failure the buffer stays empty, which is the answer.
    SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE);
    return buffer;
}

} // namespace

std::wstring startupFolder()
{
    return specialFolder(CSIDL_STARTUP);
}

std::wstring commonProgramsFolder()
{
    return specialFolder(CSIDL_COMMON_PROGRAMS);
}

std::wstring commonDesktopFolder()
{
    return specialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
}

std::wstring commonStartupFolder()
{
    return specialFolder(CSIDL_COMMON_STARTUP);
}

std::wstring programFilesFolder()
{
    LPITEMIDLIST list = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES, &list);
    if (!list)
        return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    SHGetPathFromIDListW(list, buffer);
    CoTaskMemFree(list);
    return buffer;
}

std::wstring localAppDataFolder()
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = path;
    // Runs whether or not the call succeeded; CoTaskMemFree ignores a null pointer, and folder
    // already holds its own copy.
    CoTaskMemFree(path);
    return folder;
}

} // namespace win32
