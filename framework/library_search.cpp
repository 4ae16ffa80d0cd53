#include "framework/library_search.h"

#include <windows.h>

#include <delayimp.h>

namespace {

template <typename Function>
Function KernelExport(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The delay-load helper would load a library by its bare name; hand it the
// system folder's copy instead. When that does not load, the helper's own
// attempt follows, under the search order restricted above.
FARPROC WINAPI LoadFromSystemFolder(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    std::wstring name;
    for (const char* c = info->szDll; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    const std::wstring path = SystemLibraryPath(name);
    if (path.empty()) return nullptr;
    return reinterpret_cast<FARPROC>(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace

extern "C" PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;

void RestrictLibrarySearch()
{
    // Windows 7 with KB2533623 and later.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (auto setDefault = KernelExport<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories"))
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows XP SP1 and later: an empty text takes the current folder out.
    using SetDllDirectoryFn = BOOL(WINAPI*)(const wchar_t*);
    if (auto setDirectory = KernelExport<SetDllDirectoryFn>("SetDllDirectoryW")) setDirectory(L"");
}

std::wstring SystemLibraryPath(const std::wstring& name)
{
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return std::wstring();
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(length + 1);
    }
    if (folder.back() != L'\\') folder += L'\\';
    return folder + name;
}
