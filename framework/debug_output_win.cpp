#include "framework/debug_output.h"

#include <windows.h>

#include "framework/log_file.h"

void DebugOutput(const std::wstring& line)
{
    OutputDebugStringW(line.c_str());
    WriteLogLine(line);
}
