// The Startup and Program Files folders as the shell reports them.

#include "platform/win32/shelllink.h"
#include "platform/win32/specialfolders.h"
#include "tests/win/w32test.h"

#include <cwctype>
#include <string>

namespace {

// Checks the Startup and Program Files folders that the layer reports against paths built from
// environment variables, then writes a link into Startup and reads it back. Paths are compared
// through lower, since Windows ignores their case. This helper gives an empty string for a
// variable that is not set.
std::wstring environment(const wchar_t *name)
{
    wchar_t buffer[32768] = {};
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return std::wstring(buffer, length);
}

std::wstring lower(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

bool isDirectory(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates path and its missing parents.
void makePath(const std::wstring &path)
{
    // The search starts behind the drive's "C:\": for C:\a\b the loop creates C:\a and the last
    // call C:\a\b. Folders that already exist make the call fail, which is ignored.
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

} // namespace

W32_TEST(startupFolderOfTheUser)
{
    const std::wstring startup = win32::startupFolder();
    const std::wstring expected
        = environment(L"APPDATA") + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    W32_COMPARE(lower(startup), lower(expected));
}

W32_TEST(programFilesFolderOfThisBitness)
{
    const std::wstring folder = win32::programFilesFolder();
    W32_CHECK(!folder.empty());
    W32_COMPARE(lower(folder), lower(environment(L"ProgramFiles")));
    W32_CHECK_MSG(isDirectory(folder), folder);
    // Characters 1 and 2 of a path such as C:\Program Files show that it starts with a drive.
    W32_COMPARE(folder.substr(1, 2), std::wstring(L":\\"));
}

W32_TEST(startupLinkWritten)
{
    // What the installer does for "start with the computer": Mavrel.lnk in the Startup folder.
    const std::wstring startup = win32::startupFolder();
    W32_CHECK(!startup.empty());
    makePath(startup);
    const std::wstring target = win32::programFilesFolder() + L"\\Mavrel\\mavrel.exe";
    const std::wstring link = startup + L"\\Mavrel.lnk";
    W32_CHECK(win32::createShellLink(link, target, L""));
    std::wstring readTarget;
    std::wstring readArguments;
    // Reading back is the real proof, as createShellLink can return true although the save failed.
    W32_CHECK(win32::readShellLink(link, &readTarget, &readArguments));
    W32_COMPARE(lower(readTarget), lower(target));
    W32_COMPARE(readArguments, std::wstring());
    DeleteFileW(link.c_str());
}
