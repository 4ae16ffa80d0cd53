#pragma once

#include <string>

// Converts text to lower case in place: by the rules of the user's language
// on Windows, by the C library's character table in the native build.
void LowerCase(std::wstring& text);
