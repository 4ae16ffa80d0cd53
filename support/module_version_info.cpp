/*
 * Fills the values of a CModuleVersionInfo from a file's version resource. The size query decides
 * whether the file has one; the block that is read is then parsed, and its strings are mapped into
 * the dictionary.
 */
#include "support/module_version_info.h"

#include <windows.h>
#include <winver.h>

#include <vector>

#include "support/version_resource.h"

bool CModuleVersionInfo::Load(const std::wstring& fileName)
{
    values.RemoveAll();
    if (fileName.empty()) return false;

    std::wstring name = fileName;
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), &unused);
    // A zero size is retried once through the file's short name before giving up.
    if (size == 0) {
        wchar_t shortName[MAX_PATH] = {};
        DWORD length = GetShortPathNameW(fileName.c_str(), shortName, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        name = shortName;
        size = GetFileVersionInfoSizeW(name.c_str(), &unused);
        if (size == 0) return false;
    }

    // uint32_t elements keep the block 4-byte aligned, as the walk expects.
    std::vector<uint32_t> buffer((size + 3) / 4);
    // If the read fails, the values stay empty, yet Load still returns true.
    if (GetFileVersionInfoW(name.c_str(), 0, size, buffer.data())) {
        CVersionInfo info;
        info.ParseBlock(reinterpret_cast<const uint8_t*>(buffer.data()), size);
        MapVersionStrings(info, values);
    }
    RemoveVersionBlanks(values);
    return true;
}
