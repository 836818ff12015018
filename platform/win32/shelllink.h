#pragma once

// Shell links (.lnk files) through the shell's own COM object. Plain C++ on the Windows API,
// so that it builds and runs without Qt; the calling thread must have initialised COM.

#include <string>

namespace win32 {

// Writes a shell link at exactly linkPath that starts targetPath with arguments, in workingDir
// and showing the first icon of iconPath (either left out when empty). True when the link
// object was created and offered its file interface; whether the path, the arguments and the
// file itself were accepted is not checked.
bool createShellLink(const std::wstring &linkPath, const std::wstring &targetPath,
    const std::wstring &arguments, const std::wstring &workingDir = std::wstring(),
    const std::wstring &iconPath = std::wstring());

// Reads back the target and the arguments of the link at linkPath, and on request its working
// directory and its icon's file and index; false when it cannot be loaded.
bool readShellLink(const std::wstring &linkPath, std::wstring *targetPath, std::wstring *arguments,
    std::wstring *workingDir = nullptr, std::wstring *iconPath = nullptr, int *iconIndex = nullptr);

} // namespace win32
