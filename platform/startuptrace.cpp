#include "platform/startuptrace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#include <unistd.h>
#endif

namespace {

// Milliseconds since 1970 (wall clock, so that another program's clock can be set beside it),
// and since the process was created.
void now(double *sinceEpoch, double *sinceCreation)
{
#ifdef _WIN32
    // FILETIME: 100 ns since 1601.
    constexpr double epochOffset = 11644473600000.0;
    const auto milliseconds = [](const FILETIME &t) {
        return (double(t.dwHighDateTime) * 4294967296.0 + double(t.dwLowDateTime)) / 10000.0;
    };
    FILETIME current;
    GetSystemTimePreciseAsFileTime(&current);
    *sinceEpoch = milliseconds(current) - epochOffset;
    FILETIME creation, exit, kernel, user;
    *sinceCreation = GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)
        ? milliseconds(current) - milliseconds(creation)
        : -1;
#else
    timespec wall {};
    clock_gettime(CLOCK_REALTIME, &wall);
    *sinceEpoch = double(wall.tv_sec) * 1000.0 + double(wall.tv_nsec) / 1e6;
    // The start time in /proc/self/stat is in clock ticks since boot.
    *sinceCreation = -1;
    if (FILE *stat = std::fopen("/proc/self/stat", "r")) {
        unsigned long long started = 0;
        if (std::fscanf(stat,
                "%*d (%*[^)]) %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u "
                "%*d %*d %*d %*d %*d %*d %llu",
                &started)
            == 1) {
            timespec boot {};
            clock_gettime(CLOCK_BOOTTIME, &boot);
            *sinceCreation = double(boot.tv_sec) * 1000.0 + double(boot.tv_nsec) / 1e6
                - double(started) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        }
        std::fclose(stat);
    }
#endif
}

// Copied: a later change of the environment (main() sets Qt's scale factor) may free the
// block getenv() points into.
const char *traceFile()
{
    static const std::string file = [] {
        const char *name = std::getenv("INSTALLER_STARTUP_TRACE");
        return std::string(name ? name : "");
    }();
    return file.empty() ? nullptr : file.c_str();
}

} // namespace

void startupTrace(const char *point)
{
    const char *file = traceFile();
    if (!file)
        return;
    double sinceEpoch = 0;
    double sinceCreation = 0;
    now(&sinceEpoch, &sinceCreation);
    if (FILE *out = std::fopen(file, "a")) {
        std::fprintf(out, "%.3f %.1f %s\n", sinceEpoch, sinceCreation, point);
        std::fclose(out);
    }
}
