// The harness's hands inside the Wine prefix, for what only the Win32 API can do or read:
//
//     winprobe link FILE.lnk         prints the link's target, arguments, working directory
//                                    and icon ("file,index"), one per line, read through the
//                                    shell's own link object
//     winprobe mklink FILE.lnk TARGET  writes a link to TARGET (someone else's shortcut)
//     winprobe open ADDRESS          hands ADDRESS to the shell (ShellExecuteW "open"), as a
//                                    browser or the Run dialog does with a product's link
//     winprobe addroot FILE.der      puts a DER certificate into the machine's ROOT store
//     winprobe folder NAME           prints a shell folder (desktop, programs, startup,
//                                    common-programs, common-desktop, common-startup,
//                                    programfiles, temp)
//     winprobe dpi system            prints the system DPI that a DPI-aware program sees
//                                    (LOGPIXELSX of the screen)
//     winprobe hold FILE             opens FILE as a program that does not let it be deleted,
//                                    renamed or written by others does, prints "held" and
//                                    keeps it so until its input ends
//
// Output is UTF-8 on stdout; exit status 0 on success, 1 with a line on stderr otherwise.

#include "platform/win32/shelllink.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void printUtf8(FILE *stream, const std::wstring &text)
{
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int fail(const std::wstring &message)
{
    printUtf8(stderr, L"winprobe: " + message);
    return 1;
}

int readLink(const std::wstring &path)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring target;
    std::wstring arguments;
    std::wstring workingDir;
    std::wstring icon;
    int iconIndex = 0;
    const bool ok
        = win32::readShellLink(path, &target, &arguments, &workingDir, &icon, &iconIndex);
    CoUninitialize();
    if (!ok)
        return fail(L"cannot read the link " + path);
    printUtf8(stdout, target);
    printUtf8(stdout, arguments);
    printUtf8(stdout, workingDir);
    printUtf8(stdout, icon + L"," + std::to_wstring(iconIndex));
    return 0;
}

int makeLink(const std::wstring &path, const std::wstring &target)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool ok = win32::createShellLink(path, target, std::wstring());
    CoUninitialize();
    return ok ? 0 : fail(L"cannot write the link " + path);
}

int openAddress(const std::wstring &address)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result
        = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    CoUninitialize();
    // Values above 32 mean success, by the function's old contract.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        return fail(L"the shell did not open " + address);
    return 0;
}

int addRoot(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(L"cannot open " + path);
    std::vector<BYTE> der(1 << 16);
    DWORD read = 0;
    const BOOL ok = ReadFile(file, der.data(), DWORD(der.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok || read == 0)
        return fail(L"cannot read " + path);
    if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), read))
        return fail(L"the ROOT store refused " + path);
    return 0;
}

int printFolder(const std::wstring &name)
{
    static const struct
    {
        const wchar_t *name;
        int csidl;
    } folders[] = {
        { L"desktop", CSIDL_DESKTOPDIRECTORY },
        { L"programs", CSIDL_PROGRAMS },
        { L"startup", CSIDL_STARTUP },
        { L"common-desktop", CSIDL_COMMON_DESKTOPDIRECTORY },
        { L"common-programs", CSIDL_COMMON_PROGRAMS },
        { L"common-startup", CSIDL_COMMON_STARTUP },
        { L"programfiles", CSIDL_PROGRAM_FILES },
    };
    wchar_t buffer[MAX_PATH] = {};
    if (name == L"temp") {
        if (!GetTempPathW(MAX_PATH, buffer))
            return fail(L"no temporary folder");
        printUtf8(stdout, buffer);
        return 0;
    }
    for (const auto &folder : folders) {
        if (name == folder.name) {
            if (FAILED(SHGetFolderPathW(nullptr, folder.csidl, nullptr, 0, buffer)))
                return fail(L"the shell does not know the folder " + name);
            printUtf8(stdout, buffer);
            return 0;
        }
    }
    return fail(L"no such folder: " + name);
}

int holdFile(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(L"cannot open " + path);
    printUtf8(stdout, L"held");
    char byte = 0;
    while (std::fread(&byte, 1, 1, stdin) == 1) {
    }
    CloseHandle(file);
    return 0;
}

int printDpi()
{
    // An unaware program would be told 96 whatever the setting.
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    if (!screen)
        return fail(L"no screen");
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    printUtf8(stdout, std::to_wstring(dpi));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    if (argc != 3 && argc != 4)
        return fail(L"usage: winprobe link|mklink|open|addroot|folder|dpi|hold ARGUMENT...");
    const std::wstring command = argv[1];
    const std::wstring argument = argv[2];
    if (command == L"link")
        return readLink(argument);
    if (command == L"mklink" && argc == 4)
        return makeLink(argument, argv[3]);
    if (command == L"open")
        return openAddress(argument);
    if (command == L"addroot")
        return addRoot(argument);
    if (command == L"folder")
        return printFolder(argument);
    if (command == L"dpi" && argument == L"system")
        return printDpi();
    if (command == L"hold")
        return holdFile(argument);
    return fail(L"unknown command " + command);
}
