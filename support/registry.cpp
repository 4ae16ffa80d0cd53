/*
 * Wraps one registry key handle with string, DWORD and binary accessors. A key opens either from a
 * root handle or from a text path whose first part names the root. Every access mask first loses
 * the view flags the running system rejects, a mask fixed once during static initialisation from
 * the Windows version. Root names resolve through one shared lookup table that is built on first
 * use.
 */
#include "support/registry.h"

#include <cwctype>

#include "support/win_version.h"

namespace {
// Computed during static initialisation, before the application starts.
const DWORD g_registryViewMask = CWinVersion::IsWindows2000() ? 0x300 : 0;
}

DWORD RegistryViewMask()
{
    return g_registryViewMask;
}

LONG CRegistry::Create(HKEY root, const std::wstring& subKey, DWORD reserved, REGSAM access,
                       SECURITY_ATTRIBUTES* security, DWORD* disposition)
{
    // Closing first releases any key held from an earlier call, so one object can be opened again.
    Close();
    return RegCreateKeyExW(root, subKey.c_str(), reserved, const_cast<wchar_t*>(L""), REG_OPTION_NON_VOLATILE,
                           FilterRegistryAccess(access), security, &hKey, disposition);
}

LONG CRegistry::Open(HKEY root, const std::wstring& subKey, REGSAM access, DWORD options)
{
    Close();
    LONG result = RegOpenKeyExW(root, subKey.c_str(), options, FilterRegistryAccess(access), &hKey);
    // A failed open leaves hKey null, so later calls cannot use a stale handle.
    if (result != ERROR_SUCCESS) hKey = nullptr;
    return result;
}

LONG CRegistry::OpenPath(const std::wstring& path, REGSAM access, DWORD options)
{
    const size_t slash = path.find(L'\\');
    const std::wstring rootName = path.substr(0, slash);
    // "HKLM\\Software\\X" splits into "HKLM" and "Software\\X". A path without "\\" is the root
    // name alone, with an empty subkey.
    const std::wstring subKey = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    HKEY root = CRegistryRootKeyLookup::Instance().LookupRoot(rootName);
    if (!root) {
        Close();
        // An unknown root name still closes any key held before.
        return ERROR_INVALID_HANDLE;
    }
    return Open(root, subKey, access, options);
}

LONG CRegistry::Close()
{
    LONG result = RegCloseKey(hKey);
    hKey = nullptr;
    return result;
}

LONG CRegistry::SetString(const std::wstring& name, const std::wstring& text)
{
    // The byte count includes the terminator: "ab" is stored as 3 characters, which is 6 bytes.
    return RegSetValueExW(hKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG CRegistry::SetDword(const std::wstring& name, DWORD value)
{
    return RegSetValueExW(hKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LONG CRegistry::SetBinary(const std::wstring& name, const void* data, DWORD size)
{
    return RegSetValueExW(hKey, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

LONG CRegistry::GetDword(const std::wstring& name, DWORD& value)
{
    // size passes the buffer size in and receives the stored size.
    DWORD size = sizeof(value);
    return RegQueryValueExW(hKey, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
}

LONG CRegistry::GetString(const std::wstring& name, std::wstring& text)
{
    text.clear();
    DWORD type = 0;
    DWORD size = 0;
    // The first query only asks for the size; an empty value returns success with an empty text.
    LONG result = RegQueryValueExW(hKey, name.c_str(), nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS || size == 0) return result;
    // One spare character keeps an odd byte count or a missing terminator inside the buffer.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    // A size of 7 bytes gives 7 / 2 + 1 = 4 characters, which is 8 bytes, so reading up to size
    // bytes stays inside the buffer.
    DWORD read = size;
    result = RegQueryValueExW(hKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read);
    if (result != ERROR_SUCCESS) return result;
    // Every type ends at its first terminator: an expandable string keeps no
    // stored terminator inside the text (nor is it expanded).
    buffer.resize(read / sizeof(wchar_t));
    // A multi-string value therefore yields only its first string.
    if (size_t nul = buffer.find(L'\0'); nul != std::wstring::npos) buffer.resize(nul);
    text = buffer;
    return result;
}

CRegistryRootKeyLookup::CRegistryRootKeyLookup()
    : m_roots{
          {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},       {L"HKLM", HKEY_LOCAL_MACHINE},
          {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},         {L"HKCU", HKEY_CURRENT_USER},
          {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},         {L"HKCR", HKEY_CLASSES_ROOT},
          {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},     {L"HKCC", HKEY_CURRENT_CONFIG},
          {L"HKEY_USERS", HKEY_USERS},                       {L"HKUS", HKEY_USERS},
          {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA}, {L"HKPD", HKEY_PERFORMANCE_DATA},
          {L"HKEY_DYN_DATA", HKEY_DYN_DATA},                 {L"HKDD", HKEY_DYN_DATA},
      }
{
}

HKEY CRegistryRootKeyLookup::LookupRoot(const std::wstring& name) const
{
    std::wstring upper = name;
    // The table keys are upper case, so upper-casing lets "hklm" and "HKLM" find the same entry.
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    auto it = m_roots.find(upper);
    return it == m_roots.end() ? nullptr : it->second;
}

const CRegistryRootKeyLookup& CRegistryRootKeyLookup::Instance()
{
    // Built once on the first call, and shared by every OpenPath after that.
    static const CRegistryRootKeyLookup lookup;
    return lookup;
}
