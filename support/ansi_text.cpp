/*
 * Converts between UTF-16 and the system ANSI code page in two calls: the first, with no buffer,
 * returns the needed count, and the second fills a string of exactly that size.
 */
#include "support/ansi_text.h"

#include <windows.h>

std::wstring ToWide(std::string_view ansi)
{
    // Empty input returns at once, so the API is never asked to convert zero characters.
    if (ansi.empty()) return std::wstring();
    // The length is passed explicitly, so no terminating NUL is converted or counted.
    const int length = static_cast<int>(ansi.size());
    int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    std::wstring text(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, text.data(), count);
    return text;
}

std::wstring ToWide(const char* ansi)
{
    return ansi ? ToWide(std::string_view(ansi)) : std::wstring();
}

std::string ToAnsi(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    int count = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, ansi.data(), count, nullptr, nullptr);
    return ansi;
}
