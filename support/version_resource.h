#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dictionary.h"
#include "framework/object.h"

// Tree parser for the standard version-resource layout (VS_VERSIONINFO with
// its StringFileInfo, string tables and strings). Every walk is bounded by
// the buffer it was given: a truncated or malformed block ends the walk of
// its parent, keeping what was read before it.

class CVersionInfoString : public CObject {
public:
    std::wstring key;
    std::wstring value;
};

class CStringTable : public CObject {
public:
    std::vector<std::unique_ptr<CVersionInfoString>> strings;  // resource order
    std::unordered_map<std::wstring, CVersionInfoString*> stringsByKey;  // last one wins
    std::wstring name;  // language and code page, e.g. 040904b0
};

class CStringFileInfo : public CObject {
public:
    std::vector<std::unique_ptr<CStringTable>> tables;
    std::unordered_map<std::wstring, CStringTable*> tablesByName;
};

class CVersionInfo : public CObject {
public:
    // Fills stringFileInfo from the resource bytes; block must be 4-byte
    // aligned (as the system's version buffers are). Always true.
    bool ParseBlock(const uint8_t* block, size_t size);

    CStringFileInfo stringFileInfo;
};

// Copies the strings of the first string table into values under the fixed
// lower-case keys ("FileVersion" -> "file_version", ...); other keys are ignored.
void MapVersionStrings(const CVersionInfo& info, CValueAccessor& values);
// Removes every blank from "product_version" and "file_version" (so that
// "6, 0, 2900, 5512" reads as a version); both keys exist afterwards.
void RemoveVersionBlanks(CValueAccessor& values);
