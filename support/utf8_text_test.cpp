#include "support/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, EncodesEachCharacterOnce)
{
    const std::wstring lone(1, static_cast<wchar_t>(0xD800));
    const struct {
        std::wstring text;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"caf\u00e9", "caf\xc3\xa9"},
        {L"\u20ac", "\xe2\x82\xac"},
        // Outside the basic plane: a surrogate pair where wchar_t has 16 bits.
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        // A lone surrogate is no character.
        {lone + L"x", "\xef\xbf\xbdx"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8Text(c.text), c.utf8) << testing::PrintToString(c.utf8);
}

}  // namespace
