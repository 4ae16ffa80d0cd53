/*
 * Checks the size and progress texts through tables of inputs and expected outputs, covering unit
 * boundaries, unknown totals and counts beyond 32 bits.
 */
#include "download/progress_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, SizesInDecimalUnits)
{
    // The cases at 1000 and 1000000 pin that each unit starts only above its limit.
    const struct {
        int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 bytes"},          {800, L"800 bytes"},      {1000, L"1000 bytes"},     {1001, L"1.00 KB"},
        {1250, L"1.25 KB"},       {999999, L"1000.00 KB"},  {1000000, L"1000.00 KB"}, {1000001, L"1.00 MB"},
        {1250000, L"1.25 MB"},    {5000000, L"5.00 MB"},    {-1, L"-1 bytes"},
        {5000000000LL, L"5000.00 MB"},
    };
    // Streaming the input into the failure message names the failing row.
    for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(ProgressText, ProgressLine)
{
    // Percent is checked apart from text, since an unknown total keeps the bar at 0 while the text
    // leaves the percentage out.
    const struct {
        int64_t bytes;
        int64_t total;
        int percent;
        const wchar_t* text;
    } cases[] = {
        {1250000, 5000000, 25, L"1.25 MB of 5.00 MB copied (25% done)"},
        {800, 800, 100, L"800 bytes of 800 bytes copied (100% done)"},
        {0, 800, 0, L"0 bytes of 800 bytes copied (0% done)"},
        {799, 800, 99, L"799 bytes of 800 bytes copied (99% done)"},
        // Larger than 32 bits.
        {3000000000LL, 6000000000LL, 50, L"3000.00 MB of 6000.00 MB copied (50% done)"},
        // Unknown size: no total and no percentage.
        {1250000, -1, 0, L"1.25 MB copied"},
        {10, 0, 0, L"10 bytes copied"},
        // More than announced stays at the end of the bar.
        {900, 800, 100, L"900 bytes of 800 bytes copied (100% done)"},
    };
    for (const auto& c : cases) {
        const ProgressDisplay display = FormatProgress(c.bytes, c.total);
        EXPECT_EQ(display.percent, c.percent) << c.bytes << "/" << c.total;
        EXPECT_EQ(display.text, c.text) << c.bytes << "/" << c.total;
    }
}

}  // namespace
