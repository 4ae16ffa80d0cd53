#include "service/package_file_rules.h"

namespace {

bool HoldsAfterFirst(const std::wstring& text, const wchar_t* part)
{
    const size_t at = text.find(part);
    return at != std::wstring::npos && at > 0;
}

}  // namespace

bool IsFileParameter(const std::wstring& key)
{
    return HoldsAfterFirst(key, L"_install") || HoldsAfterFirst(key, L"_config");
}

std::wstring AlternatesParameter(const std::wstring& key)
{
    const size_t underscore = key.size() > 1 ? key.find(L'_', 1) : std::wstring::npos;
    if (underscore == std::wstring::npos) return L"alturls";
    return key.substr(0, underscore + 1) + L"alturls";
}

std::wstring FileNameFromUrl(const std::wstring& url)
{
    const size_t slash = url.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0) return url;
    return url.substr(slash + 1);
}
