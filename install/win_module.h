#pragma once

#include <windows.h>

#include <string>

#include "framework/object.h"

// Owner of a library loaded at run time.
class CWinModule : public CObject {
public:
    CWinModule() = default;
    // Loads path; throws a new CFileException (file not found, the last
    // error, the path) when it does not load.
    explicit CWinModule(const std::wstring& path);
    ~CWinModule() override;
    CWinModule(const CWinModule&) = delete;
    CWinModule& operator=(const CWinModule&) = delete;

    // Loads with the altered search order (a fully qualified path's folder is
    // searched first for the library's own dependencies); true on success.
    bool Load(const std::wstring& path);
    // Address of an export; null when nothing is loaded or there is no such export.
    FARPROC GetProc(const std::wstring& name) const;
    // The same, as a pointer to a function of the caller's type.
    template <typename Function>
    Function GetFunction(const std::wstring& name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProc(name)));
    }

    HMODULE handle = nullptr;
};
