#include "ui/compositorwatch.h"

bool compositingManagerRunning()
{
    // Layered windows are blended by the system with or without desktop composition.
    return true;
}

bool compositingCanChange()
{
    return false;
}
