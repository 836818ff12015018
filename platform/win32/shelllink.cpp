/*
 * Writes and reads .lnk files through two interfaces of one shell link object: IShellLinkW holds
 * the fields in memory, IPersistFile moves them to and from disk. Writing therefore sets the
 * fields first and saves last, while reading loads first and queries afterwards. Both functions
 * release each interface they obtained before returning.
 */
#include "platform/win32/shelllink.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace win32 {

namespace {

// Null on failure, as when the thread has not initialised COM; otherwise the caller owns one
// reference.
IShellLinkW *createLinkObject()
{
    IShellLinkW *link = nullptr;
    const HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
        IID_IShellLinkW, reinterpret_cast<void **>(&link));
    return SUCCEEDED(result) ? link : nullptr;
}

} // namespace

bool createShellLink(const std::wstring &linkPath, const std::wstring &targetPath,
    const std::wstring &arguments, const std::wstring &workingDir, const std::wstring &iconPath)
{
    IShellLinkW *link = createLinkObject();
    if (!link)
        return false;
    link->SetPath(targetPath.c_str());
    link->SetArguments(arguments.c_str());
    if (!workingDir.empty())
        link->SetWorkingDirectory(workingDir.c_str());
    if (!iconPath.empty())
        link->SetIconLocation(iconPath.c_str(), 0);

    IPersistFile *file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        link->Release();
        return false;
    }
    file->Save(linkPath.c_str(), TRUE);
    file->Release();
    link->Release();
    return true;
}

bool readShellLink(const std::wstring &linkPath, std::wstring *targetPath, std::wstring *arguments,
    std::wstring *workingDir, std::wstring *iconPath, int *iconIndex)
{
    IShellLinkW *link = createLinkObject();
    if (!link)
        return false;
    IPersistFile *file = nullptr;
    // The query adds a reference of its own, so file and link each need a Release.
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        link->Release();
        return false;
    }
    bool ok = SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ));
    if (ok) {
        wchar_t buffer[MAX_PATH] = {};
        WIN32_FIND_DATAW found = {};
        // SLGP_RAWPATH leaves environment variables in the path unexpanded. SUCCEEDED also accepts
        // S_FALSE, so a link without a file path gives an empty target, not a failure.
        ok = SUCCEEDED(link->GetPath(buffer, MAX_PATH, &found, SLGP_RAWPATH));
        if (ok && targetPath)
            *targetPath = buffer;
        // Arguments may be longer than a path; INFOTIPSIZE is the shell's own limit for them.
        wchar_t argumentBuffer[INFOTIPSIZE] = {};
        // Queried even when arguments is null, so a failure here fails the whole read; targetPath
        // has been written by then, the later outputs stay untouched.
        ok = ok && SUCCEEDED(link->GetArguments(argumentBuffer, INFOTIPSIZE));
        if (ok && arguments)
            *arguments = argumentBuffer;
        if (ok && workingDir) {
            wchar_t dirBuffer[MAX_PATH] = {};
            ok = SUCCEEDED(link->GetWorkingDirectory(dirBuffer, MAX_PATH));
            *workingDir = dirBuffer;
        }
        if (ok && (iconPath || iconIndex)) {
            wchar_t iconBuffer[MAX_PATH] = {};
            int index = 0;
            ok = SUCCEEDED(link->GetIconLocation(iconBuffer, MAX_PATH, &index));
            if (iconPath)
                *iconPath = iconBuffer;
            if (iconIndex)
                *iconIndex = index;
        }
    }
    file->Release();
    link->Release();
    return ok;
}

} // namespace win32
