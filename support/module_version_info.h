#pragma once

#include <string>

#include "app/dictionary.h"
#include "framework/object.h"

// The strings of a file's version resource under fixed lower-case keys
// ("file_version", "product_version", "company_name", ...).
class CModuleVersionInfo : public CObject {
public:
    CModuleVersionInfo() = default;
    explicit CModuleVersionInfo(const std::wstring& fileName) { Load(fileName); }

    // False only for an empty name or a file without version information;
    // a malformed resource gives true with fewer values.
    bool Load(const std::wstring& fileName);

    CDictionary values;
};
