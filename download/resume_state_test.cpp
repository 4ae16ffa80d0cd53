/*
 * Table-driven checks of the resume-state helpers: merging and gap-finding in CByteRanges, picking
 * an If-Range validator, writing the state text byte for byte and reading it back, refusing any
 * deviation from that text, splitting missing ranges over segments, and naming the state file.
 * Each test builds its inputs, calls one function and compares the result with a literal
 * expectation, so a change to the text format or the merge rules shows up as a failing literal
 * here.
 */
#include "download/resume_state.h"

#include <gtest/gtest.h>

namespace {

using Ranges = std::vector<CByteRange>;

// Trace of the fifth case: after {40,50}, {0,10} and {20,30} the set holds three ranges, and
// {5,45} overlaps all three, so they collapse into {0,50}. The sixth case shows that an empty
// range {5,5} and a backwards one {7,3} add nothing.
TEST(ByteRanges, AddMergesOverlappingAndTouchingRanges)
{
    const struct {
        Ranges added;
        Ranges expected;
    } cases[] = {
        {{{0, 10}}, {{0, 10}}},
        {{{10, 20}, {0, 5}}, {{0, 5}, {10, 20}}},
        {{{0, 10}, {10, 20}}, {{0, 20}}},
        {{{0, 10}, {5, 30}, {40, 50}}, {{0, 30}, {40, 50}}},
        {{{40, 50}, {0, 10}, {20, 30}, {5, 45}}, {{0, 50}}},
        {{{5, 5}, {7, 3}}, {}},
        {{{0, 100}, {20, 30}}, {{0, 100}}},
    };
    for (const auto& c : cases) {
        CByteRanges ranges;
        for (const CByteRange& range : c.added) ranges.Add(range.start, range.end);
        EXPECT_EQ(ranges.Ranges(), c.expected);
    }
}

// With nothing held, the whole [0,100) is missing. After [10,20) and [50,100) are held, the gaps
// are [0,10) and [20,50), and Bytes is 10 + 50 = 60.
TEST(ByteRanges, MissingIsTheRestOfTheFile)
{
    CByteRanges ranges;
    EXPECT_EQ(ranges.Missing(100), (Ranges{{0, 100}}));
    ranges.Add(10, 20);
    ranges.Add(50, 100);
    EXPECT_EQ(ranges.Missing(100), (Ranges{{0, 10}, {20, 50}}));
    EXPECT_EQ(ranges.Bytes(), 60u);
    ranges.Add(0, 10);
    ranges.Add(20, 50);
    EXPECT_TRUE(ranges.Missing(100).empty());
}

// A weak "W/" tag falls back to Last-Modified, while an unquoted or non-ASCII tag with no date
// gives kNone.
TEST(ResumeState, ValidatorPrefersAStrongEntityTag)
{
    const struct {
        const wchar_t* etag;
        const wchar_t* lastModified;
        EValidatorKind kind;
        const wchar_t* validator;
    } cases[] = {
        {L"\"5f-a\"", L"Tue, 01 Jan 2030 00:00:00 GMT", EValidatorKind::kETag, L"\"5f-a\""},
        {L"W/\"5f-a\"", L"Tue, 01 Jan 2030 00:00:00 GMT", EValidatorKind::kLastModified,
         L"Tue, 01 Jan 2030 00:00:00 GMT"},
        {L"", L"Tue, 01 Jan 2030 00:00:00 GMT", EValidatorKind::kLastModified, L"Tue, 01 Jan 2030 00:00:00 GMT"},
        {L"unquoted", L"", EValidatorKind::kNone, L""},
        {L"", L"", EValidatorKind::kNone, L""},
        {L"\"\u00e9\"", L"", EValidatorKind::kNone, L""},
    };
    for (const auto& c : cases) {
        // Seeding "old" shows the output is overwritten in every case, and even cleared to empty
        // when the result is kNone.
        std::wstring validator = L"old";
        EXPECT_EQ(ChooseValidator(c.etag, c.lastModified, validator), c.kind) << c.etag;
        EXPECT_EQ(validator, c.validator);
    }
}

// Must match kSampleText below line for line. The two ranges neither touch nor overlap, so they
// survive Add unmerged and appear as two range lines.
CResumeState SampleState()
{
    CResumeState state;
    state.url = L"http://127.0.0.6:8080/kx/setup.msi";
    state.size = 10000000;
    state.validatorKind = EValidatorKind::kETag;
    state.validator = L"\"65f1-989680\"";
    state.written.Add(0, 1500000);
    state.written.Add(2000000, 3200000);
    return state;
}

const char kSampleText[] =
    "KXRESUME 1\n"
    "url http://127.0.0.6:8080/kx/setup.msi\n"
    "size 10000000\n"
    "etag \"65f1-989680\"\n"
    "range 0 1500000\n"
    "range 2000000 3200000\n"
    "end\n";

// The second half drops the ranges and switches to Last-Modified, so its line must sit directly
// before "end".
TEST(ResumeState, WritesAndReadsBack)
{
    const CResumeState state = SampleState();
    EXPECT_EQ(FormatResumeState(state), kSampleText);
    CResumeState read;
    ASSERT_TRUE(ParseResumeState(kSampleText, read));
    EXPECT_EQ(read.url, state.url);
    EXPECT_EQ(read.size, state.size);
    EXPECT_EQ(read.validatorKind, EValidatorKind::kETag);
    EXPECT_EQ(read.validator, state.validator);
    EXPECT_EQ(read.written.Ranges(), state.written.Ranges());
    EXPECT_EQ(IfRangeHeader(read), L"If-Range: \"65f1-989680\"");

    CResumeState dated = state;
    dated.validatorKind = EValidatorKind::kLastModified;
    dated.validator = L"Tue, 01 Jan 2030 00:00:00 GMT";
    dated.written.Clear();
    const std::string text = FormatResumeState(dated);
    EXPECT_NE(text.find("\nlast-modified Tue, 01 Jan 2030 00:00:00 GMT\nend\n"), std::string::npos) << text;
    ASSERT_TRUE(ParseResumeState(text, read));
    EXPECT_EQ(read.validatorKind, EValidatorKind::kLastModified);
    EXPECT_TRUE(read.written.Empty());
}

// Each case breaks one condition while the rest of the sample stays valid: no validator, size 0, a
// non-ASCII URL, a newline inside the validator (which would split a line), and a range ending at
// 10000001, past the 10000000-byte size.
TEST(ResumeState, NothingIsWrittenWithoutValidatorSizeOrPlainUrl)
{
    CResumeState state = SampleState();
    state.validatorKind = EValidatorKind::kNone;
    EXPECT_EQ(FormatResumeState(state), "");
    state = SampleState();
    state.size = 0;
    EXPECT_EQ(FormatResumeState(state), "");
    state = SampleState();
    state.url = L"http://h/f\u00e9.msi";
    EXPECT_EQ(FormatResumeState(state), "");
    state = SampleState();
    state.validator = L"\"a\nb\"";
    EXPECT_EQ(FormatResumeState(state), "");
    state = SampleState();
    state.written.Add(9999999, 10000001);
    EXPECT_EQ(FormatResumeState(state), "");
}

// Every case alters one detail of a valid text. Setting url to "untouched" first checks that a
// refused parse leaves the state as it was.
TEST(ResumeState, RefusesAnythingElse)
{
    const std::string good = kSampleText;
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        // Only the first occurrence is replaced, so "\n" to "\r\n" changes just the first line
        // end, and that alone must already fail.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 1),                      // no final line end
        good.substr(0, good.size() - 4),                      // cut before "end"
        replaced("KXRESUME 1", "KXRESUME 2"),
        replaced("url http", "uri http"),
        replaced("size 10000000", "size 0"),
        replaced("size 10000000", "size 01"),
        replaced("size 10000000", "size -1"),
        replaced("size 10000000", "size 99999999999999999999"),
        replaced("size 10000000", "size 1e7"),
        replaced("etag ", "crc "),
        replaced("etag \"65f1-989680\"", "etag "),
        replaced("range 0 1500000", "range 1500000 0"),        // empty, backwards
        replaced("range 0 1500000", "range 0 1500000 7"),
        replaced("range 0 1500000", "range 0 2000000"),        // touches the next
        replaced("range 0 1500000", "range 0 2500000"),        // overlaps the next
        replaced("range 2000000 3200000", "range 2000000 10000001"),  // beyond the size
        replaced("range 0 1500000\nrange 2000000 3200000", "range 2000000 3200000\nrange 0 1500000"),
        replaced("range 0", "range\t0"),
        replaced("\"65f1", "\x01\"65f1"),
        replaced("end\n", "end\nrange 1 2\n"),
        replaced("\n", "\r\n"),
    };
    for (const std::string& text : cases) {
        CResumeState state = SampleState();
        state.url = L"untouched";
        EXPECT_FALSE(ParseResumeState(text, state)) << text;
        EXPECT_EQ(state.url, L"untouched");
    }
}

// In the whole-file case, 10000000 bytes over 5 segments gives shares of 2000000. In the two-gap
// case, the 10-byte gap takes one of the 3 slots, so the 8000000-byte gap is split in the other
// two, 4000000 each.
TEST(ResumeState, MissingRangesArePlannedOverTheSegments)
{
    const struct {
        Ranges missing;
        uint64_t minSegment;
        uint32_t maxSegments;
        Ranges expected;
    } cases[] = {
        // One gap of 2 000 000 bytes, 5 segments of at least 1 024 000: one range.
        {{{8000000, 10000000}}, 1024000, 5, {{8000000, 10000000}}},
        // Five gaps (a killed five-segment run): one range each.
        {{{100, 2000000}, {2000100, 4000000}, {4000100, 6000000}, {6000100, 8000000}, {8000100, 10000000}},
         1024000,
         5,
         {{100, 2000000}, {2000100, 4000000}, {4000100, 6000000}, {6000100, 8000000}, {8000100, 10000000}}},
        // A whole file missing: the fresh plan's shares.
        {{{0, 10000000}}, 1024000, 5, {{0, 2000000}, {2000000, 4000000}, {4000000, 6000000}, {6000000, 8000000},
                                       {8000000, 10000000}}},
        // A large gap and a small one: the small one keeps its slot.
        {{{0, 8000000}, {9000000, 9000010}}, 1000, 3, {{0, 4000000}, {4000000, 8000000}, {9000000, 9000010}}},
        // More gaps than segments: one range per gap.
        {{{0, 10}, {20, 30}, {40, 50}}, 1, 2, {{0, 10}, {20, 30}, {40, 50}}},
        {{}, 1024000, 5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanMissingRanges(c.missing, c.minSegment, c.maxSegments), c.expected);
}

// The suffix is appended to the full path, and the directory's "!" and backslashes are kept as
// they are.
TEST(ResumeState, StateFileSitsBesideThePartialFile)
{
    EXPECT_EQ(ResumeStatePath(L"C:\\t\\Kestrilon!\\setup.msi.part"), L"C:\\t\\Kestrilon!\\setup.msi.part.state");
}

}  // namespace
