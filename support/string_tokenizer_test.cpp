/*
 * Checks the tokenizer against a table of texts and delimiters, then its side behaviours: HasNext
 * can be called repeatedly without consuming, and an extra delimiter given to NextToken changes
 * the delimiter for every later token.
 */
#include "support/string_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token NextToken hands out before it reports the end; stops at a
// generous bound so that a tokenizer that never ends fails instead of hanging.
std::vector<std::wstring> Tokens(const std::wstring& text, const std::wstring& delimiter)
{
    CStringTokenizer tokenizer(text, delimiter);
    std::vector<std::wstring> tokens;
    std::wstring token;
    while (tokens.size() <= text.size() + 1 && tokenizer.NextToken(token)) tokens.push_back(token);
    if (tokens.size() <= text.size() + 1) {
        EXPECT_EQ(token, L"") << "the output is emptied at the end";
        EXPECT_FALSE(tokenizer.HasNext()) << "the end stays the end";
        EXPECT_FALSE(tokenizer.NextToken(token));
    }
    return tokens;
}

struct TokenCase {
    const wchar_t* text;
    const wchar_t* delimiter;
    std::vector<std::wstring> expected;
};

TEST(StringTokenizer, SplitsAtTheDelimiter)
{
    // The cases show the asymmetry: a leading delimiter yields an empty first token but a trailing
    // one yields no empty last token, so ";" gives one empty token and ";;" gives two.
    const TokenCase cases[] = {
        {L"a;b", L";", {L"a", L"b"}},
        {L"a;;b", L";", {L"a", L"", L"b"}},
        {L";a", L";", {L"", L"a"}},
        {L"a;", L";", {L"a"}},
        {L";", L";", {L""}},
        {L";;", L";", {L"", L""}},
        {L"", L";", {}},
        {L"abc", L";", {L"abc"}},
        {L"http://a/p.msi;http://b/p.msi", L";", {L"http://a/p.msi", L"http://b/p.msi"}},
        // A delimiter of several characters is matched as a whole.
        {L"a::b::c", L"::", {L"a", L"b", L"c"}},
        {L"a:b::c", L"::", {L"a:b", L"c"}},
        {L"a:::b", L"::", {L"a", L":b"}},
        {L"::a::", L"::", {L"", L"a"}},
        // An empty delimiter never matches: the whole text is one token.
        {L"abc", L"", {L"abc"}},
        {L"", L"", {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(std::wstring(L"'") + c.text + L"' by '" + c.delimiter + L"'");
        EXPECT_EQ(Tokens(c.text, c.delimiter), c.expected);
    }
}

TEST(StringTokenizer, HasNextDoesNotConsume)
{
    CStringTokenizer tokenizer(L"a;b", L";");
    EXPECT_TRUE(tokenizer.HasNext());
    EXPECT_TRUE(tokenizer.HasNext());
    std::wstring token;
    ASSERT_TRUE(tokenizer.NextToken(token));
    EXPECT_EQ(token, L"a");
    EXPECT_TRUE(tokenizer.HasNext());
    ASSERT_TRUE(tokenizer.NextToken(token));
    EXPECT_EQ(token, L"b");
    EXPECT_FALSE(tokenizer.HasNext());
}

TEST(StringTokenizer, ExtraDelimiterIsAppendedToTheDelimiter)
{
    CStringTokenizer tokenizer(L"a,;b,c", L",");
    std::wstring token;
    // The delimiter becomes ",;", so "a" is cut before ",;" and the skip covers both characters.
    ASSERT_TRUE(tokenizer.NextToken(token, L";"));
    EXPECT_EQ(token, L"a");
    ASSERT_TRUE(tokenizer.NextToken(token));
    // The extended delimiter stays in effect, so the lone comma no longer splits.
    EXPECT_EQ(token, L"b,c");
    EXPECT_FALSE(tokenizer.NextToken(token));
}

}  // namespace
