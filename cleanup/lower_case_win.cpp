#include "cleanup/lower_case.h"

#include <windows.h>

void LowerCase(std::wstring& text)
{
    if (text.empty()) return;
    // Lower-case mapping keeps the length; the mapping fails only for bad
    // arguments, which would leave the text as it was.
    std::wstring lower(text.size(), L'\0');
    const int length = static_cast<int>(text.size());
    if (LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, text.data(), length, lower.data(), length) == length)
        text.swap(lower);
}
