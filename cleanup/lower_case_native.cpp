#include "cleanup/lower_case.h"

#include <cwctype>

void LowerCase(std::wstring& text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
}
