// The cleanup's decision over any name and image path: lines of the input
// are the image name, the image path and the command line. The path
// normalisation only ever drops a prefix, spared names and spared paths
// are never targets, and the calling process is never selected.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cleanup/target_lookup.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

// The next line of text from at on, moving at past it.
std::wstring NextLine(const std::wstring& text, size_t& at)
{
    if (at >= text.size()) return std::wstring();
    const size_t end = std::min(text.find(L'\n', at), text.size());
    std::wstring line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

void CheckNormalize(const std::wstring& text)
{
    std::wstring path = text;
    NormalizePath(path);
    const size_t dropped = text.size() - path.size();
    if (path.size() > text.size() || text.compare(dropped, std::wstring::npos, path) != 0) __builtin_trap();
    if (dropped != 0 && dropped != 2 && dropped != 4 && dropped != 6) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CTargetLookup table;
    const std::wstring text = FuzzText(data, size);
    size_t at = 0;
    const std::wstring name = NextLine(text, at);
    const std::wstring imagePath = NextLine(text, at);
    const std::wstring commandLine = NextLine(text, at);
    CheckNormalize(text);
    CheckNormalize(name);
    CheckNormalize(imagePath);

    CProcessEnum::CProcessList list;
    list.emplace_back(name, commandLine, imagePath, 7);
    const CProcessEnum::CProcessEntry& entry = list.back();
    const bool target = IsTarget(table, entry);

    std::wstring normalName = entry.name;
    std::wstring normalPath = entry.imagePath;
    NormalizePath(normalName);
    NormalizePath(normalPath);
    const auto byName = table.m_map.find(normalName);
    const bool namedRow = byName != table.m_map.end() && byName->second.matchKind == CTargetRecord::kImageName;
    if (namedRow && target != (byName->second.action == CTargetRecord::kTerminate)) __builtin_trap();
    const auto byPath = table.m_map.find(normalPath);
    if (!namedRow && byPath != table.m_map.end() && byPath->second.matchKind == CTargetRecord::kFullPath &&
        target != (byPath->second.action == CTargetRecord::kTerminate))
        __builtin_trap();

    list.emplace_back(name, commandLine, imagePath, 8);
    const std::vector<uint32_t> selected = SelectTargets(table, list, 7);
    if (selected.size() != (target ? 1u : 0u) || (target && selected[0] != 8)) __builtin_trap();
    return 0;
}
