#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/dictionary.h"

// Converts 8-bit text of the system's code page to UTF-16.
using AnsiToWide = std::wstring (*)(std::string_view text);

// Reads one embedded XML configuration resource with a token scanner (not an
// XML parser): the bytes up to the first NUL are split at runs of space, "=",
// tab, line feed and double quote, and the token after one of the recognised
// parameter names (skipping the word "value") becomes that parameter's value.
void ScanEmbeddedConfig(const char* data, size_t size, CValueAccessor& parameters, AnsiToWide toWide);
