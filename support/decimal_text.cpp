/*
 * Writes numbers as decimal text with integer arithmetic only.
 */
#include "support/decimal_text.h"

#include <bit>

std::wstring DecimalText(int64_t value)
{
    // 19 digits at most for 2^63, plus a sign.
    wchar_t digits[24];
    wchar_t* end = digits + 24;
    wchar_t* at = end;
    // Negation in unsigned arithmetic: INT64_MIN gives 2^63 with no signed overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--at = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--at = L'-';
    return std::wstring(at, end);
}

std::wstring DecimalText(double value, int places)
{
    // The double is mantissa * 2^exponent exactly; times 10^places that is
    // mantissa * 5^places * 2^(exponent + places), which integer arithmetic
    // rounds without the error a scaled double would add.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = bits >> 63;
    const int exponentField = static_cast<int>(bits >> 52 & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    // A zero exponent field marks a subnormal, which has no implicit leading bit and a fixed
    // exponent.
    int exponent = -1074;
    if (exponentField != 0) {
        mantissa |= uint64_t(1) << 52;
        // 1075 is the bias, 1023, plus the 52 fraction bits.
        exponent = exponentField - 1075;
    }
    uint64_t scale = 1;
    for (int i = 0; i < places; ++i) {
        mantissa *= 5;
        scale *= 10;
    }
    const int shift = exponent + places;
    uint64_t scaled = 0;
    if (shift >= 0) {
        scaled = mantissa << shift;
    } else if (shift > -64) {
        const unsigned right = static_cast<unsigned>(-shift);
        scaled = mantissa >> right;
        const uint64_t rest = mantissa & ((uint64_t(1) << right) - 1);
        const uint64_t half = uint64_t(1) << (right - 1);
        // Half to even: with a right shift of 1, a rest of 1 is an exact tie and rounds up only
        // when scaled is odd.
        if (rest > half || (rest == half && (scaled & 1))) ++scaled;
    }
    std::wstring text = negative ? L"-" : L"";
    text += DecimalText(static_cast<int64_t>(scaled / scale));
    if (places > 0) {
        // Adding scale keeps the leading zeros: 5 with a scale of 100 gives "105", and dropping
        // the first digit leaves "05".
        const std::wstring fraction = DecimalText(static_cast<int64_t>(scaled % scale + scale));
        text += L'.';
        text.append(fraction, 1, std::wstring::npos);
    }
    return text;
}
