#pragma once

#include <string>
#include <string_view>

// Conversions between UTF-16 and the system's ANSI code page.
std::wstring ToWide(std::string_view ansi);
std::wstring ToWide(const char* ansi);  // null gives the empty text
std::string ToAnsi(const std::wstring& text);
