#pragma once

// Test helper: the whole of a file that another process may still be
// writing (a server appending to its log).
#include <windows.h>

#include <optional>
#include <string>

#include "framework/unique_handle.h"

// Nothing when the file cannot be opened.
inline std::optional<std::string> ReadSharedFile(const std::wstring& path)
{
    const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file.Get(), block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    return bytes;
}
