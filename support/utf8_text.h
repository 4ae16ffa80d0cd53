#pragma once

#include <string>
#include <string_view>

// UTF-8 of a wide text, whatever the width of wchar_t: UTF-16 surrogate
// pairs (Windows) make one character; a lone surrogate, or a value that is
// no character, becomes U+FFFD.
std::string Utf8Text(std::wstring_view text);
