/*
 * Checks CVersionNumber's lenient parsing by reading each text and comparing the four parts and
 * the printed form, then its reset, length limit, unsigned ordering and use through CStringable.
 * Printing goes through signed 32-bit text, so parts at or above 2147483648 print as negative
 * numbers.
 */
#include "support/version_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    std::wstring text;
    uint32_t major, minor, build, revision;
    const wchar_t* printed;
};

TEST(VersionNumber, ParsesLeniently)
{
    // Spaces are dropped and commas read as dots before splitting, and runs of dots are skipped,
    // so an empty part never takes a place.
    const ParseCase cases[] = {
        {L"6.1.7600.16385", 6, 1, 7600, 16385, L"6.1.7600.16385"},
        {L"6, 0, 6000, 16386", 6, 0, 6000, 16386, L"6.0.6000.16386"},
        {L"5,0,2195,6690", 5, 0, 2195, 6690, L"5.0.2195.6690"},
        {L"5", 5, 0, 0, 0, L"5.0.0.0"},
        {L"3.4", 3, 4, 0, 0, L"3.4.0.0"},
        {L"1..2", 1, 2, 0, 0, L"1.2.0.0"},
        {L".1.2.", 1, 2, 0, 0, L"1.2.0.0"},
        {L"1.2.3.4.5", 1, 2, 3, 4, L"1.2.3.4"},
        {L"", 0, 0, 0, 0, L"0.0.0.0"},
        {L"abc", 0, 0, 0, 0, L"0.0.0.0"},
        {L"...", 0, 0, 0, 0, L"0.0.0.0"},
        // Each part stops at its first non-digit; a part without digits is 0
        // but still takes its place.
        {L"7a.2", 7, 2, 0, 0, L"7.2.0.0"},
        {L"x.5", 0, 5, 0, 0, L"0.5.0.0"},
        {L"1.2b3.4", 1, 2, 4, 0, L"1.2.4.0"},
        // Signs and leading white space as the C library reads a long.
        {L"-1", 4294967295u, 0, 0, 0, L"-1.0.0.0"},
        {L"1.-2.+3", 1, 4294967294u, 3, 0, L"1.-2.3.0"},
        {L"\t4.\t5", 4, 5, 0, 0, L"4.5.0.0"},
        // Parts saturate like a 32-bit long.
        {L"2147483647", 2147483647u, 0, 0, 0, L"2147483647.0.0.0"},
        {L"99999999999.4294967295", 2147483647u, 2147483647u, 0, 0, L"2147483647.2147483647.0.0"},
        {L"-99999999999", 2147483648u, 0, 0, 0, L"-2147483648.0.0.0"},
        // The first NUL ends the text.
        {std::wstring(L"1.2\0" L"3", 5), 1, 2, 0, 0, L"1.2.0.0"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const CVersionNumber version(c.text);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.build, c.build);
        EXPECT_EQ(version.revision, c.revision);
        EXPECT_EQ(version.ToString(), c.printed);
        EXPECT_EQ(version.IsZero(), c.major == 0 && c.minor == 0 && c.build == 0 && c.revision == 0);
    }
}

TEST(VersionNumber, FromStringResetsEveryPart)
{
    CVersionNumber version(1, 2, 3, 4);
    // Only one part is given, so the other three must return to zero rather than keep 2, 3 and 4.
    version.FromString(L"9");
    EXPECT_EQ(version.ToString(), L"9.0.0.0");
    version.FromString(L"garbage");
    EXPECT_TRUE(version.IsZero());
}

// Only four parts are read and the text is cut to 255 characters, so neither the run of dots nor
// the final 9 can affect the result.
TEST(VersionNumber, OverLongInputIsReadFromItsFirstCharacters)
{
    // The parts in front survive however much follows.
    EXPECT_EQ(CVersionNumber(L"1.2.3.4" + std::wstring(10000, L'.') + L"9").ToString(), L"1.2.3.4");
    // The 255 nines left after the cut saturate at the signed 32-bit maximum.
    EXPECT_EQ(CVersionNumber(std::wstring(5000, L'9')).ToString(), L"2147483647.0.0.0");
}

struct CompareCase {
    const wchar_t* left;
    const wchar_t* right;
    int expected;
};

TEST(VersionNumber, ComparesPartsInOrderAsUnsignedNumbers)
{
    // Parts compare as unsigned, so -1 (4294967295) outranks 2147483647, and -2147483648
    // (2147483648) outranks 2147483647.
    const CompareCase cases[] = {
        {L"3.4.0.0", L"3.3.99.99", 1},
        {L"3.4", L"3.4.0.0", 0},
        {L"1.2.3.4", L"1.2.3.5", -1},
        {L"1.2.3.4", L"1.2.4.0", -1},
        {L"2.0.0.0", L"1.99.99.99", 1},
        {L"1.10", L"1.9", 1},
        {L"", L"0.0.0.0", 0},
        {L"0.0.0.1", L"", 1},
        // -1 is the largest part there is.
        {L"-1", L"2147483647.99", 1},
        {L"-1", L"-1", 0},
        {L"1.-1", L"1.2147483647", 1},
        {L"-2147483648", L"2147483647", 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.left) + L" vs " + c.right);
        const CVersionNumber left(c.left);
        const CVersionNumber right(c.right);
        EXPECT_EQ(left.Compare(right), c.expected);
        EXPECT_EQ(right.Compare(left), -c.expected);
    }
}

TEST(VersionNumber, CopiesAndPrintsThroughTheStringableInterface)
{
    const CVersionNumber original(L"4.5.6001.22308");
    CVersionNumber copy;
    copy = original;
    const CStringable& text = copy;
    EXPECT_EQ(text.ToString(), L"4.5.6001.22308");
    EXPECT_EQ(copy.Compare(original), 0);
    EXPECT_TRUE(CVersionNumber().IsZero());
    EXPECT_EQ(CVersionNumber().ToString(), L"0.0.0.0");
}

}  // namespace
