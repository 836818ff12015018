// The entry point of every Win32 layer test program (see w32test.h).

#include "tests/win/w32test.h"

#include <objbase.h>

int main()
{
    // The layer expects COM as Qt's GUI thread leaves it: a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        std::printf("FAIL!  CoInitializeEx: 0x%08lx\n", static_cast<unsigned long>(com));
        return 1;
    }
    const int result = w32test::runAll();
    CoUninitialize();
    return result;
}
