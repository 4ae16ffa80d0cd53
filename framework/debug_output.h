#pragma once

#include <string>

// Writes one diagnostic line to the debugger output channel (a debug viewer or
// an attached debugger shows it). The text goes out as given, in one call;
// it also goes to the setup log when one is open (framework/log_file.h).
void DebugOutput(const std::wstring& line);
