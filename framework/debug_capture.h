#pragma once

#include <string>
#include <vector>

// Native builds only: returns and forgets the lines written by DebugOutput.
std::vector<std::wstring> TakeCapturedDebugOutput();
