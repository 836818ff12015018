// A program that only waits: the Win32 layer's tests find it by name and end it.

#include <windows.h>

int main()
{
    Sleep(120000);
    return 3;
}
