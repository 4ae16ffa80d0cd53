#include "support/file_path.h"

namespace {
const wchar_t kLongPathPrefix[] = L"\\\\?\\";
}

void CFilePath::FromString(const std::wstring& path)
{
    // The runtime's classic splitter rules: a drive is a letter-and-colon
    // pair at the start; the directory runs to the last "\" or "/"; the
    // extension starts at the last "." of what follows.
    size_t at = 0;
    if (path.size() >= 2 && path[1] == L':') {
        drive += path.substr(0, 2);
        at = 2;
    }
    size_t lastSeparator = path.find_last_of(L"\\/");
    if (lastSeparator != std::wstring::npos && lastSeparator >= at) {
        directory += path.substr(at, lastSeparator + 1 - at);
        at = lastSeparator + 1;
    }
    std::wstring name = path.substr(at);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        extension += name.substr(dot);
        name.resize(dot);
    }
    fileName += name;
}

bool AddLongPathPrefix(std::wstring& path)
{
    if (path.size() < 260 || path.rfind(kLongPathPrefix, 0) == 0) return false;
    path.insert(0, kLongPathPrefix);
    return true;
}
