/*
 * Checks FormatLogText against the directives it supports, malformed or mismatched input, and its
 * length cut.
 */
#include "download/log_format.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatLogText, Directives)
{
    EXPECT_EQ(FormatLogText(L"%d segments will be used.\n", {5}), L"5 segments will be used.\n");
    EXPECT_EQ(FormatLogText(L"%d: %s", {-999, L"No connection available, breaking..."}),
              L"-999: No connection available, breaking...");
    EXPECT_EQ(FormatLogText(L"Range: bytes=%I64u-%I64u", {uint64_t{18446744073709551615u}, uint64_t{4000000}}),
              L"Range: bytes=18446744073709551615-4000000");
    EXPECT_EQ(FormatLogText(L"%I64d", {int64_t{-9000000000}}), L"-9000000000");
    // An int -1 is widened to all ones, and %u keeps only its low 32 bits.
    EXPECT_EQ(FormatLogText(L"%u", {-1}), L"4294967295");
    EXPECT_EQ(FormatLogText(L"%d", {uint32_t{4294967295u}}), L"-1");
    EXPECT_EQ(FormatLogText(L"100%% of \"%s\"", {std::wstring(L"f.msi")}), L"100% of \"f.msi\"");
}

TEST(FormatLogText, OddInputStaysHarmless)
{
    EXPECT_EQ(FormatLogText(L"%x %q", {1}), L"%x %q");
    // Directives with no argument left print nothing, leaving the surrounding spaces in place.
    EXPECT_EQ(FormatLogText(L"a %d b %s c", {}), L"a  b  c");
    EXPECT_EQ(FormatLogText(L"trailing %", {}), L"trailing %");
    // An I64 prefix with no directive letter after it is copied as written.
    EXPECT_EQ(FormatLogText(L"%I64", {}), L"%I64");
    // A text where a number belongs prints nothing rather than garbage.
    EXPECT_EQ(FormatLogText(L"[%d]", {L"text"}), L"[]");
}

TEST(FormatLogText, CutsToTheBuffer)
{
    const std::wstring longText(5000, L'x');
    EXPECT_EQ(FormatLogText(L"%s", {longText}).size(), 2047u);
    // With a limit of 10 the two literal characters leave room for eight characters of the text.
    EXPECT_EQ(FormatLogText(L"ab%s", {longText}, 10), L"abxxxxxxxx");
}

}  // namespace
