/*
 * Decisions of a segmented HTTP download that need no operating system: splitting a file into byte
 * ranges, the per-server connection limit for a plan, the Range headers of probe and segments,
 * when a failed segment starts again, and strict parsing of Content-Length and Content-Range
 * values. The functions share no state. ParseContentRange reads each number through ReadNumber,
 * which hands the digits to ParseContentLength, so both parsers take the same digits-only,
 * overflow-checked numbers.
 */
#include "download/segment_plan.h"

#include <algorithm>

#include "download/log_format.h"

std::vector<CSegmentRange> PlanSegments(uint64_t contentLength, bool acceptsRanges, uint64_t minSegmentSize,
                                        uint32_t maxSegments)
{
    // Without ranges, or with an unknown size, there is one range {0, contentLength}; a size of 0
    // gives {0, 0}, the open range read until the server ends the data.
    if (!acceptsRanges || contentLength == 0) return {{0, contentLength}};
    // The max with 1 keeps a minSegmentSize of 0 from dividing by zero.
    uint64_t count = contentLength / std::max<uint64_t>(minSegmentSize, 1);
    // At least one range (a file smaller than minSegmentSize gives 0 here) and at most
    // maxSegments, a maxSegments of 0 counting as 1: 10 000 000 / 1 024 000 = 9, clamped to 5.
    count = std::clamp<uint64_t>(count, 1, std::max<uint32_t>(maxSegments, 1));
    // Rounded down; the last range takes what the division leaves over.
    const uint64_t share = contentLength / count;
    std::vector<CSegmentRange> plan;
    plan.reserve(static_cast<size_t>(count));
    uint64_t start = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // 10 000 004 bytes in 5 ranges: shares of 2 000 000, and the last is [8 000 000, 10 000
        // 004).
        const uint64_t end = i + 1 == count ? contentLength : start + share;
        plan.push_back({start, end});
        start = end;
    }
    return plan;
}

uint32_t ConnectionLimitFor(size_t segmentCount)
{
    // Three or more segments ask for two connections above their count (5 segments: 7); one or two
    // keep the system's limit.
    return segmentCount > 2 ? static_cast<uint32_t>(segmentCount + 2) : 0;
}

std::wstring RangeHeader(uint64_t start, uint64_t end)
{
    // From offset 0 the plain request already returns the bytes from the start, so no header is
    // sent.
    if (start == 0) return std::wstring();
    return ExplicitRangeHeader(start, end);
}

std::wstring ExplicitRangeHeader(uint64_t start, uint64_t end)
{
    // The end is sent as the last byte position: one byte beyond this range,
    // which the next range also fetches; the server clamps the last range.
    if (end != 0) return FormatLogText(L"Range: bytes=%I64u-%I64u", {start, end});
    return FormatLogText(L"Range: bytes=%I64u-", {start});
}

bool IsEmptyResourceRange(const std::wstring& text)
{
    return text.size() == 9 && IsBytesRangeUnit(text.substr(0, 5)) && text.compare(5, 4, L" */0") == 0;
}

std::wstring ProbeRangeHeader(uint64_t bytes)
{
    // The last byte position is bytes - 1: 2 048 000 bytes ask for "0-2047999".
    return FormatLogText(L"Range: bytes=0-%I64u", {bytes - 1});
}

CRestartDecision DecideRestart(EDownloadError status, bool attemptReceivedData, uint64_t elapsedMs,
                               uint32_t retryInterval)
{
    // A failed read that made progress is a dropped connection: resume now.
    // One that made none would only fail again at once, so it waits too.
    if (status == kDownloadReadFailed && attemptReceivedData) return {true, 0};
    // Past the interval the restart is due now; else the pause is what is left: 1 000 ms into 5
    // 000 leaves 4 000.
    if (elapsedMs >= retryInterval) return {true, 0};
    return {false, static_cast<uint32_t>(retryInterval - elapsedMs)};
}

bool ParseContentLength(const std::wstring& text, uint64_t& value)
{
    if (text.empty()) return false;
    uint64_t result = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - L'0');
        // result * 10 + digit stays within 64 bits only while result <= (UINT64_MAX - digit) / 10;
        // value is written only after every digit passed, so it is untouched on failure.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool IsBytesRangeUnit(const std::wstring& text)
{
    static const wchar_t kBytes[] = L"bytes";
    if (text.size() != 5) return false;
    for (size_t i = 0; i < 5; ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != kBytes[i]) return false;
    }
    return true;
}

namespace {

// Reads the digits at text[at...] into value; false when there are none or
// they overflow.
bool ReadNumber(const std::wstring& text, size_t& at, uint64_t& value)
{
    const size_t begin = at;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') ++at;
    return at > begin && ParseContentLength(text.substr(begin, at - begin), value);
}

}  // namespace

bool ParseContentRange(const std::wstring& text, CContentRange& range)
{
    // The unit must be followed by a space at index 5; further spaces are skipped below.
    if (text.size() < 6 || !IsBytesRangeUnit(text.substr(0, 5)) || text[5] != L' ') return false;
    size_t at = 6;
    while (at < text.size() && text[at] == L' ') ++at;
    uint64_t start = 0;
    uint64_t last = 0;
    uint64_t size = 0;
    if (!ReadNumber(text, at, start) || at == text.size() || text[at++] != L'-') return false;
    // A last position below the first one is refused ("bytes 5-4/10").
    if (!ReadNumber(text, at, last) || last < start || at == text.size() || text[at++] != L'/') return false;
    // A "*" that is the whole rest of the text is an unknown size, stored as 0.
    if (at + 1 == text.size() && text[at] == L'*') {
        range = {start, last, 0};
        return true;
    }
    // The size must end the text and exceed the last position: "bytes 0-10/10" and "bytes 0-9/10 "
    // fail.
    if (!ReadNumber(text, at, size) || at != text.size() || last >= size) return false;
    range = {start, last, size};
    return true;
}
