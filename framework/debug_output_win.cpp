#include "framework/debug_output.h"

#include <windows.h>

void DebugOutput(const std::wstring& line)
{
    OutputDebugStringW(line.c_str());
}
