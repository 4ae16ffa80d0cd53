#pragma once

#include <cstdint>
#include <string>

#include "support/unique_id.h"
#include "support/version_number.h"

// Product code (a GUID in braces) of the installed product, empty when the
// product is not installed. Written once during start-up, read afterwards.
extern std::wstring g_strInstalledProductCode;

// The component that every version of the product owns.
inline constexpr wchar_t kProductComponentCode[] = L"{C648330C-BC8E-4F4B-9674-D99F86556244}";

// A product information value (MsiGetProductInfo) of any length. Returns the
// Windows Installer result; value is meaningful only on 0.
uint32_t GetProductInfo(const CUniqueID& productCode, const std::wstring& property, std::wstring& value);

// Version of the installed product; 0.0.0.0 when it is not installed or
// cannot be read.
CVersionNumber GetInstalledVersion();
