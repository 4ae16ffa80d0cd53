#pragma once

#include <cstdint>
#include <string>

// The progress dialog's texts, in decimal units: more than 1 000 000 bytes
// "%0.2f MB", more than 1000 "%0.2f KB", else "%d bytes".
std::wstring FormatSize(int64_t bytes);

// What the dialog shows for bytes written of a total: the bar position
// (bytes / total * 100, truncated) and "<bytes> of <total> copied (<p>% done)".
// A total that is unknown (not above 0) shows "<bytes> copied" and the bar
// at 0; the bar never leaves 0 to 100.
struct ProgressDisplay {
    int percent = 0;
    std::wstring text;
};
ProgressDisplay FormatProgress(int64_t bytes, int64_t total);
