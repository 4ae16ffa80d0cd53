#pragma once

#include <cstdint>
#include <string>

// Base-10 text of a number, without the C library's formatted output (which
// would add its whole formatting engine to the executable).
std::wstring DecimalText(int64_t value);

// A finite value with `places` digits after the point (0 to 4), rounded as
// printf's "%.Nf" rounds: to the nearest, an exact tie to the even digit, on
// the value the double holds. |value| * 10^places must stay below 2^62.
std::wstring DecimalText(double value, int places);
