#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

// One argument of FormatLogText: a number or a text (which must outlive the call).
class CLogArg {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    CLogArg(T value) : m_isText(false)
    {
        if constexpr (std::is_enum_v<T>)
            m_number = static_cast<uint64_t>(static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value)));
        else if constexpr (std::is_signed_v<T>)
            m_number = static_cast<uint64_t>(static_cast<int64_t>(value));
        else
            m_number = static_cast<uint64_t>(value);
    }
    CLogArg(const wchar_t* text) : m_isText(true), m_text(text ? text : L"") {}
    CLogArg(const std::wstring& text) : m_isText(true), m_text(text.c_str()) {}

    bool IsText() const { return m_isText; }
    uint64_t Number() const { return m_number; }
    const wchar_t* Text() const { return m_text; }

private:
    bool m_isText;
    uint64_t m_number = 0;
    const wchar_t* m_text = L"";
};

// printf-style formatting of the downloader's messages, without the C
// library's formatted output: %d and %u (32-bit), %I64d and %I64u (64-bit),
// %s (text) and %%. An unknown directive is copied as it stands; a missing
// argument prints as nothing. The result is cut to maxLength characters.
std::wstring FormatLogText(const wchar_t* format, std::initializer_list<CLogArg> args, size_t maxLength = 2047);
