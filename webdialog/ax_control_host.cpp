/*
 * Hosts an ActiveX control in any window whose class name is the control's class identifier text.
 * RegisterAxControlClass points such a class at HostWindowProc, which on WM_CREATE asks the system
 * folder's atl.dll to create the named control inside the window; GetHostedControl later asks the
 * same library for it. The library is bound once, on first use, and a missing library or a failed
 * initialisation leaves such windows empty.
 */
#include "webdialog/ax_control_host.h"

#include "framework/library_search.h"
#include "install/win_module.h"

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxCreateControlFn = HRESULT(WINAPI*)(LPCOLESTR name, HWND window, IStream* stream, IUnknown** container);
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND window, IUnknown** control);

// atl.dll, loaded once from the system folder; its functions are null when
// it is missing.
struct AtlLibrary {
    CWinModule module;
    AtlAxCreateControlFn createControl = nullptr;
    AtlAxGetControlFn getControl = nullptr;

    AtlLibrary()
    {
        const std::wstring path = SystemLibraryPath(L"atl.dll");
        if (path.empty() || !module.Load(path)) return;
        const auto init = module.GetFunction<AtlAxWinInitFn>(L"AtlAxWinInit");
        // AtlAxWinInit must succeed before the other two functions are bound; otherwise both stay
        // null.
        if (!init || !init()) return;
        createControl = module.GetFunction<AtlAxCreateControlFn>(L"AtlAxCreateControl");
        getControl = module.GetFunction<AtlAxGetControlFn>(L"AtlAxGetControl");
    }
};

const AtlLibrary& Atl()
{
    static const AtlLibrary library;
    return library;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE && Atl().createControl) {
        // The class name is the control's class identifier. On success the
        // library's container takes the window over (it subclasses it).
        wchar_t classId[64] = {};
        if (GetClassNameW(window, classId, ARRAYSIZE(classId))) Atl().createControl(classId, window, nullptr, nullptr);
        // Returning 0 lets the window's creation go on whether or not a control was created in it.
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool RegisterAxControlClass(const wchar_t* classIdText)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &HostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = classIdText;
    // A second registration of the same name fails with ERROR_CLASS_ALREADY_EXISTS, which still
    // counts as registered.
    return RegisterClassW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

IUnknown* GetHostedControl(HWND window)
{
    IUnknown* control = nullptr;
    if (!window || !Atl().getControl || FAILED(Atl().getControl(window, &control))) return nullptr;
    return control;
}
