#include "app/embedded_config.h"

#include <gtest/gtest.h>

#include "tests/dictionary_contents.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Byte-for-byte widening (ISO 8859-1), standing in for the system code page.
std::wstring Latin1ToWide(std::string_view text)
{
    std::wstring wide;
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

// Shows which texts went through the conversion.
std::wstring BracketToWide(std::string_view text)
{
    return L"[" + Latin1ToWide(text) + L"]";
}

// Scans text (given with its exact length, so it may hold NULs) from a heap
// buffer of exactly that size, so that any read past its end is caught.
Pairs Scan(const std::string& text, CDictionary dictionary = CDictionary(), AnsiToWide toWide = Latin1ToWide)
{
    auto buffer = std::make_unique<char[]>(text.size());
    std::memcpy(buffer.get(), text.data(), text.size());
    ScanEmbeddedConfig(buffer.get(), text.size(), dictionary, toWide);
    return Contents(dictionary);
}

struct ScanCase {
    std::string text;
    Pairs expected;
};

TEST(EmbeddedConfig, ScansParameterTokens)
{
    using namespace std::string_literals;
    const ScanCase cases[] = {
        {"<param name=\"do_tracking\" value=\"1\" />", {{L"do_tracking", L"1"}}},
        {"<config>\n"
         "  <param name=\"skip_64check\" value=\"yes\" />\n"
         "  <param name=\"alt_home\" value=\"a.example;b.example\" />\n"
         "  <param name=\"product_alturls\" value=\"http://m/p.msi\" />\n"
         "  <param name=\"do_tracking\" value=\"0\" />\n"
         "  <param name=\"rk\" value=\"true\" />\n"
         "</config>\n",
         {{L"skip_64check", L"yes"},
          {L"alt_home", L"a.example;b.example"},
          {L"product_alturls", L"http://m/p.msi"},
          {L"do_tracking", L"0"},
          {L"rk", L"true"}}},
        // An empty value attribute gives no token: the next one is taken.
        {"<param name=\"rk\" value=\"\" /><param name=\"alt_home\" value=\"h\" />",
         {{L"rk", L"/><param"}, {L"alt_home", L"h"}}},
        // A value with spaces keeps its first word.
        {"<param name=\"product_alturls\" value=\"http://a http://b\" />", {{L"product_alturls", L"http://a"}}},
        // "value" is never a value.
        {"name=\"rk\" value=\"value\" x", {{L"rk", L"x"}}},
        // A recognised name in value position is taken as the value and then
        // becomes the pending key itself.
        {"rk do_tracking 1", {{L"rk", L"do_tracking"}, {L"do_tracking", L"1"}}},
        // Runs of separators count as one.
        {"rk\t\n==\"\"  yes", {{L"rk", L"yes"}}},
        // The first NUL ends the text.
        {"name=rk value=yes\0name=do_tracking value=1"s, {{L"rk", L"yes"}}},
        {"\0name=rk value=yes"s, {}},
        // Carriage return is part of a token.
        {"<param name=\"rk\" value=\"true\" />\r\n", {{L"rk", L"true"}}},
        {"name=rk\r value=1", {}},
        {"name=\"rk\" value=a\rb", {{L"rk", L"a\rb"}}},
        // Unknown or differently cased names are ignored.
        {"<param name=\"ui\" value=\"silent\" /><param name=\"RK\" value=\"true\" />", {}},
        // A name at the end of the text has no value and adds nothing.
        {"<param name=\"rk\"", {}},
        {"", {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Scan(c.text), c.expected);
    }
}

TEST(EmbeddedConfig, WithoutNulReadsTheWholeBufferAndNoFurther)
{
    // The last value ends at the buffer's last byte.
    EXPECT_EQ(Scan("<param name=\"alt_home\" value=\"h1"), (Pairs{{L"alt_home", L"h1"}}));
    EXPECT_EQ(Scan("rk x"), (Pairs{{L"rk", L"x"}}));
}

TEST(EmbeddedConfig, OverwritesExistingValuesAndKeepsOthers)
{
    CDictionary dictionary;
    dictionary.Set(L"rk", L"only");
    dictionary.Set(L"home", L"h");
    EXPECT_EQ(Scan("<param name=\"rk\" value=\"true\" />", dictionary), (Pairs{{L"rk", L"true"}, {L"home", L"h"}}));
}

TEST(EmbeddedConfig, ValuesGoThroughTheCodePageConversion)
{
    EXPECT_EQ(Scan("<param name=\"alt_home\" value=\"h\xe9\" />", CDictionary(), BracketToWide),
              (Pairs{{L"alt_home", L"[h\xe9]"}}));
}

TEST(EmbeddedConfig, NullDataAddsNothing)
{
    CDictionary dictionary;
    ScanEmbeddedConfig(nullptr, 0, dictionary, Latin1ToWide);
    EXPECT_EQ(dictionary.GetCount(), 0u);
}

}  // namespace
