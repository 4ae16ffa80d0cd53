#pragma once

#include <cstdint>
#include <string>

// Base-10 text of a number, without the C library's formatted output (which
// would add its whole formatting engine to the executable).
std::wstring DecimalText(int64_t value);
