/*
 * Checks CUniqueID parsing, formatting and ordering by round trips: every accepted spelling of one
 * sample must read to the same value and print back in one canonical form, and every malformed
 * text must reset the identifier to all zeros.
 */
#include "support/unique_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each group holds distinct digits, so a misplaced or swapped group shows up in the comparison.
const UniqueIdValue kSample{0x12345678, 0x9abc, 0xdef0, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}};

TEST(UniqueID, ReadsTheHyphenatedFormWithOrWithoutBraces)
{
    const wchar_t* const texts[] = {
        L"{12345678-9abc-def0-1234-56789abcdef0}",
        L"12345678-9abc-def0-1234-56789abcdef0",
        L"12345678-9ABC-DEF0-1234-56789ABCDEF0",
        L"{12345678-9AbC-dEf0-1234-56789aBcDeF0}",
        L"{{{12345678-9abc-def0-1234-56789abcdef0}}",
        L"{12345678-9abc-def0-1234-56789abcdef0",
        L"12345678-9abc-def0-1234-56789abcdef0}}",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(text);
        const CUniqueID id(text);
        EXPECT_EQ(id.id, kSample);
        EXPECT_EQ(id.Format(true, true), L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    }
}

TEST(UniqueID, MalformedTextGivesTheZeroIdentifier)
{
    // Texts one digit short or long, with spaces, or with braces not only at the ends fail the
    // 36-character check; the rest fail on a separator position or a non-hex digit, such as the
    // leading minus.
    const wchar_t* const texts[] = {
        L"",
        L"{}",
        L"{{}}",
        L"not a guid",
        L"12345678-9abc-def0-1234-56789abcdef",     // one digit short
        L"12345678-9abc-def0-1234-56789abcdef00",   // one digit long
        L"12345678-9abc-def0-1234-56789abcdefg",    // not hexadecimal
        L"12345678+9abc-def0-1234-56789abcdef0",    // wrong separator
        L"123456789-abc-def0-1234-56789abcdef0",    // separator misplaced
        L"123456789abcdef0123456789abcdef0",        // no separators
        L" 12345678-9abc-def0-1234-56789abcdef0",   // white space is not trimmed
        L"}12345678-9abc-def0-1234-56789abcdef0{",  // braces the wrong way round
        L"{12345678-9abc-def0-1234-56789abcdef0} ",
        L"-2345678-9abc-def0-1234-56789abcdef0",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(text);
        // Starting from a non-zero value shows that a failed parse resets the identifier instead
        // of leaving it as it was.
        CUniqueID id(L"{ffffffff-ffff-ffff-ffff-ffffffffffff}");
        ASSERT_NE(id.id, UniqueIdValue());
        id.FromString(text);
        EXPECT_EQ(id.id, UniqueIdValue());
        EXPECT_EQ(id.ToString(), L"00000000-0000-0000-0000-000000000000");
    }
}

TEST(UniqueID, FormatFlags)
{
    CUniqueID id;
    id.id = kSample;
    EXPECT_EQ(id.Format(false, false), L"12345678-9abc-def0-1234-56789abcdef0");
    EXPECT_EQ(id.Format(true, false), L"12345678-9ABC-DEF0-1234-56789ABCDEF0");
    EXPECT_EQ(id.Format(false, true), L"{12345678-9abc-def0-1234-56789abcdef0}");
    EXPECT_EQ(id.Format(true, true), L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    const CStringable& text = id;
    EXPECT_EQ(text.ToString(), L"12345678-9abc-def0-1234-56789abcdef0");
    // Leading zeros are kept in every group.
    EXPECT_EQ(CUniqueID(L"00000001-0002-0003-0405-060708090a0b").Format(true, true),
              L"{00000001-0002-0003-0405-060708090A0B}");
}

struct CompareCase {
    const wchar_t* left;
    const wchar_t* right;
    int expected;
};

TEST(UniqueID, ComparesFieldsInOrderAsUnsignedNumbers)
{
    // On a little-endian machine 00000100 begins with byte 00 and 000000ff with ff, so a bytewise
    // memory comparison would give the opposite answer.
    const CompareCase cases[] = {
        {L"12345678-9abc-def0-1234-56789abcdef0", L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", 0},
        // The 32-bit part is a number, not four bytes in memory order.
        {L"00000100-0000-0000-0000-000000000000", L"000000ff-0000-0000-0000-000000000000", 1},
        {L"80000000-0000-0000-0000-000000000000", L"7fffffff-ffff-ffff-ffff-ffffffffffff", 1},
        {L"00000000-0100-0000-0000-000000000000", L"00000000-00ff-ffff-ffff-ffffffffffff", 1},
        {L"00000000-8000-0000-0000-000000000000", L"00000000-7fff-0000-0000-000000000000", 1},
        {L"00000000-0000-0100-0000-000000000000", L"00000000-0000-00ff-ffff-ffffffffffff", 1},
        {L"00000000-0000-0000-8000-000000000000", L"00000000-0000-0000-7fff-ffffffffffff", 1},
        {L"00000000-0000-0000-0000-000000000001", L"00000000-0000-0000-0000-000000000000", 1},
        {L"00000000-0000-0000-0001-000000000000", L"00000000-0000-0000-0000-ffffffffffff", 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.left) + L" vs " + c.right);
        const CUniqueID left(c.left);
        const CUniqueID right(c.right);
        // If both texts failed to parse, both would be zero and a result of 0 would prove nothing.
        ASSERT_FALSE(left.Format(false, false) == L"00000000-0000-0000-0000-000000000000" &&
                     right.Format(false, false) == L"00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(left.Compare(right), c.expected);
        // Swapping the sides must flip the sign of the result.
        EXPECT_EQ(right.Compare(left), -c.expected);
    }
}

}  // namespace
