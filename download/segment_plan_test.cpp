/*
 * Table-driven GoogleTest checks of the segment planning, header, restart and parsing functions,
 * each case traced against exact expected values. Plan and restart cases are parameterised, with
 * PrintTo overloads that GoogleTest uses to describe a failing parameter; the parsers are checked
 * against lists of good and malformed text.
 */
#include "download/segment_plan.h"

#include <gtest/gtest.h>

namespace {

// A file's size, range support and segment limit, with the ranges and connection limit they must
// give.
struct PlanCase {
    uint64_t contentLength;
    bool acceptsRanges;
    uint32_t maxSegments;
    std::vector<CSegmentRange> plan;
    uint32_t connectionLimit;
};
// Found by GoogleTest for the parameter type, so a failing case is named by its inputs rather than
// by bytes.
void PrintTo(const PlanCase& c, std::ostream* out)
{
    *out << c.contentLength << " bytes, " << (c.acceptsRanges ? "ranges" : "no ranges") << ", at most "
         << c.maxSegments;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, SplitsTheFile)
{
    const PlanCase& c = GetParam();
    // Every case uses a minimum segment size of 1 024 000 bytes.
    const std::vector<CSegmentRange> plan = PlanSegments(c.contentLength, c.acceptsRanges, 1024000, c.maxSegments);
    EXPECT_EQ(plan, c.plan);
    // The connection limit is checked for the size of the plan actually made, so it follows the
    // plan's count.
    EXPECT_EQ(ConnectionLimitFor(plan.size()), c.connectionLimit);
}

// With at most 10: 9 ranges of 1 111 111 bytes, the last ending at 10 000 000; 2 048 000 bytes
// make exactly 2 ranges, too few for a connection limit; 1 500 000 and 500 bytes give one range
// (500 clamped up to 1); no ranges, an unknown size (0, giving {0, 0}) and a limit of 0 each give
// one range.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTest,
    ::testing::Values(
        // 10 000 000 / 1 024 000 = 9, lowered to 5: shares of 2 000 000 with shared boundaries.
        PlanCase{10000000, true, 5,
                 {{0, 2000000}, {2000000, 4000000}, {4000000, 6000000}, {6000000, 8000000}, {8000000, 10000000}},
                 7},
        // The last segment takes the remainder of the division.
        PlanCase{10000004, true, 5,
                 {{0, 2000000}, {2000000, 4000000}, {4000000, 6000000}, {6000000, 8000000}, {8000000, 10000004}},
                 7},
        PlanCase{10000000, true, 10,
                 {{0, 1111111}, {1111111, 2222222}, {2222222, 3333333}, {3333333, 4444444}, {4444444, 5555555},
                  {5555555, 6666666}, {6666666, 7777777}, {7777777, 8888888}, {8888888, 10000000}},
                 11},
        PlanCase{2048000, true, 5, {{0, 1024000}, {1024000, 2048000}}, 0},
        PlanCase{1500000, true, 5, {{0, 1500000}}, 0},
        PlanCase{500, true, 5, {{0, 500}}, 0},
        PlanCase{10000000, false, 5, {{0, 10000000}}, 0},
        PlanCase{0, true, 5, {{0, 0}}, 0},
        PlanCase{10000000, true, 0, {{0, 10000000}}, 0}));

TEST(RangeHeader, FollowsStartAndEnd)
{
    // From offset 0 no header is sent, whatever the end.
    EXPECT_EQ(RangeHeader(0, 2000000), L"");
    EXPECT_EQ(RangeHeader(0, 0), L"");
    // A restart after 300 000 bytes of [2 000 000, 4 000 000].
    EXPECT_EQ(RangeHeader(2300000, 4000000), L"Range: bytes=2300000-4000000");
    // Unknown end: an open range, as HTTP writes it.
    EXPECT_EQ(RangeHeader(4096, 0), L"Range: bytes=4096-");
    // The largest 64-bit values are written out in full, without wrapping or truncation.
    EXPECT_EQ(RangeHeader(18446744073709551614u, 18446744073709551615u),
              L"Range: bytes=18446744073709551614-18446744073709551615");
    // With If-Range a range is asked for from offset 0 as well.
    EXPECT_EQ(ExplicitRangeHeader(0, 2000000), L"Range: bytes=0-2000000");
    // ExplicitRangeHeader sends an open range from offset 0 when the end is unknown.
    EXPECT_EQ(ExplicitRangeHeader(0, 0), L"Range: bytes=0-");
    EXPECT_EQ(ExplicitRangeHeader(2300000, 4000000), L"Range: bytes=2300000-4000000");
}

// An attempt's outcome and the time since it ended, with the decision it must give.
struct RestartCase {
    EDownloadError status;
    bool receivedData;
    uint64_t elapsedMs;
    bool restartNow;
    uint32_t pauseMs;
};
void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << "status " << c.status << (c.receivedData ? ", data" : ", no data") << ", " << c.elapsedMs << " ms later";
}

class RestartTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartTest, Decides)
{
    const RestartCase& c = GetParam();
    // The retry interval is 5 000 ms in every case.
    const CRestartDecision decision = DecideRestart(c.status, c.receivedData, c.elapsedMs, 5000);
    EXPECT_EQ(decision.restartNow, c.restartNow);
    EXPECT_EQ(decision.pauseMs, c.pauseMs);
}

// A read failure that received data restarts at once; without data it waits like any failure: 1
// 000 ms in leaves 4 000, 4 999 ms leaves 1; a bad status waits the full interval even after data;
// at 5 000 ms or later every status restarts now.
INSTANTIATE_TEST_SUITE_P(Decisions, RestartTest,
                         ::testing::Values(RestartCase{kDownloadReadFailed, true, 0, true, 0},
                                           RestartCase{kDownloadReadFailed, false, 1000, false, 4000},
                                           RestartCase{kDownloadBadStatus, true, 0, false, 5000},
                                           RestartCase{kDownloadBadStatus, false, 4999, false, 1},
                                           RestartCase{kDownloadConnectFailed, false, 5000, true, 0},
                                           RestartCase{kDownloadUnexpected, false, 90000, true, 0}));

TEST(ParseContentLength, AcceptsOnlyPlainDecimals)
{
    // Seeded with 7 so that a failing parse is seen to leave the value untouched.
    uint64_t value = 7;
    EXPECT_TRUE(ParseContentLength(L"10000000", value));
    EXPECT_EQ(value, 10000000u);
    EXPECT_TRUE(ParseContentLength(L"18446744073709551615", value));
    EXPECT_EQ(value, 18446744073709551615u);
    value = 7;
    // Empty text, letters, blanks, signs, hexadecimal and one above UINT64_MAX are all refused.
    for (const wchar_t* junk : {L"", L"12abc", L" 12", L"-1", L"+1", L"0x10", L"18446744073709551616"}) {
        EXPECT_FALSE(ParseContentLength(junk, value)) << junk;
        EXPECT_EQ(value, 7u);
    }
}

TEST(IsBytesRangeUnit, IgnoresCaseOnly)
{
    for (const wchar_t* yes : {L"bytes", L"BYTES", L"Bytes"}) EXPECT_TRUE(IsBytesRangeUnit(yes)) << yes;
    // Only the exact five letters pass: a trailing blank, a shorter or longer word fail.
    for (const wchar_t* no : {L"none", L"bytes ", L"", L"byte", L"bytesx"}) EXPECT_FALSE(IsBytesRangeUnit(no)) << no;
}

}  // namespace

TEST(ProbeRange, HeaderAndEmptyResource)
{
    EXPECT_EQ(ProbeRangeHeader(2048000), L"Range: bytes=0-2047999");
    EXPECT_TRUE(IsEmptyResourceRange(L"bytes */0"));
    EXPECT_TRUE(IsEmptyResourceRange(L"BYTES */0"));
    // Another size, a first-last form, a trailing blank, empty text and another unit are not an
    // empty resource.
    for (const wchar_t* no : {L"bytes */10", L"bytes 0-0/0", L"bytes */0 ", L"", L"items */0"})
        EXPECT_FALSE(IsEmptyResourceRange(no)) << no;
}

TEST(ParseContentRange, ReadsWellFormedRanges)
{
    const std::pair<const wchar_t*, CContentRange> good[] = {
        {L"bytes 0-499/1234", {0, 499, 1234}},
        {L"bytes 2000000-4000000/10000000", {2000000, 4000000, 10000000}},
        {L"BYTES 5-5/6", {5, 5, 6}},
        {L"bytes 100-199/*", {100, 199, 0}},
        {L"bytes  7-9/10", {7, 9, 10}},
    };
    for (const auto& [text, expected] : good) {
        // Seeded with 1s so that each field is seen to be written, including a size of 0 for "*".
        CContentRange range{1, 1, 1};
        EXPECT_TRUE(ParseContentRange(text, range)) << text;
        EXPECT_EQ(range.first, expected.first) << text;
        EXPECT_EQ(range.last, expected.last) << text;
        EXPECT_EQ(range.size, expected.size) << text;
    }
    for (const wchar_t* junk : {L"", L"bytes */1234", L"bytes 5-4/10", L"bytes 0-10/10", L"bytes 0-9/10 ",
                                L"bytes=0-9/10", L"items 0-9/10", L"bytes -9/10", L"bytes 0-/10", L"bytes 0-9",
                                L"bytes 0-9/", L"bytes 99999999999999999999-1/2", L"bytes 1-2/x"}) {
        CContentRange range;
        EXPECT_FALSE(ParseContentRange(junk, range)) << junk;
    }
}
