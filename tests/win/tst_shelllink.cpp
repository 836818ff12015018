// Shell links written through IShellLinkW/IPersistFile and read back the same way.

#include "platform/win32/shelllink.h"
#include "tests/win/w32test.h"

#include <string>

namespace {

// A fresh directory under the user's temporary folder, removed by the Wine prefix's end.
std::wstring makeWorkDirectory(const wchar_t *name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

void touch(const std::wstring &path)
{
    const HANDLE file = CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct LinkCase
{
    const wchar_t *row;
    const wchar_t *targetDir; // below the work directory
    const wchar_t *targetName;
    const wchar_t *arguments;
    const wchar_t *linkName;
};

} // namespace

W32_TEST(linksWrittenAndReadBack)
{
    const std::wstring work = makeWorkDirectory(L"links");
    const LinkCase cases[] = {
        { L"plain", L"\\Mavrel", L"mavrel.exe", L"", L"Mavrel.lnk" },
        { L"arguments", L"\\Mavrel", L"mavrel.exe", L"--minimized --profile=\"a b\"",
            L"Mavrel args.lnk" },
        { L"blanks in the target", L"\\Program Files\\Mavrel Studio", L"mavrel studio.exe", L"",
            L"Studio.lnk" },
        { L"Latin-1 names", L"\\M\xE4vrel", L"m\xE4vrel.exe", L"/\xE9", L"M\xE4vrel.lnk" },
        { L"Chinese link name and arguments", L"\\Mavrel", L"mavrel.exe", L"/n \x9A6C\x5A01\x5C14",
            L"\x9A6C\x5A01\x5C14.lnk" },
    };
    for (const LinkCase &c : cases) {
        const std::wstring dir = work + c.targetDir;
        CreateDirectoryW((work + L"\\Program Files").c_str(), nullptr);
        CreateDirectoryW(dir.c_str(), nullptr);
        const std::wstring target = dir + L"\\" + c.targetName;
        touch(target);
        const std::wstring link = work + L"\\" + c.linkName;

        W32_CHECK_MSG(win32::createShellLink(link, target, c.arguments), c.row);
        W32_CHECK_MSG(exists(link), c.row);
        std::wstring readTarget;
        std::wstring readArguments;
        W32_CHECK_MSG(win32::readShellLink(link, &readTarget, &readArguments), c.row);
        W32_COMPARE(readTarget, target);
        W32_COMPARE(readArguments, std::wstring(c.arguments));
    }
}

W32_TEST(existingLinkReplaced)
{
    const std::wstring work = makeWorkDirectory(L"relink");
    const std::wstring first = work + L"\\first.exe";
    const std::wstring second = work + L"\\second.exe";
    touch(first);
    touch(second);
    const std::wstring link = work + L"\\app.lnk";
    W32_CHECK(win32::createShellLink(link, first, L"-1"));
    W32_CHECK(win32::createShellLink(link, second, L""));
    std::wstring target;
    std::wstring arguments;
    W32_CHECK(win32::readShellLink(link, &target, &arguments));
    W32_COMPARE(target, second);
    W32_COMPARE(arguments, std::wstring());
}

W32_TEST(unwritableLinkPathLeavesNoFile)
{
    // The object is made and offers its file interface, so the answer is still true; the
    // failed save is not detected, and no file appears.
    const std::wstring work = makeWorkDirectory(L"nolink");
    const std::wstring link = work + L"\\missing\\dir\\app.lnk";
    W32_CHECK(win32::createShellLink(link, work + L"\\app.exe", L""));
    W32_CHECK(!exists(link));
    std::wstring target;
    W32_CHECK(!win32::readShellLink(link, &target, nullptr));
}

W32_TEST(chineseTargetPath)
{
    // Wine builds a link's target from shell item ids whose names it keeps in the ANSI code
    // page, so characters outside it come back as '?'. Windows keeps them.
    W32_EXPECT_FAIL("Wine keeps item id names of a link target in the ANSI code page");
    const std::wstring work = makeWorkDirectory(L"cjk");
    const std::wstring dir = work + L"\\\x9A6C\x5A01\x5C14";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring target = dir + L"\\\x9A6C\x5A01\x5C14.exe";
    touch(target);
    const std::wstring link = work + L"\\app.lnk";
    W32_CHECK(win32::createShellLink(link, target, L""));
    std::wstring readTarget;
    W32_CHECK(win32::readShellLink(link, &readTarget, nullptr));
    W32_COMPARE(readTarget, target);
}
