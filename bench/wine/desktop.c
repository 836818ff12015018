/* Holds Wine's desktop open while the start-up benchmark runs, as the desktop of Windows is
   there before any program starts: Wine ends its desktop process (explorer.exe /desktop) soon
   after the last program on it has gone, and the next program would then wait for a new one.
   Shows no window; waits until it is ended. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show)
{
    (void)instance;
    (void)previous;
    (void)line;
    (void)show;
    // Any call that needs the desktop makes this process one of its users.
    GetDesktopWindow();
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
