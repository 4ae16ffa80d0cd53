#include "support/version_number.h"

#include <cwctype>

#include "support/decimal_text.h"

namespace {

// Base-10 conversion with the C library's strtol rules for a 32-bit long:
// leading white space, an optional sign, digits up to the first non-digit,
// saturation at the 32-bit limits. The program is 32-bit, so long is too.
int32_t ToLong32(const std::wstring& token)
{
    size_t at = 0;
    while (at < token.size() && std::iswspace(static_cast<wint_t>(token[at]))) ++at;
    bool negative = false;
    if (at < token.size() && (token[at] == L'+' || token[at] == L'-')) negative = token[at++] == L'-';
    int64_t value = 0;
    for (; at < token.size() && token[at] >= L'0' && token[at] <= L'9'; ++at) {
        value = value * 10 + (token[at] - L'0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturated below
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

void CVersionNumber::FromString(const std::wstring& text)
{
    std::wstring work;
    work.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L' ') continue;
        work += c == L',' ? L'.' : c;
    }
    // The text is handled in a 256-character working buffer.
    if (work.size() > 255) work.resize(255);
    if (size_t nul = work.find(L'\0'); nul != std::wstring::npos) work.resize(nul);

    uint32_t* parts[] = {&major, &minor, &build, &revision};
    for (uint32_t* part : parts) *part = 0;
    size_t index = 0;
    size_t at = 0;
    while (index < 4) {
        at = work.find_first_not_of(L'.', at);
        if (at == std::wstring::npos) break;
        size_t end = work.find(L'.', at);
        if (end == std::wstring::npos) end = work.size();
        *parts[index++] = static_cast<uint32_t>(ToLong32(work.substr(at, end - at)));
        at = end;
    }
}

std::wstring CVersionNumber::ToString() const
{
    std::wstring text;
    for (uint32_t part : {major, minor, build, revision}) {
        if (!text.empty()) text += L'.';
        text += DecimalText(static_cast<int32_t>(part));
    }
    return text;
}

int CVersionNumber::Compare(const CVersionNumber& other) const
{
    const uint32_t mine[] = {major, minor, build, revision};
    const uint32_t theirs[] = {other.major, other.minor, other.build, other.revision};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] < theirs[i]) return -1;
        if (mine[i] > theirs[i]) return 1;
    }
    return 0;
}
