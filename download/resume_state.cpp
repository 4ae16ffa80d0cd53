/*
 * Tracks which byte ranges of a download have been written, and saves and restores them with the
 * URL, size and validator in a line-based text format. CByteRanges keeps its ranges sorted and
 * merged, so Missing can list the gaps in one pass and PlanMissingRanges can cut those gaps into
 * segments. Formatting refuses anything the parser would reject, and parsing replaces the caller's
 * state only once every line has checked out.
 */
#include "download/resume_state.h"

#include <algorithm>

namespace {

constexpr char kMagic[] = "KXRESUME 1";
// A state file holds few ranges (one or two per segment of the last run);
// many more is no file this program wrote.
constexpr size_t kMaxRanges = 4096;

// Printable ASCII only, so every character round-trips through the one-byte file text.
bool IsPrintable(wchar_t c) { return c >= 0x20 && c <= 0x7E; }

bool Narrow(const std::wstring& text, std::string& out)
{
    out.clear();
    for (const wchar_t c : text) {
        if (!IsPrintable(c)) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

std::string Decimal(uint64_t value)
{
    char digits[21];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::string out;
    while (count > 0) out.push_back(digits[--count]);
    return out;
}

bool ParseDecimal(const std::string& text, uint64_t& value)
{
    // Leading zeros are refused, giving each number one spelling, and more than 20 digits cannot
    // fit 64 bits.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Overflow test before multiplying: for result 1844674407370955161, digit 5 is accepted
        // and digit 6 refused, so 18446744073709551616 fails.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

// Splits text into lines ending in "\n"; false when the last has no end.
bool SplitLines(const std::string& text, std::vector<std::string>& lines)
{
    // Empty text gives no lines and true; the caller's line count check rejects it.
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// "key value": the value of a line with that key.
bool Value(const std::string& line, const char* key, std::string& value)
{
    const std::string prefix = std::string(key) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    value = line.substr(prefix.size());
    for (const char c : value)
        if (!IsPrintable(static_cast<unsigned char>(c))) return false;
    // An empty value does not count as having the key.
    return !value.empty();
}

}  // namespace

void CByteRanges::Add(uint64_t start, uint64_t end)
{
    // Empty or inverted ranges are ignored.
    if (start >= end) return;
    // The first range that ends at or after start; everything from it that
    // begins at or before end merges with the new one.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), start,
                                  [](const CByteRange& range, uint64_t at) { return range.end < at; });
    auto last = first;
    // Touching ranges merge too: adding [10,20) to [0,10) and [20,30) leaves the single range
    // [0,30).
    while (last != m_ranges.end() && last->start <= end) {
        start = std::min(start, last->start);
        end = std::max(end, last->end);
        ++last;
    }
    // erase returns the position where the merged range belongs, keeping the list sorted.
    first = m_ranges.erase(first, last);
    m_ranges.insert(first, CByteRange{start, end});
}

void CByteRanges::Add(const CByteRanges& other)
{
    for (const CByteRange& range : other.m_ranges) Add(range.start, range.end);
}

uint64_t CByteRanges::Bytes() const
{
    uint64_t total = 0;
    for (const CByteRange& range : m_ranges) total += range.end - range.start;
    return total;
}

std::vector<CByteRange> CByteRanges::Missing(uint64_t size) const
{
    std::vector<CByteRange> gaps;
    uint64_t at = 0;
    for (const CByteRange& range : m_ranges) {
        // Ranges from size on are ignored; a range running past size moves at beyond it, so no
        // tail gap follows. With [10,20) and [30,40) of size 50, the gaps are [0,10), [20,30) and
        // [40,50).
        if (range.start >= size) break;
        if (range.start > at) gaps.push_back({at, range.start});
        at = std::max(at, range.end);
    }
    if (at < size) gaps.push_back({at, size});
    return gaps;
}

EValidatorKind ChooseValidator(const std::wstring& etag, const std::wstring& lastModified, std::wstring& validator)
{
    std::string ignored;
    // A strong entity tag is a quoted string; If-Range takes no weak one.
    if (etag.size() >= 2 && etag.front() == L'"' && etag.back() == L'"' && Narrow(etag, ignored)) {
        validator = etag;
        return EValidatorKind::kETag;
    }
    // A Last-Modified text is the fallback when there is no strong tag; it too must be printable
    // ASCII.
    if (!lastModified.empty() && Narrow(lastModified, ignored)) {
        validator = lastModified;
        return EValidatorKind::kLastModified;
    }
    validator.clear();
    return EValidatorKind::kNone;
}

std::string FormatResumeState(const CResumeState& state)
{
    std::string url;
    std::string validator;
    // An empty result stands for state the parser would not accept: no size, no validator,
    // non-printable text or too many ranges.
    if (state.size == 0 || state.validatorKind == EValidatorKind::kNone || !Narrow(state.url, url) || url.empty() ||
        !Narrow(state.validator, validator) || validator.empty() || state.written.Ranges().size() > kMaxRanges)
        return std::string();
    std::string text = std::string(kMagic) + "\n";
    text += "url " + url + "\n";
    text += "size " + Decimal(state.size) + "\n";
    text += (state.validatorKind == EValidatorKind::kETag ? "etag " : "last-modified ") + validator + "\n";
    for (const CByteRange& range : state.written.Ranges()) {
        // A range past the file's size would fail parsing, so it also yields an empty result.
        if (range.end > state.size) return std::string();
        text += "range " + Decimal(range.start) + " " + Decimal(range.end) + "\n";
    }
    text += "end\n";
    return text;
}

bool ParseResumeState(const std::string& text, CResumeState& state)
{
    std::vector<std::string> lines;
    // Five lines at least: magic, url, size, validator and end, with any range lines between the
    // last two.
    if (!SplitLines(text, lines) || lines.size() < 5 || lines[0] != kMagic || lines.back() != "end") return false;
    CResumeState parsed;
    std::string value;
    if (!Value(lines[1], "url", value)) return false;
    parsed.url.assign(value.begin(), value.end());
    if (!Value(lines[2], "size", value) || !ParseDecimal(value, parsed.size) || parsed.size == 0) return false;
    if (Value(lines[3], "etag", value))
        parsed.validatorKind = EValidatorKind::kETag;
    else if (Value(lines[3], "last-modified", value))
        parsed.validatorKind = EValidatorKind::kLastModified;
    else
        return false;
    parsed.validator.assign(value.begin(), value.end());
    // The subtraction cannot wrap, as at least five lines were checked above.
    if (lines.size() - 5 > kMaxRanges) return false;
    uint64_t previousEnd = 0;
    bool first = true;
    for (size_t i = 4; i + 1 < lines.size(); ++i) {
        if (!Value(lines[i], "range", value)) return false;
        const size_t blank = value.find(' ');
        uint64_t start = 0;
        uint64_t end = 0;
        if (blank == std::string::npos || !ParseDecimal(value.substr(0, blank), start) ||
            !ParseDecimal(value.substr(blank + 1), end))
            return false;
        // As written: ascending, apart (touching ranges are one), within the file.
        if (start >= end || end > parsed.size || (!first && start <= previousEnd)) return false;
        parsed.written.Add(start, end);
        previousEnd = end;
        first = false;
    }
    // The caller's state is replaced only when every line passed.
    state = std::move(parsed);
    return true;
}

std::wstring ResumeStatePath(const std::wstring& partialPath) { return partialPath + L".state"; }

std::wstring IfRangeHeader(const CResumeState& state) { return L"If-Range: " + state.validator; }

std::vector<CByteRange> PlanMissingRanges(const std::vector<CByteRange>& missing, uint64_t minSegmentSize,
                                          uint32_t maxSegments)
{
    uint64_t total = 0;
    for (const CByteRange& gap : missing) total += gap.end - gap.start;
    // Zero segments is treated as one.
    const uint64_t slots = std::max<uint32_t>(maxSegments, 1);
    // share is the target size of a piece: total over slots, but never below minSegmentSize.
    const uint64_t share = std::max<uint64_t>({total / slots, minSegmentSize, 1});
    std::vector<CByteRange> plan;
    for (size_t g = 0; g < missing.size(); ++g) {
        const CByteRange& gap = missing[g];
        const uint64_t length = gap.end - gap.start;
        uint64_t pieces = std::max<uint64_t>(length / share, 1);
        // Never more ranges than slots while the gaps leave room: each gap
        // still to come keeps one.
        const uint64_t reserved = plan.size() + (missing.size() - g - 1);
        // Example: gaps [0,100) and [200,300) with 4 slots and minimum 10 give share 50; the first
        // gap gets 2 pieces with room left, the second then gets 2, and the plan is four ranges of
        // 50.
        pieces = std::min(pieces, reserved < slots ? slots - reserved : 1);
        const uint64_t piece = length / pieces;
        uint64_t start = gap.start;
        for (uint64_t i = 0; i < pieces; ++i) {
            // The last piece takes the remainder: a 101-byte gap in 2 pieces splits into 50 and
            // 51.
            const uint64_t end = i + 1 == pieces ? gap.end : start + piece;
            plan.push_back({start, end});
            start = end;
        }
    }
    return plan;
}
