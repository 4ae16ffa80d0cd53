#include "support/decimal_text.h"

#include <cstdio>
#include <cwchar>

#include <gtest/gtest.h>

namespace {

// The C library's text of the same value: the rounding the program's own
// formatting must reproduce digit for digit.
std::wstring PrintfText(double value, int places)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*f", places, value);
    return text;
}

TEST(DecimalText, Integers)
{
    const struct {
        int64_t value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"}, {7, L"7"}, {-7, L"-7"}, {1000, L"1000"}, {INT64_MAX, L"9223372036854775807"},
        {INT64_MIN, L"-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecimalText(c.value), c.text) << c.value;
}

TEST(DecimalText, FractionsRoundLikePrintf)
{
    // Exact binary ties (0.125, 2.5), values just under a decimal tie
    // (1.005 is stored as 1.00499...), just over one (0.015 is 0.01500...02),
    // carries into the integer part, tiny and large values, negatives.
    const double values[] = {0.0,    0.125,  0.375,   2.5,      3.5,       1.005,  2.675,     0.015,
                             0.995,  9.995,  99.995,  999.999,  1e-300,    5e-324, 123456.789, 1e15,
                             -0.125, -1.005, -0.001,  1.25,     1000.0,    1.0 / 3, 2.0 / 3,   4503599627370.5};
    for (const double value : values)
        for (int places = 0; places <= 4; ++places)
            EXPECT_EQ(DecimalText(value, places), PrintfText(value, places)) << value << " places " << places;
}

TEST(DecimalText, ByteCountsInUnitsRoundLikePrintf)
{
    // What the progress dialog divides: every byte count in stretches around
    // the ties of both units, and a spread over the range.
    for (int64_t base : {1000LL, 1005LL, 2675LL, 999000LL, 1000000LL, 1005000LL, 2675000LL, 987654321LL}) {
        for (int64_t bytes = base - 40; bytes <= base + 40; ++bytes) {
            for (double unit : {1000.0, 1000000.0}) {
                const double value = static_cast<double>(bytes) / unit;
                ASSERT_EQ(DecimalText(value, 2), PrintfText(value, 2)) << bytes << " / " << unit;
            }
        }
    }
    for (int64_t bytes = 1; bytes < 50000000000LL; bytes = bytes * 3 + 7) {
        for (double unit : {1000.0, 1000000.0}) {
            const double value = static_cast<double>(bytes) / unit;
            ASSERT_EQ(DecimalText(value, 2), PrintfText(value, 2)) << bytes << " / " << unit;
        }
    }
}

}  // namespace
