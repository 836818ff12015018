#pragma once

// The shell's special folders the installer needs. Plain C++ on the Windows API, no Qt.

#include <string>

namespace win32 {

// The current user's Startup folder (CSIDL_STARTUP); empty when the shell does not know it.
std::wstring startupFolder();

// The Program Files folder (CSIDL_PROGRAM_FILES) as the shell gives it for this process's
// bitness; empty when the shell returns no item list.
std::wstring programFilesFolder();

// The user's local (not roaming) application data, %LOCALAPPDATA%; empty when the shell does
// not know it.
std::wstring localAppDataFolder();

} // namespace win32
