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
// system folder's copy instead. When that copy does not load, nothing else
// may: the helper's own attempt by bare name would search the program's
// folder first where the system cannot restrict the search (Windows XP,
// Vista, 7 without its update), and run a library planted there. The call
// fails with the helper's own exception instead; the steps that use these
// libraries bind them first (LoadSystemLibrary) and fail with a reason.
FARPROC WINAPI LoadFromSystemFolder(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    std::wstring name;
    for (const char* c = info->szDll; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    const std::wstring path = SystemLibraryPath(name);
    HMODULE module = path.empty() ? nullptr : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        info->dwLastError = GetLastError();
        ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
        RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
    }
    return reinterpret_cast<FARPROC>(module);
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

bool LoadSystemLibrary(const wchar_t* name)
{
    const std::wstring path = SystemLibraryPath(name);
    // Kept loaded for the rest of the process: the delay-load hook then
    // finds the same copy.
    return !path.empty() && LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) != nullptr;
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
