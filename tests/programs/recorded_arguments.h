#pragma once

#include <optional>
#include <string>

// What a copy of kx_test_program.exe at programPath recorded as its command
// line. A copy that was started and not waited for may not have written it
// yet: this waits for the file to appear in the copy's folder, for about a
// minute at most. Nothing when it never did.
std::optional<std::wstring> RecordedArguments(const std::wstring& programPath);
