/*
 * Reads installed-product information from Windows Installer. A property query grows its buffer
 * when the value is long, and the installed version is built on that query from the global product
 * code.
 */
#include "install/installer_queries.h"

#include <windows.h>

#include <msi.h>

#include <algorithm>

std::wstring g_strInstalledProductCode;

uint32_t GetProductInfo(const CUniqueID& productCode, const std::wstring& property, std::wstring& value)
{
    const std::wstring code = productCode.Format(true, true);
    std::wstring buffer(256, L'\0');
    DWORD length = static_cast<DWORD>(buffer.size());
    UINT result = MsiGetProductInfoW(code.c_str(), property.c_str(), buffer.data(), &length);
    // ERROR_MORE_DATA reports the length without the terminator, so one extra character is
    // allocated for the retry.
    if (result == ERROR_MORE_DATA) {
        buffer.resize(length + 1);
        length = static_cast<DWORD>(buffer.size());
        result = MsiGetProductInfoW(code.c_str(), property.c_str(), buffer.data(), &length);
    }
    if (result == ERROR_SUCCESS) value.assign(buffer.data(), std::min<size_t>(length, buffer.size()));
    return result;
}

CVersionNumber GetInstalledVersion()
{
    CVersionNumber version;
    std::wstring text;
    if (GetProductInfo(CUniqueID(g_strInstalledProductCode), L"VersionString", text) == ERROR_SUCCESS)
        version.FromString(text);
    return version;
}
