#include "framework/log_file.h"

namespace {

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

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::wstring LogLinePrefix(const CLogTime& time, uint32_t threadId)
{
    std::wstring text;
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
    const std::wstring prefix = LogLinePrefix(time, threadId);
    std::string out;
    out.reserve(prefix.size() + text.size() + 2);
    for (const wchar_t c : prefix) out.push_back(static_cast<char>(c));
    // A trailing line break (the downloader's messages carry some) ends the
    // line anyway; one inside would start a line without a prefix.
    size_t length = text.size();
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r')) --length;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (c == L'\n' || c == L'\r') c = L' ';
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16: pairs of surrogates make one character; a lone one is
            // no character and becomes U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    out += "\r\n";
    return out;
}

uint64_t TrimReadOffset(uint64_t size) { return size <= kLogTrimSize ? size : size / 2; }

size_t TrimKeepFrom(const std::string& newerHalf)
{
    const size_t lineBreak = newerHalf.find('\n');
    return lineBreak == std::string::npos ? newerHalf.size() : lineBreak + 1;
}

namespace {

// Where "/log <path>" stands in commandLine: [begin, end) of the whole
// switch and [pathBegin, pathEnd) of its path; false when it is absent.
bool LocateLogSwitch(const std::wstring& commandLine, size_t& begin, size_t& end, size_t& pathBegin, size_t& pathEnd)
{
    static const wchar_t kSwitch[] = L"/log";
    for (size_t at = commandLine.find(kSwitch); at != std::wstring::npos; at = commandLine.find(kSwitch, at + 1)) {
        const size_t after = at + 4;
        if ((at > 0 && !IsBlank(commandLine[at - 1])) || after >= commandLine.size() || !IsBlank(commandLine[after]))
            continue;
        size_t path = after;
        while (path < commandLine.size() && IsBlank(commandLine[path])) ++path;
        if (path == commandLine.size()) return false;
        begin = at;
        if (commandLine[path] == L'"') {
            const size_t close = commandLine.find(L'"', path + 1);
            pathBegin = path + 1;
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
