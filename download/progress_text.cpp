/*
 * Turns byte counts into the progress dialog's texts, scaling sizes to KB or MB with two decimals
 * and deriving a bar position from bytes and total.
 */
#include "download/progress_text.h"

#include <algorithm>

#include "support/decimal_text.h"

namespace {

std::wstring FormatFraction(double value, const wchar_t* unit)
{
    return DecimalText(value, 2) + L" " + unit;
}

}  // namespace

std::wstring FormatSize(int64_t bytes)
{
    // Limits are strict: exactly 1000000 bytes shows as 1000.00 KB.
    if (bytes > 1000000) return FormatFraction(static_cast<double>(bytes) / 1000000, L"MB");
    if (bytes > 1000) return FormatFraction(static_cast<double>(bytes) / 1000, L"KB");
    return DecimalText(bytes) + L" bytes";
}

ProgressDisplay FormatProgress(int64_t bytes, int64_t total)
{
    ProgressDisplay display;
    if (total <= 0) {
        display.text = FormatSize(bytes) + L" copied";
        return display;
    }
    const double percent = static_cast<double>(bytes) / static_cast<double>(total) * 100;
    // Clamping keeps overshoot in range: 900 of 800 gives 112.5, shown as 100.
    display.percent = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    display.text = FormatSize(bytes) + L" of " + FormatSize(total) + L" copied (" + DecimalText(display.percent) +
                   L"% done)";
    return display;
}
