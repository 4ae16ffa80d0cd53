/*
 * Checks the dictionary with GoogleTest: the text format read by Parse, the quoting done by
 * FormatPair and ToText, a round trip through both, and the map operations, references, positions
 * and copies of CDictionary. Results are compared as Pairs through Contents. Where the result
 * depends on the map's iteration order, both orders are accepted. The Dump test is built only
 * outside Windows, where debug output can be captured.
 */
#include "app/dictionary.h"

#include <gtest/gtest.h>

#include "tests/dictionary_contents.h"

#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include "framework/debug_capture.h"
#endif

namespace {

// Builds a dictionary through Set alone, so the other members are tested against plainly inserted
// pairs.
CDictionary Make(const Pairs& pairs)
{
    CDictionary dictionary;
    for (const auto& [key, value] : pairs) dictionary.Set(key, value);
    return dictionary;
}

struct ParseCase {
    const wchar_t* text;
    Pairs expected;
};

TEST(DictionaryParse, ReadsTheParameterTextFormat)
{
    // Each case parses into a fresh dictionary. In a="C:\dir\" b=2 the only closing quote follows
    // a backslash, so the value is unterminated and runs to the end, and unescaping turns it into
    // C:\dir" b=2. In a=1 b c=2 the bare value ends at the first space and the next key runs from
    // there to the next "=", giving "b c".
    const ParseCase cases[] = {
        // Quotes removed, inner "=" kept, trailing space inside the quotes trimmed.
        {L"home=h product=Kestrilon cmd_line=\"TT=41 KXWEBHOME=w \"",
         {{L"home", L"h"}, {L"product", L"Kestrilon"}, {L"cmd_line", L"TT=41 KXWEBHOME=w"}}},
        {L"a=\"x \\\" y\" b=2", {{L"a", L"x \" y"}, {L"b", L"2"}}},
        {L"a='x\\'y'", {{L"a", L"x'y"}}},
        // Only the opening quote character delimits and is unescaped.
        {L"a='it\"s' b=\"it's\"", {{L"a", L"it\"s"}, {L"b", L"it's"}}},
        {L"a=\"x \\' y\"", {{L"a", L"x \\' y"}}},
        {L"a=\"C:\\dir\\sub\" b=2", {{L"a", L"C:\\dir\\sub"}, {L"b", L"2"}}},
        // Unterminated quote: the value runs to the end of the text.
        {L"a=\"open b=2", {{L"a", L"open b=2"}}},
        // A backslash before the closing quote escapes it.
        {L"a=\"C:\\dir\\\" b=2", {{L"a", L"C:\\dir\" b=2"}}},
        {L"a=\"\" b='' c=3", {{L"a", L""}, {L"b", L""}, {L"c", L"3"}}},
        {L"a=\"x\"b=1", {{L"a", L"x"}, {L"b", L"1"}}},
        {L"a=\" x\t\" b=1", {{L"a", L"x"}, {L"b", L"1"}}},
        // Empty values.
        {L"a= b=2", {{L"a", L""}, {L"b", L"2"}}},
        {L"x=1 a=", {{L"x", L"1"}, {L"a", L""}}},
        {L" a = 1", {{L"a", L""}}},
        // The empty key.
        {L"=v a=1", {{L"", L"v"}, {L"a", L"1"}}},
        {L"=", {{L"", L""}}},
        {L"a=1 =2", {{L"a", L"1"}, {L"", L"2"}}},
        // Texts without "=".
        {L"no pairs here", {}},
        {L"", {}},
        {L"a=1 trailing words", {{L"a", L"1"}}},
        // A later occurrence wins.
        {L"a=1 a=2", {{L"a", L"2"}}},
        // A stray word is glued into the next key; "=" inside values stays.
        {L"a=1 b c=2", {{L"a", L"1"}, {L"b c", L"2"}}},
        {L"a=b=c d=e", {{L"a", L"b=c"}, {L"d", L"e"}}},
        {L"a=\"x=y\" b=1", {{L"a", L"x=y"}, {L"b", L"1"}}},
        {L"a=1     b=2", {{L"a", L"1"}, {L"b", L"2"}}},
        // Only a space ends an unquoted value; keys and values are trimmed
        // of every kind of white space.
        {L"a=1\tb=2", {{L"a", L"1\tb=2"}}},
        {L"a=1\r\nb=2 c=3", {{L"a", L"1\r\nb=2"}, {L"c", L"3"}}},
        {L"\ta\t=\tx\n", {{L"a", L"x"}}},
        {L"\r\n\v\fk=v\r\n\v\f", {{L"k", L"v"}}},
        // Keys are case-sensitive.
        {L"Home=1 home=2", {{L"Home", L"1"}, {L"home", L"2"}}},
    };
    for (const ParseCase& c : cases) {
        // Names the parsed text in any failure message.
        SCOPED_TRACE(c.text);
        CDictionary dictionary;
        dictionary.Parse(c.text);
        EXPECT_EQ(Contents(dictionary), c.expected);
    }
}

TEST(DictionaryParse, OverwritesExistingKeysAndKeepsTheRest)
{
    // Parse only writes the keys it reads: a is overwritten, b is added and keep is untouched.
    CDictionary dictionary = Make({{L"a", L"old"}, {L"keep", L"k"}});
    dictionary.Parse(L"a=new b=2");
    EXPECT_EQ(Contents(dictionary), (Pairs{{L"a", L"new"}, {L"keep", L"k"}, {L"b", L"2"}}));
}

struct FormatCase {
    const wchar_t* key;
    const wchar_t* value;
    bool quoteAll;
    const wchar_t* expected;
};

TEST(DictionaryFormat, FormatPairQuotesWhenAskedOrWhenTheValueHasASpace)
{
    // Quoting depends only on a space or quoteAll: say"hi" without a space stays bare and
    // unescaped, and a tab does not force quotes.
    const FormatCase cases[] = {
        {L"a", L"x y", false, L"a=\"x y\""},
        {L"a", L"say \"hi\"", true, L"a=\"say \\\"hi\\\"\""},
        {L"a", L"say \"hi\"", false, L"a=\"say \\\"hi\\\"\""},
        {L"a", L"say\"hi\"", false, L"a=say\"hi\""},
        {L"a", L"1", false, L"a=1"},
        {L"a", L"1", true, L"a=\"1\""},
        {L"a", L"", false, L"a="},
        {L"a", L"", true, L"a=\"\""},
        {L"", L"v", false, L"=v"},
        {L"a", L"x\ty", false, L"a=x\ty"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::wstring(c.key) + L"=" + c.value + (c.quoteAll ? L" quoteAll" : L""));
        EXPECT_EQ(CValueAccessor::FormatPair(c.key, c.value, c.quoteAll), c.expected);
    }
}

TEST(DictionaryFormat, ToTextSeparatesPairsWithoutLeadingOrTrailingSeparator)
{
    CDictionary dictionary;
    // An empty dictionary gives an empty text, not a lone separator.
    EXPECT_EQ(dictionary.ToText(true, L" "), L"");

    dictionary.Set(L"a", L"1");
    dictionary.Set(L"b", L"x y");
    const std::wstring quoted = dictionary.ToText(true, L" & ");
    // Both orders are accepted because the unordered map's iteration order is unspecified.
    EXPECT_TRUE(quoted == L"a=\"1\" & b=\"x y\"" || quoted == L"b=\"x y\" & a=\"1\"") << quoted;
    const std::wstring plain = dictionary.ToText(false, L";");
    EXPECT_TRUE(plain == L"a=1;b=\"x y\"" || plain == L"b=\"x y\";a=1") << plain;
}

TEST(DictionaryFormat, QuotedSerialisationParsesBackToTheSamePairs)
{
    // The pairs cover what the format must carry through quoting: an empty key, an empty value, an
    // inner "=" and apostrophe, backslashes, and escaped double quotes. They also include a key
    // with a space, which reads back because a key runs from the previous pair's end to its "=".
    const CDictionary original =
        Make({{L"home", L"h"}, {L"cmd_line", L"TT=41 KXWEBHOME=\"w w\""}, {L"", L"empty key"},
              {L"e", L""}, {L"odd key", L"it's = x"}, {L"path", L"C:\\dir\\x"}});
    CDictionary copy;
    copy.Parse(original.ToText(true, L" "));
    EXPECT_EQ(Contents(copy), Contents(original));
}

TEST(Dictionary, GetInsertsAMissingKeyWithAnEmptyValue)
{
    CDictionary dictionary;
    EXPECT_FALSE(dictionary.Has(L"m"));
    // Reading a missing key through Get adds it, and ToText then shows it as m="".
    EXPECT_EQ(dictionary.Get(L"m"), L"");
    EXPECT_TRUE(dictionary.Has(L"m"));
    EXPECT_EQ(dictionary.GetCount(), 1u);
    EXPECT_EQ(dictionary.ToText(true, L" "), L"m=\"\"");
}

TEST(Dictionary, TryGetCopiesPresentValuesAndNeverInserts)
{
    CDictionary dictionary = Make({{L"a", L"1"}, {L"e", L""}});
    std::wstring value = L"untouched";
    // A failed TryGet leaves the output string as it was.
    EXPECT_FALSE(dictionary.TryGet(L"missing", value));
    EXPECT_EQ(value, L"untouched");
    // Keys are case-sensitive, and neither failed lookup adds a key, so the count stays 2.
    EXPECT_FALSE(dictionary.TryGet(L"A", value));
    EXPECT_EQ(dictionary.GetCount(), 2u);
    EXPECT_TRUE(dictionary.TryGet(L"a", value));
    EXPECT_EQ(value, L"1");
    EXPECT_TRUE(dictionary.TryGet(L"e", value));
    EXPECT_EQ(value, L"");
}

TEST(Dictionary, ValueReferencesStayValidWhileOtherKeysAreAdded)
{
    CDictionary dictionary;
    // Both references are taken before 2000 insertions, enough to make the map rehash. Node
    // storage keeps the references valid. The count is the 2 kept keys plus the 2000 added.
    std::wstring& kept = dictionary.Get(L"kept");
    std::wstring& set = dictionary.Set(L"set", L"s");
    for (int i = 0; i < 2000; ++i) dictionary.Get(L"k" + std::to_wstring(i)) = L"v";
    kept = L"written later";
    set += L"!";
    EXPECT_EQ(dictionary.Get(L"kept"), L"written later");
    EXPECT_EQ(dictionary.Get(L"set"), L"s!");
    EXPECT_EQ(dictionary.GetCount(), 2002u);
}

TEST(Dictionary, RemoveAndRemoveAll)
{
    CDictionary dictionary = Make({{L"a", L"1"}, {L"b", L"2"}});
    EXPECT_TRUE(dictionary.Remove(L"a"));
    // A second removal and a differently cased key both report false.
    EXPECT_FALSE(dictionary.Remove(L"a"));
    EXPECT_FALSE(dictionary.Remove(L"B"));
    EXPECT_EQ(Contents(dictionary), (Pairs{{L"b", L"2"}}));
    dictionary.RemoveAll();
    EXPECT_EQ(dictionary.GetCount(), 0u);
    EXPECT_EQ(dictionary.GetStartPosition(), nullptr);
}

TEST(Dictionary, RenameMovesTheValueAndOverwritesTheNewKey)
{
    CDictionary dictionary = Make({{L"msi", L"p.msi"}, {L"product_install", L"old"}, {L"x", L"1"}});
    // The target key already exists, so its old value is replaced and the count drops from 3 to 2.
    EXPECT_TRUE(dictionary.Rename(L"msi", L"product_install"));
    EXPECT_EQ(Contents(dictionary), (Pairs{{L"product_install", L"p.msi"}, {L"x", L"1"}}));

    EXPECT_FALSE(dictionary.Rename(L"missing", L"y"));
    EXPECT_FALSE(dictionary.Has(L"y"));
    EXPECT_EQ(dictionary.GetCount(), 2u);

    // Renaming a key to itself succeeds and leaves the pair unchanged.
    EXPECT_TRUE(dictionary.Rename(L"x", L"x"));
    EXPECT_EQ(Contents(dictionary), (Pairs{{L"product_install", L"p.msi"}, {L"x", L"1"}}));
}

TEST(Dictionary, MergeOverwritesAndKeepsOtherKeys)
{
    CDictionary target = Make({{L"b", L"old"}, {L"c", L"3"}});
    const CDictionary source = Make({{L"a", L"1"}, {L"b", L"2"}});
    target.Merge(source);
    // b is overwritten, a is added and c is kept; the source is only read.
    EXPECT_EQ(Contents(target), (Pairs{{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}}));
    EXPECT_EQ(Contents(source), (Pairs{{L"a", L"1"}, {L"b", L"2"}}));
}

TEST(Dictionary, AssignReplacesEverything)
{
    CDictionary target = Make({{L"x", L"9"}, {L"a", L"old"}});
    target.Assign(Make({{L"a", L"1"}, {L"e", L""}}));
    EXPECT_EQ(Contents(target), (Pairs{{L"a", L"1"}, {L"e", L""}}));
    // Assigning an empty dictionary clears the target.
    target.Assign(CDictionary());
    EXPECT_EQ(target.GetCount(), 0u);
}

TEST(Dictionary, AssignOrMergeWithItselfChangesNothing)
{
    const Pairs pairs{{L"a", L"1"}, {L"b", L"2"}};
    CDictionary dictionary = Make(pairs);
    // Self-merge and self-assign return early; without that, self-assign would clear the pairs
    // before copying them.
    dictionary.Merge(dictionary);
    EXPECT_EQ(Contents(dictionary), pairs);
    dictionary.Assign(dictionary);
    EXPECT_EQ(Contents(dictionary), pairs);
}

TEST(Dictionary, PositionsVisitEveryPairOnce)
{
    CDictionary dictionary;
    EXPECT_EQ(dictionary.GetStartPosition(), nullptr);
    Pairs expected;
    for (int i = 0; i < 100; ++i) {
        // Values are i*7 as text, so key7 maps to 49. The 100 distinct keys check that iteration
        // neither skips nor repeats a pair.
        expected[L"key" + std::to_wstring(i)] = std::to_wstring(i * 7);
        dictionary.Set(L"key" + std::to_wstring(i), std::to_wstring(i * 7));
    }
    EXPECT_EQ(Contents(dictionary), expected);
}

TEST(Dictionary, CopiesAreIndependent)
{
    CDictionary original = Make({{L"a", L"1"}});
    CDictionary copy(original);
    // Writing to the copy, including adding b through Get, must leave the original's map
    // untouched; the assignment then copies both pairs back.
    copy.Get(L"a") = L"2";
    copy.Get(L"b");
    EXPECT_EQ(Contents(original), (Pairs{{L"a", L"1"}}));
    original = copy;
    EXPECT_EQ(Contents(original), (Pairs{{L"a", L"2"}, {L"b", L""}}));
}

#ifndef _WIN32
TEST(Dictionary, DumpWritesOneQuotedLine)
{
    TakeCapturedDebugOutput();
    const CDictionary dictionary = Make({{L"a", L"1"}, {L"b", L"x \"y\""}});
    dictionary.Dump();
    const std::vector<std::wstring> lines = TakeCapturedDebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    // Dump quotes every value and escapes inner double quotes on a single line; either pair order
    // is accepted.
    EXPECT_TRUE(lines[0] == L"a=\"1\" b=\"x \\\"y\\\"\"\n" || lines[0] == L"b=\"x \\\"y\\\"\" a=\"1\"\n") << lines[0];
}
#endif

}  // namespace
