#include "download/target_path.h"

namespace {
#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';
#else
constexpr wchar_t kSeparator = L'/';
#endif

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
}  // namespace

std::wstring ParentFolder(const std::wstring& path)
{
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    // "C:\name" and "/name": the folder is the root itself, separator included.
    const bool root = last == 0 || (last == 2 && path[1] == L':');
    return path.substr(0, root ? last + 1 : last);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    return folder + kSeparator + name;
}
