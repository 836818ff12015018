#pragma once

/// Marks how far the start has come, for measuring where the start-up time goes. When the
/// environment variable INSTALLER_STARTUP_TRACE names a file, each call appends one line to it:
/// the wall-clock time in milliseconds since 1970 (with microseconds), the milliseconds since
/// the process was created, and <point>. Without the variable a call costs one cached test.
/// Any thread; meant for the main thread's start.
void startupTrace(const char *point);
