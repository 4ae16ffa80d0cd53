/*
 * Holds one library loaded at run time. Load frees any library already held before it loads,
 * GetProc finds exports by name, and the destructor frees whatever handle is left.
 */
#include "install/win_module.h"

#include "framework/exception.h"
#include "support/ansi_text.h"

CWinModule::CWinModule(const std::wstring& path)
{
    if (!Load(path)) throw new CFileException(CFileException::fileNotFound, static_cast<LONG>(GetLastError()), path);
}

CWinModule::~CWinModule()
{
    if (handle) FreeLibrary(handle);
}

bool CWinModule::Load(const std::wstring& path)
{
    if (handle) FreeLibrary(handle);
    handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return handle != nullptr;
}

FARPROC CWinModule::GetProc(const std::wstring& name) const
{
    if (!handle) return nullptr;
    // GetProcAddress takes only a narrow export name, so the wide name is converted first.
    return GetProcAddress(handle, ToAnsi(name).c_str());
}
