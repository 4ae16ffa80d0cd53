#include "support/decimal_text.h"

std::wstring DecimalText(int64_t value)
{
    wchar_t digits[24];
    wchar_t* end = digits + 24;
    wchar_t* at = end;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--at = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--at = L'-';
    return std::wstring(at, end);
}
