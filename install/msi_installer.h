#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "install/win_module.h"

// The Windows Installer entry points that change the machine, resolved by
// name from the system's installer library on every call. Load() first; a
// wrapper called before a successful Load() throws Exception (2, "Cannot
// locate MSI library"). Main thread only.
class MsiInstaller {
public:
    MsiInstaller() = default;
    virtual ~MsiInstaller() = default;
    MsiInstaller(const MsiInstaller&) = delete;
    MsiInstaller& operator=(const MsiInstaller&) = delete;

    // Loads "msi.dll" from the system folder; true on success.
    bool Load();
    // The export name, or name + suffix when wide; null when absent.
    FARPROC GetEntryPoint(const std::wstring& name, bool wide);

    // The entry points. An entry point the library lacks does nothing, and
    // the two that return a result give ERROR_INSTALL_FAILURE (1603).
    void SetInternalUI(int level);
    uint32_t ConfigureProductEx(const std::wstring& productCode, int32_t installLevel, int32_t installState,
                                const std::wstring& properties);
    uint32_t InstallProduct(const std::wstring& packagePath, const std::wstring& properties);

    std::wstring suffix = L"W";
    CWinModule module;
};
