#pragma once

// Shell links (.lnk files) through the shell's own COM object. Plain C++ on the Windows API,
// so that it builds and runs without Qt; the calling thread must have initialised COM.

#include <string>

namespace win32 {

// Writes a shell link at exactly linkPath that starts targetPath with arguments. True when the
// link object was created and offered its file interface; whether the path, the arguments and
// the file itself were accepted is not checked.
bool createShellLink(
    const std::wstring &linkPath, const std::wstring &targetPath, const std::wstring &arguments);

// Reads back the target and the arguments of the link at linkPath; false when it cannot be
// loaded.
bool readShellLink(const std::wstring &linkPath, std::wstring *targetPath, std::wstring *arguments);

} // namespace win32
