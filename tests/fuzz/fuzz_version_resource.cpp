// Version-resource parser: any bytes, in a 4-byte-aligned buffer of exactly
// their size, must parse without reading outside it, and the mapped strings
// must keep the module reader's guarantees.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "support/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // new[] aligns for any object; the fuzzer's own buffer need not be.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    if (size) std::memcpy(block.get(), data, size);

    CVersionInfo info;
    if (!info.ParseBlock(block.get(), size)) __builtin_trap();
    const CStringFileInfo& fileInfo = info.stringFileInfo;
    if (fileInfo.tablesByName.size() > fileInfo.tables.size()) __builtin_trap();
    for (const auto& table : fileInfo.tables)
        if (table->stringsByKey.size() > table->strings.size()) __builtin_trap();

    CDictionary values;
    MapVersionStrings(info, values);
    RemoveVersionBlanks(values);
    if (values.Get(L"file_version").find(L' ') != std::wstring::npos) __builtin_trap();
    if (values.Get(L"product_version").find(L' ') != std::wstring::npos) __builtin_trap();
    if (values.GetCount() > 12) __builtin_trap();
    return 0;
}
