#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>

// Owner of one open registry key. Every operation returns a Windows error
// code (0 = success); nothing throws. Every access mask passes through
// FilterRegistryAccess first. One thread at a time.
class CRegistry {
public:
    CRegistry() = default;
    virtual ~CRegistry() { Close(); }
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    LONG Create(HKEY root, const std::wstring& subKey, DWORD reserved, REGSAM access,
                SECURITY_ATTRIBUTES* security = nullptr, DWORD* disposition = nullptr);
    LONG Open(HKEY root, const std::wstring& subKey, REGSAM access, DWORD options = 0);
    // path: a root name of CRegistryRootKeyLookup, "\" and the subkey path.
    LONG OpenPath(const std::wstring& path, REGSAM access, DWORD options = 0);
    LONG Close();

    LONG SetString(const std::wstring& name, const std::wstring& text);
    LONG SetDword(const std::wstring& name, DWORD value);
    LONG SetBinary(const std::wstring& name, const void* data, DWORD size);
    LONG GetDword(const std::wstring& name, DWORD& value);
    LONG GetString(const std::wstring& name, std::wstring& text);

    HKEY hKey = nullptr;
};

// Root key names (upper case, long and short forms) to predefined roots.
class CRegistryRootKeyLookup {
public:
    CRegistryRootKeyLookup();
    virtual ~CRegistryRootKeyLookup() = default;

    // Case-insensitive; null when the name is unknown.
    HKEY LookupRoot(const std::wstring& name) const;

    static const CRegistryRootKeyLookup& Instance();

private:
    std::unordered_map<std::wstring, HKEY> m_roots;
};

// The registry view flags (KEY_WOW64_64KEY | KEY_WOW64_32KEY) that the
// running system does not accept: both on Windows 2000, none elsewhere.
DWORD RegistryViewMask();
// Removes the view flags that mask names from access.
constexpr REGSAM ApplyRegistryViewMask(REGSAM access, DWORD mask)
{
    return access & ~mask;
}
inline REGSAM FilterRegistryAccess(REGSAM access)
{
    return ApplyRegistryViewMask(access, RegistryViewMask());
}
