#pragma once

// The shell's special folders the installer needs. Plain C++ on the Windows API, no Qt.

#include <string>

namespace win32 {

// The current user's Startup folder (CSIDL_STARTUP); empty when the shell does not know it.
std::wstring startupFolder();

// The folders every user's Start menu, desktop and log-on start share (CSIDL_COMMON_PROGRAMS,
// CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTUP), where a per-machine installation puts
// its links; empty when the shell does not know them.
std::wstring commonProgramsFolder();
std::wstring commonDesktopFolder();
std::wstring commonStartupFolder();

// The Program Files folder (CSIDL_PROGRAM_FILES) as the shell gives it for this process's
// bitness; empty when the shell returns no item list.
std::wstring programFilesFolder();

// The user's local (not roaming) application data, %LOCALAPPDATA%; empty when the shell does
// not know it.
std::wstring localAppDataFolder();

} // namespace win32
