#pragma once

#include <cstdint>
#include <string>

// The setup log: every line written by DebugOutput also goes, unchanged, to
// one file, prefixed with the local time (milliseconds) and the writing
// thread's id. Administrators read it after a silent run; nothing about it
// may fail or slow the setup, so every failure to write is ignored.
//
// Threads: OpenLogFile and CloseLogFile on the main thread, while no other
// thread writes; WriteLogLine from any thread. Each line goes to the file in
// one append under a lock, so lines of several threads never mix within a
// line and appear in the order they were written.

// A log file that has passed this size when a run opens it loses its older
// half (whole lines), so it never grows without bound.
inline constexpr uint64_t kLogTrimSize = 1024 * 1024;

// Trims the file (see kLogTrimSize) and opens it for appending; false when
// it cannot be opened (no log is written then). Replaces a log already open.
bool OpenLogFile(const std::wstring& path);
void CloseLogFile();
// The open log's path; empty when none is open.
std::wstring LogFilePath();
// Appends one line (time and thread prefix added); nothing without a log.
void WriteLogLine(const std::wstring& line);

// ---- Portable parts (no operating system) ----

// "YYYY-MM-DD HH:MM:SS.mmm [thread] " before each line.
struct CLogTime {
    uint16_t year, month, day, hour, minute, second, milliseconds;
};
std::wstring LogLinePrefix(const CLogTime& time, uint32_t threadId);
// The line as it goes into the file: prefix, text with any line breaks of
// its own turned into blanks (one line per call), CR LF; UTF-8.
std::string LogFileLine(const CLogTime& time, uint32_t threadId, const std::wstring& text);
// Trimming keeps the newer half of a file that has passed kLogTrimSize: the
// bytes from TrimReadOffset on are read, and of them those after the first
// line break are kept (whole lines only; nothing when there is no break).
uint64_t TrimReadOffset(uint64_t size);
size_t TrimKeepFrom(const std::string& newerHalf);
// The path of the raw command-line switch "/log <path>" (a quoted path may
// hold blanks); empty when the switch is absent or names no path. Found
// anywhere in the text, like "/info", as a word of its own.
std::wstring FindLogSwitch(const std::wstring& commandLine);
// The command line without that switch and its path, for the parameters
// of a build that reads them from its command line.
std::wstring WithoutLogSwitch(const std::wstring& commandLine);
