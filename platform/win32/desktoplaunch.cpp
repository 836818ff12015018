/*
 * Reaches the automation object inside the desktop's own shell process and has it open a program,
 * so that the new process comes from the desktop and not from the caller. startAsDesktopUser first
 * gets that object from desktopShell, which goes from the list of shell windows to the desktop's
 * view and on to its application object, giving up at the first step that fails. Com and
 * StringVariant own the references and strings on the way, so an early return leaks nothing.
 */
#include "platform/win32/desktoplaunch.h"

#include <windows.h>

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace win32 {

namespace {

// The interfaces' and the service's identifiers, as the SDK defines them; kept here so that no
// import library has to provide them.
const CLSID ShellWindowsClass
    = { 0x9ba05972, 0xf6a8, 0x11cf, { 0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39 } };
const IID ShellWindowsInterface
    = { 0x85cb6900, 0x4d95, 0x11cf, { 0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85 } };
const IID ServiceProviderInterface
    = { 0x6d5140c1, 0x7436, 0x11ce, { 0x80, 0x34, 0x00, 0xaa, 0x00, 0x60, 0x09, 0xfa } };
const GUID TopLevelBrowserService
    = { 0x4c96be40, 0x915c, 0x11cf, { 0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37 } };
const IID ShellBrowserInterface
    = { 0x000214e2, 0x0000, 0x0000, { 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
const IID DispatchInterface
    = { 0x00020400, 0x0000, 0x0000, { 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
const IID FolderViewDualInterface
    = { 0xe7a1af80, 0x4d96, 0x11cf, { 0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85 } };
const IID ShellDispatch2Interface
    = { 0xa4c6892c, 0x3ba9, 0x11d2, { 0x9d, 0xea, 0x00, 0xc0, 0x4f, 0xb1, 0x61, 0x62 } };

// Releases the interface it holds when it goes.
template<typename T>
class Com final
{
public:
    Com() = default;
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    ~Com()
    {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
    T *get() const { return p; }
    // Fits the void ** of COM's output parameters. The pointer is overwritten without a Release,
    // so pass only an empty holder.
    void **out() { return reinterpret_cast<void **>(&p); }

private:
    T *p = nullptr;
};

// A BSTR variant that frees its string.
class StringVariant final
{
public:
    explicit StringVariant(const std::wstring &text)
    {
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text.c_str());
    }
    // A copy would share the string, and both destructors would free it.
    StringVariant(const StringVariant &) = delete;
    StringVariant &operator=(const StringVariant &) = delete;
    ~StringVariant() { VariantClear(&v); }
    VARIANT v;
};

// The shell's own automation object of the desktop's view: its methods run in the desktop's
// process.
bool desktopShell(Com<IShellDispatch2> &shell)
{
    Com<IShellWindows> windows;
    // The window list lives in another process, hence the local server; COM must be initialised on
    // this thread by now.
    if (FAILED(CoCreateInstance(
            ShellWindowsClass, nullptr, CLSCTX_LOCAL_SERVER, ShellWindowsInterface, windows.out())))
        return false;
    VARIANT location;
    VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT root;
    VariantInit(&root);
    long window = 0;
    Com<IDispatch> found;
    // Compared with S_OK because S_FALSE would pass a FAILED() test; the null test guards the
    // QueryInterface below.
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
            reinterpret_cast<IDispatch **>(found.out()))
            != S_OK
        || !found.get())
        return false;
    Com<IServiceProvider> services;
    if (FAILED(found->QueryInterface(ServiceProviderInterface, services.out())))
        return false;
    Com<IShellBrowser> browser;
    if (FAILED(services->QueryService(
            TopLevelBrowserService, ShellBrowserInterface, browser.out())))
        return false;
    Com<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(reinterpret_cast<IShellView **>(view.out())))
        || !view.get())
        return false;
    Com<IDispatch> background;
    // The background object stands for the view itself and not for an item in it, and leads to the
    // application object.
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, DispatchInterface, background.out())))
        return false;
    Com<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(FolderViewDualInterface, folderView.out())))
        return false;
    Com<IDispatch> application;
    if (FAILED(folderView->get_Application(reinterpret_cast<IDispatch **>(application.out())))
        || !application.get())
        return false;
    // The caller's holder gets a reference of its own, so the object outlives the intermediate
    // ones released on return.
    return SUCCEEDED(application->QueryInterface(ShellDispatch2Interface, shell.out()));
}

} // namespace

bool startAsDesktopUser(
    const std::wstring &program, const std::wstring &arguments, const std::wstring &workingDir)
{
    Com<IShellDispatch2> shell;
    if (!desktopShell(shell))
        return false;
    // ShellExecute takes the file as a bare BSTR and the rest as variants, so this string alone is
    // freed by hand.
    BSTR file = SysAllocString(program.c_str());
    StringVariant args(arguments);
    StringVariant dir(workingDir);
    StringVariant operation(L"open");
    VARIANT show;
    VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    // Success means that the shell took the request; no process id or exit code comes back.
    const HRESULT result = shell->ShellExecute(file, args.v, dir.v, operation.v, show);
    SysFreeString(file);
    return SUCCEEDED(result);
}

} // namespace win32
