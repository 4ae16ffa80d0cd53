#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/download_error.h"

// Decisions of the downloader that need no operating system.

// One planned byte range. end is the next range's start (the last range ends
// at the file size); end 0 means: until the server ends the data.
struct CSegmentRange {
    uint64_t start;
    uint64_t end;
    bool operator==(const CSegmentRange&) const = default;
};

// Splits a file into ranges: with ranges accepted, one per minSegmentSize
// bytes, at most maxSegments and at least one, of equal shares with the last
// ending at the file size; else one range over the whole file. A file of
// unknown size (contentLength 0) is one range from 0 to 0.
std::vector<CSegmentRange> PlanSegments(uint64_t contentLength, bool acceptsRanges, uint64_t minSegmentSize,
                                        uint32_t maxSegments);

// The per-server connection limit a plan needs, or 0 to leave the system's.
uint32_t ConnectionLimitFor(size_t segmentCount);

// The Range header that asks for the bytes from start: none from offset 0,
// "Range: bytes=start-end" when the end is known, "Range: bytes=start-"
// when it is not.
std::wstring RangeHeader(uint64_t start, uint64_t end);
// The same, from offset 0 too ("Range: bytes=0-end"): a request that
// carries If-Range must ask for a range, or the server ignores If-Range.
std::wstring ExplicitRangeHeader(uint64_t start, uint64_t end);

// "bytes */0": the Content-Range of a 416 reply to a range of an empty file.
bool IsEmptyResourceRange(const std::wstring& text);

// The probe asks for the first `bytes` bytes only ("Range: bytes=0-LAST"):
// the first segment reads them, and its connection never has to be closed
// with a large part of the file unread (which Wine's WinINet would read off
// the socket to the end). A server without ranges answers with the whole
// file, which is then read in one pass.
std::wstring ProbeRangeHeader(uint64_t bytes);

// When a failed segment is started again. A read failure of an attempt that
// received data restarts at once; any other failure after retryInterval ms
// since the attempt ended (pauseMs: what is left of it).
struct CRestartDecision {
    bool restartNow;
    uint32_t pauseMs;
};
CRestartDecision DecideRestart(EDownloadError status, bool attemptReceivedData, uint64_t elapsedMs,
                               uint32_t retryInterval);

// Strict decimal text of an unsigned 64-bit number (digits only, no sign, no
// blanks, no overflow).
bool ParseContentLength(const std::wstring& text, uint64_t& value);

// "bytes", ignoring case.
bool IsBytesRangeUnit(const std::wstring& text);

// A Content-Range value "bytes FIRST-LAST/SIZE" (SIZE may be "*": size 0,
// unknown); false for any other text, such as "bytes */SIZE".
struct CContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t size = 0;  // 0: the server did not say
};
bool ParseContentRange(const std::wstring& text, CContentRange& range);
