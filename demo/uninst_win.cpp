// Uninstaller of the demo product on Windows (uninst.exe). It sits at the top of the install
// directory, where the uninstall entry's UninstallString points, and removes what the installer
// wrote for this installation: the App Paths, Uninstall and URL protocol keys (in the machine's
// and in the user's hive, whichever the installer could write), the Start-menu, desktop and
// log-on shortcuts, and the install directory with everything in it. It learns the product's
// names from product.ini beside it.
//
// Only what belongs to this install directory goes: a key or a shortcut that starts a program
// elsewhere (another installation of the same product, another product of the same name) is
// left alone. A running program cannot delete its own file, so the last two steps, removing
// uninst.exe and the then empty directory, are left to a command interpreter that starts once
// this process has ended.
//
// Plain Win32 and C++, linked statically, so that it runs from a folder whose DLLs it is about
// to remove.

#include "platform/win32/shelllink.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring fromUtf8(const std::string &bytes)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text.data(), size);
    return text;
}

void say(const std::wstring &line)
{
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// The values of product.ini as the demo's packaging writes them: key=value lines, a value in
// double quotes with backslash escapes when it needed them.
std::map<std::wstring, std::wstring> readProductIni(const std::wstring &path)
{
    std::map<std::wstring, std::wstring> values;
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == ';' || equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string plain;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size())
                    ++i;
                plain += value[i];
            }
            value = plain;
        }
        values[fromUtf8(line.substr(0, equals))] = fromUtf8(value);
    }
    return values;
}

// Paths as Windows compares them: either separator, any case.
std::wstring comparable(std::wstring path)
{
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    if (!path.empty())
        CharLowerBuffW(path.data(), DWORD(path.size()));
    return path;
}

bool samePath(const std::wstring &a, const std::wstring &b)
{
    return comparable(a) == comparable(b);
}

bool isInside(const std::wstring &path, const std::wstring &dir)
{
    const std::wstring prefix = comparable(dir) + L"\\";
    return comparable(path).compare(0, prefix.size(), prefix) == 0;
}

bool readString(HKEY root, const std::wstring &key, const wchar_t *name, std::wstring *value)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, &type, nullptr, &size)
        != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, &type, buffer.data(), &size)
        != ERROR_SUCCESS)
        return false;
    *value = buffer.data();
    return true;
}

struct Hive
{
    HKEY root;
    const wchar_t *name;
};

const Hive hives[] = {
    { HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE" },
    { HKEY_CURRENT_USER, L"HKEY_CURRENT_USER" },
};

int removed = 0;

void removeKey(const Hive &hive, const std::wstring &key)
{
    if (RegDeleteTreeW(hive.root, key.c_str()) == ERROR_SUCCESS
        && RegDeleteKeyW(hive.root, key.c_str()) == ERROR_SUCCESS) {
        say(L"removed " + std::wstring(hive.name) + L"\\" + key);
        ++removed;
    }
}

// A key is removed when its value names this installation, and only then.
void removeKeyIf(const std::wstring &key, const wchar_t *valueName,
    bool (*ours)(const std::wstring &, const std::wstring &), const std::wstring &expected)
{
    for (const Hive &hive : hives) {
        std::wstring value;
        if (!readString(hive.root, key, valueName, &value))
            continue;
        if (ours(value, expected))
            removeKey(hive, key);
        else
            say(L"left " + std::wstring(hive.name) + L"\\" + key + L": it belongs to " + value);
    }
}

bool startsWithPath(const std::wstring &value, const std::wstring &prefix)
{
    return comparable(value).compare(0, prefix.size(), comparable(prefix)) == 0;
}

std::wstring shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return std::wstring();
    return buffer;
}

void removeLinkIfOurs(const std::wstring &link, const std::wstring &installDir)
{
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    std::wstring target;
    if (!win32::readShellLink(link, &target, nullptr) || !isInside(target, installDir)) {
        say(L"left " + link + L": it does not start this installation");
        return;
    }
    if (DeleteFileW(link.c_str())) {
        say(L"removed " + link);
        ++removed;
    }
}

bool isDirectory(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes the tree below dir except the file keep; links and junctions are removed, never
// followed. False when something could not be removed.
bool removeTreeContents(const std::wstring &dir, const std::wstring &keep)
{
    bool all = true;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = dir + L"\\" + name;
        if (samePath(path, keep))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const bool link = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            if (!link)
                all = removeTreeContents(path, keep) && all;
            all = RemoveDirectoryW(path.c_str()) && all;
        } else {
            all = DeleteFileW(path.c_str()) && all;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
}

// Folders no uninstaller may take away whatever product.ini says.
bool isProtectedFolder(const std::wstring &dir)
{
    static const int folders[] = { CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES,
        CSIDL_PROGRAM_FILESX86, CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL,
        CSIDL_LOCAL_APPDATA, CSIDL_APPDATA, CSIDL_COMMON_APPDATA };
    if (dir.size() <= 3) // a drive's root
        return true;
    for (int csidl : folders) {
        const std::wstring folder = shellFolder(csidl);
        if (!folder.empty() && samePath(folder, dir))
            return true;
    }
    return false;
}

// The file of this program and its folder go once it has ended: cmd.exe waits a moment and
// removes both. The paths reach it through its environment, so that no character in them
// can change the command.
void removeSelfLater(const std::wstring &self, const std::wstring &dir)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    std::wstring line = L"\"" + cmd
        + L"\" /d /q /c \"ping -n 3 127.0.0.1 >nul & del /f /q \"%DEMO_UNINST_FILE%\" & "
          L"rmdir \"%DEMO_UNINST_DIR%\"\"";
    SetEnvironmentVariableW(L"DEMO_UNINST_FILE", self.c_str());
    SetEnvironmentVariableW(L"DEMO_UNINST_DIR", dir.c_str());
    // The interpreter must not keep the folder busy as its working directory.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
            CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, temp, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        say(L"removing " + self + L" and " + dir + L" once this program has ended");
    } else {
        say(L"left " + self + L": no command interpreter to remove it");
    }
}

} // namespace

int wmain()
{
    wchar_t buffer[32768] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (length == 0 || length >= std::size(buffer))
        return 1;
    const std::wstring self = buffer;
    const std::wstring here = self.substr(0, self.find_last_of(L"\\/"));

    const std::wstring ini = here + L"\\product.ini";
    auto values = readProductIni(ini);
    const std::wstring productName = values[L"productName"];
    const std::wstring productText = values[L"productText"];
    const std::wstring programName = values[L"programName"];
    const std::wstring protocol = values[L"protocol"];
    if (productName.empty() || programName.empty()) {
        say(L"uninst: " + ini
            + L" names no product or program; is this an install directory "
              L"of the demo product?");
        return 1;
    }
    // The names become parts of keys and paths; a separator would reach outside them.
    for (const std::wstring *name : { &productName, &productText, &programName, &protocol }) {
        if (name->find_first_of(L"\\/") != std::wstring::npos || *name == L"." || *name == L"..") {
            say(L"uninst: " + ini + L" holds a name that is no plain name: " + *name);
            return 1;
        }
    }
    if (isProtectedFolder(here)) {
        say(L"uninst: refusing to remove " + here);
        return 1;
    }
    const std::wstring program = here + L"\\" + programName;

    const std::wstring windows = L"Software\\Microsoft\\Windows\\CurrentVersion\\";
    removeKeyIf(windows + L"App Paths\\" + programName, nullptr, samePath, program);
    removeKeyIf(
        windows + L"Uninstall\\" + productName, L"UninstallString", samePath,
        L"\"" + here + L"\\uninst.exe\"");
    if (!protocol.empty()) {
        // HKEY_CLASSES_ROOT is the machine's and the user's Classes keys seen as one; each is
        // looked at on its own.
        const std::wstring key = L"Software\\Classes\\" + protocol;
        for (const Hive &hive : hives) {
            std::wstring command;
            if (!readString(hive.root, key + L"\\shell\\open\\command", nullptr, &command))
                continue;
            if (startsWithPath(command, L"\"" + program + L"\""))
                removeKey(hive, key);
            else
                say(L"left " + std::wstring(hive.name) + L"\\" + key + L": it runs " + command);
        }
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (int csidl : { CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS }) {
        const std::wstring folder = shellFolder(csidl);
        if (folder.empty() || productText.empty())
            continue;
        const std::wstring menu = folder + L"\\" + productName;
        removeLinkIfOurs(menu + L"\\" + productText + L".lnk", here);
        // Only an empty folder goes: the user may have put something of their own there.
        if (isDirectory(menu) && RemoveDirectoryW(menu.c_str()))
            say(L"removed " + menu);
    }
    for (int csidl : { CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY }) {
        const std::wstring folder = shellFolder(csidl);
        if (!folder.empty() && !productText.empty())
            removeLinkIfOurs(folder + L"\\" + productText + L".lnk", here);
    }
    for (int csidl : { CSIDL_STARTUP, CSIDL_COMMON_STARTUP }) {
        const std::wstring folder = shellFolder(csidl);
        if (!folder.empty())
            removeLinkIfOurs(folder + L"\\" + productName + L".lnk", here);
    }
    CoUninitialize();

    // Without the program, this is not the product's directory (or it went already): the
    // files in it are not known to be ours.
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        say(L"left " + here + L": it holds no " + programName);
    } else {
        SetCurrentDirectoryW(L"\\");
        if (!removeTreeContents(here, self))
            say(L"some files in " + here + L" could not be removed (in use?)");
        removeSelfLater(self, here);
    }
    say(productText + L" is uninstalled (" + std::to_wstring(removed) + L" items removed).");
    return 0;
}
