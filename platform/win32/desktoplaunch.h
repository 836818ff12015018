#pragma once

// Starting a program as the desktop's user. Plain C++ on the Windows API, no Qt; the calling
// thread must have initialised COM (single-threaded apartment).

#include <string>

namespace win32 {

// Asks the shell of the desktop (the Explorer process of the logged-on user, found through the
// desktop's shell view) to open program with arguments in workingDir, so that the program runs
// with that user's rights and not with an elevated caller's. False when there is no such shell
// (no Explorer, another shell, a service session) or it refused: nothing was started then.
bool startAsDesktopUser(
    const std::wstring &program, const std::wstring &arguments, const std::wstring &workingDir);

} // namespace win32
