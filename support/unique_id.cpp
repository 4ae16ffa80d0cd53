/*
 * Converts between 128-bit identifiers and their 8-4-4-4-12 hexadecimal text. Parsing checks
 * length and hyphen positions first, then reads each group into a scratch value that replaces the
 * output only when every digit is valid. Formatting writes fixed-width lower-case groups, and
 * CUniqueID adds brace stripping, upper case and a field-by-field numeric comparison on top.
 */
#include "support/unique_id.h"

#include <cwctype>

namespace {

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool ReadHex(const std::wstring& text, size_t at, size_t digits, uint32_t& value)
{
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        // Callers check the length first, so at + digits stays inside the text.
        int d = HexDigit(text[at + i]);
        if (d < 0) return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

void AppendHex(std::wstring& text, uint32_t value, int digits)
{
    static const wchar_t kDigits[] = L"0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

bool ParseUuidText(const std::wstring& text, UniqueIdValue& id)
{
    if (text.size() != 36 || text[8] != L'-' || text[13] != L'-' || text[18] != L'-' || text[23] != L'-')
        return false;
    UniqueIdValue parsed;
    uint32_t value;
    if (!ReadHex(text, 0, 8, value)) return false;
    parsed.data1 = value;
    if (!ReadHex(text, 9, 4, value)) return false;
    parsed.data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text, 14, 4, value)) return false;
    parsed.data3 = static_cast<uint16_t>(value);
    // Offsets of the eight two-digit bytes; the jump from 21 to 24 skips the hyphen at 23.
    static const size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, value)) return false;
        parsed.data4[i] = static_cast<uint8_t>(value);
    }
    id = parsed;
    return true;
}

std::wstring FormatUuidText(const UniqueIdValue& id)
{
    std::wstring text;
    text.reserve(36);
    AppendHex(text, id.data1, 8);
    text += L'-';
    AppendHex(text, id.data2, 4);
    text += L'-';
    AppendHex(text, id.data3, 4);
    text += L'-';
    for (size_t i = 0; i < 8; ++i) {
        // The hyphen after the first two bytes gives the 4-12 split of the last two groups.
        if (i == 2) text += L'-';
        AppendHex(text, id.data4[i], 2);
    }
    return text;
}

void CUniqueID::FromString(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L'{');
    size_t last = text.find_last_not_of(L'}');
    // "{}" leaves last before first, and text made only of "{" leaves first at npos; both become
    // empty and so fail to parse.
    std::wstring inner = first == std::wstring::npos || last < first ? std::wstring()
                                                                      : text.substr(first, last - first + 1);
    if (!ParseUuidText(inner, id)) id = UniqueIdValue();
}

std::wstring CUniqueID::Format(bool upperCase, bool braces) const
{
    std::wstring text = FormatUuidText(id);
    if (braces) text = L"{" + text + L"}";
    if (upperCase)
        for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

int CUniqueID::Compare(const CUniqueID& other) const
{
    // Fields compare as numbers, so a data1 of 0x100 sorts after 0xff whatever their byte order in
    // memory.
    auto order = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int c = order(id.data1, other.id.data1)) return c;
    if (int c = order(id.data2, other.id.data2)) return c;
    if (int c = order(id.data3, other.id.data3)) return c;
    for (size_t i = 0; i < 8; ++i)
        if (int c = order(id.data4[i], other.id.data4[i])) return c;
    return 0;
}
