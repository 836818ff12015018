/* The smallest Windows program with a window: what starting any program under Wine costs,
   for comparing the installer's start-up under Wine with. Shows one window and waits. */
#include <windows.h>

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show)
{
    (void)previous;
    (void)line;
    WNDCLASSW type = { 0 };
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.lpszClassName = L"bench_window";
    RegisterClassW(&type);
    HWND window = CreateWindowExW(0, L"bench_window", L"bench window", WS_OVERLAPPEDWINDOW,
        0, 0, 524, 308, NULL, NULL, instance, NULL);
    ShowWindow(window, show);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
