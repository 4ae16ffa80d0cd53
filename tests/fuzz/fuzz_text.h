#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Each input byte is one character (ISO 8859-1), so that the fuzzer's byte
// edits map one to one onto the text.
inline std::wstring FuzzText(const uint8_t* data, size_t size)
{
    std::wstring text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) text += static_cast<wchar_t>(data[i]);
    return text;
}
