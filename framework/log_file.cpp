/*
 * Builds the text of log lines and parses the log switch, with no operating-system calls.
 * LogFileLine joins a time-and-thread prefix to the text flattened onto one line and encodes it as
 * UTF-8. TrimReadOffset and TrimKeepFrom give the byte range the platform code keeps when
 * trimming. LocateLogSwitch finds "/log <path>" once; FindLogSwitch and WithoutLogSwitch both cut
 * the line with its positions.
 */
#include "framework/log_file.h"

#include "support/utf8_text.h"

namespace {

// Writes value in decimal, zero-padded to width: 42 with width 3 gives "042". The do loop stores
// at least one digit, so 0 gives "0"; ten digits cover any uint32_t.
void AppendDigits(std::wstring& text, uint32_t value, int width)
{
    wchar_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 10);
    for (int i = count; i < width; ++i) text.push_back(L'0');
    while (count > 0) text.push_back(digits[--count]);
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring LogLinePrefix(const CLogTime& time, uint32_t threadId)
{
    std::wstring text;
    // The longest prefix is 37 characters: 23 for the time and 14 for a ten-digit id with its
    // brackets and blanks.
    text.reserve(40);
    AppendDigits(text, time.year, 4);
    text.push_back(L'-');
    AppendDigits(text, time.month, 2);
    text.push_back(L'-');
    AppendDigits(text, time.day, 2);
    text.push_back(L' ');
    AppendDigits(text, time.hour, 2);
    text.push_back(L':');
    AppendDigits(text, time.minute, 2);
    text.push_back(L':');
    AppendDigits(text, time.second, 2);
    text.push_back(L'.');
    AppendDigits(text, time.milliseconds, 3);
    text += L" [";
    AppendDigits(text, threadId, 1);
    text += L"] ";
    return text;
}

std::string LogFileLine(const CLogTime& time, uint32_t threadId, const std::wstring& text)
{
    // A trailing line break (the downloader's messages carry some) ends the
    // line anyway; one inside would start a line without a prefix.
    size_t length = text.size();
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r')) --length;
    std::wstring line = LogLinePrefix(time, threadId) + text.substr(0, length);
    // Each inner break becomes one blank, so "two\r\nlines" becomes "two  lines".
    for (wchar_t& c : line)
        if (c == L'\n' || c == L'\r') c = L' ';
    return Utf8Text(line) + "\r\n";
}

// At or under the limit the offset equals the size, so nothing is read. Above it, reading starts
// at the middle: kLogTrimSize + 2 gives kLogTrimSize / 2 + 1.
uint64_t TrimReadOffset(uint64_t size) { return size <= kLogTrimSize ? size : size / 2; }

size_t TrimKeepFrom(const std::string& newerHalf)
{
    // Bytes up to and including the first LF are dropped, as they may be the tail of a line cut at
    // the offset. Without an LF the whole size is returned and nothing is kept.
    const size_t lineBreak = newerHalf.find('\n');
    return lineBreak == std::string::npos ? newerHalf.size() : lineBreak + 1;
}

namespace {

// Where "/log <path>" stands in commandLine: [begin, end) of the whole
// switch and [pathBegin, pathEnd) of its path; false when it is absent.
bool LocateLogSwitch(const std::wstring& commandLine, size_t& begin, size_t& end, size_t& pathBegin, size_t& pathEnd)
{
    static const wchar_t kSwitch[] = L"/log";
    // Matching is case-sensitive and resumes one character later, so in "/logx /log C:\y" the
    // first hit is rejected and the second is found.
    for (size_t at = commandLine.find(kSwitch); at != std::wstring::npos; at = commandLine.find(kSwitch, at + 1)) {
        const size_t after = at + 4;
        // The switch must be a word of its own: at the start or after a blank, and followed by a
        // blank. A "/log" that ends the text is skipped here.
        if ((at > 0 && !IsBlank(commandLine[at - 1])) || after >= commandLine.size() || !IsBlank(commandLine[after]))
            continue;
        size_t path = after;
        while (path < commandLine.size() && IsBlank(commandLine[path])) ++path;
        if (path == commandLine.size()) return false;
        begin = at;
        if (commandLine[path] == L'"') {
            const size_t close = commandLine.find(L'"', path + 1);
            pathBegin = path + 1;
            // An unclosed quote runs the path to the end of the text.
            pathEnd = close == std::wstring::npos ? commandLine.size() : close;
            end = close == std::wstring::npos ? commandLine.size() : close + 1;
        } else {
            pathBegin = path;
            pathEnd = path;
            while (pathEnd < commandLine.size() && !IsBlank(commandLine[pathEnd])) ++pathEnd;
            end = pathEnd;
        }
        return true;
    }
    return false;
}

}  // namespace

std::wstring FindLogSwitch(const std::wstring& commandLine)
{
    size_t begin = 0, end = 0, pathBegin = 0, pathEnd = 0;
    if (!LocateLogSwitch(commandLine, begin, end, pathBegin, pathEnd)) return std::wstring();
    return commandLine.substr(pathBegin, pathEnd - pathBegin);
}

std::wstring WithoutLogSwitch(const std::wstring& commandLine)
{
    size_t begin = 0, end = 0, pathBegin = 0, pathEnd = 0;
    if (!LocateLogSwitch(commandLine, begin, end, pathBegin, pathEnd)) return commandLine;
    while (end < commandLine.size() && IsBlank(commandLine[end])) ++end;
    return commandLine.substr(0, begin) + commandLine.substr(end);
}
