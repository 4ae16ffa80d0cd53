#include "framework/debug_output.h"

#include "framework/debug_capture.h"
#include "framework/log_file.h"

// Native builds have no debugger channel: lines are kept for tests to read.
namespace {
std::vector<std::wstring>& Lines()
{
    static std::vector<std::wstring> lines;
    return lines;
}
}

void DebugOutput(const std::wstring& line)
{
    Lines().push_back(line);
    WriteLogLine(line);
}

std::vector<std::wstring> TakeCapturedDebugOutput()
{
    std::vector<std::wstring> lines;
    lines.swap(Lines());
    return lines;
}
