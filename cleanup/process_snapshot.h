#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 32-bit system records the process snapshot reads, taken apart without
// the operating system: the process list that "ZwQuerySystemInformation"
// returns, and the environment block and process parameters read from
// another process's memory. Every read is checked against the bytes given.

// A counted UTF-16 string as the system lays it out: lengths in bytes, the
// text at an address (of the caller's buffer or of another process).
struct CountedString {
    uint16_t length = 0;
    uint16_t maximumLength = 0;
    uint32_t address = 0;
};

struct ProcessRecord {
    uint32_t processId = 0;
    std::wstring imageName;
};

// Bytes read from another process.
inline constexpr size_t kEnvironmentBlockSize = 472;
inline constexpr size_t kProcessParametersSize = 144;

// Texts read from another process go into buffers of this many UTF-16
// characters, the last one always NUL.
inline constexpr size_t kTextBufferChars = 8200;

// Stored instead of a command line too long for the buffer.
inline constexpr wchar_t kCommandLineTooLong[] = L"ERROR in Command line";

// The records of a process-list answer of size bytes that the system wrote
// at address, from the first to the last. Records without an image name (the
// idle process) or whose name lies outside the answer are left out; an odd
// name length loses its last byte. The walk stops at a next-record offset of
// 0 or at a record that would not fit in the answer.
std::vector<ProcessRecord> ReadProcessRecords(const uint8_t* data, size_t size, uint32_t address);

// The address of the process parameters in an environment block.
uint32_t ProcessParametersAddress(const uint8_t (&environmentBlock)[kEnvironmentBlockSize]);

// The image path and command line described by the process parameters.
CountedString ImagePathOf(const uint8_t (&processParameters)[kProcessParametersSize]);
CountedString CommandLineOf(const uint8_t (&processParameters)[kProcessParametersSize]);

// Bytes of the image path to read: its length, cut to what the buffer holds
// before its final NUL.
size_t ImagePathBytes(const CountedString& imagePath);
// Whether the command line fits: a recorded length above 8199 bytes does not.
bool CommandLineFits(const CountedString& commandLine);

// UTF-16 text of size bytes (an odd last byte ignored) up to its first NUL.
std::wstring Utf16Text(const uint8_t* bytes, size_t size);
