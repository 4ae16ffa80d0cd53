/*
 * Resolves Windows Installer entry points by name from the system copy of msi.dll and calls them
 * through typed function pointers. Each wrapper looks up its export on every call, so Load must
 * succeed first. When an export is missing, SetInternalUI does nothing and the other two return
 * 1603.
 */
#include "install/msi_installer.h"

#include "framework/library_search.h"
#include "install/install_rules.h"
#include "support/errors.h"

namespace {

template <typename Function>
Function As(FARPROC address)
{
    // Goes through void* so that one function pointer type is not cast directly to another.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

bool MsiInstaller::Load()
{
    return module.Load(SystemLibraryPath(L"msi.dll"));
}

FARPROC MsiInstaller::GetEntryPoint(const std::wstring& name, bool wide)
{
    if (!module.handle) throw Exception(2, L"Cannot locate MSI library");
    // Wide entry points get the suffix, so "MsiInstallProduct" becomes "MsiInstallProductW".
    return module.GetProc(wide ? name + suffix : name);
}

void MsiInstaller::SetInternalUI(int level)
{
    using Function = INT(WINAPI*)(INT, HWND*);
    if (auto call = As<Function>(GetEntryPoint(L"MsiSetInternalUI", false))) call(level, nullptr);
}

uint32_t MsiInstaller::ConfigureProductEx(const std::wstring& productCode, int32_t installLevel, int32_t installState,
                                          const std::wstring& properties)
{
    using Function = UINT(WINAPI*)(const wchar_t*, int, int, const wchar_t*);
    auto call = As<Function>(GetEntryPoint(L"MsiConfigureProductEx", true));
    if (!call) return kMsiInstallFailure;
    return call(productCode.c_str(), installLevel, installState, properties.c_str());
}

uint32_t MsiInstaller::InstallProduct(const std::wstring& packagePath, const std::wstring& properties)
{
    using Function = UINT(WINAPI*)(const wchar_t*, const wchar_t*);
    auto call = As<Function>(GetEntryPoint(L"MsiInstallProduct", true));
    if (!call) return kMsiInstallFailure;
    return call(packagePath.c_str(), properties.c_str());
}
