/*
 * Splits a text at a delimiter string on demand: HasNext finds the end of the current token, and
 * NextToken cuts it out and moves start past the delimiter.
 */
#include "support/string_tokenizer.h"

namespace {
// An empty delimiter never matches, so the whole text is one token.
int Find(const std::wstring& text, const std::wstring& what, int from)
{
    if (what.empty()) return -1;
    size_t at = text.find(what, static_cast<size_t>(from));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
}

bool CStringTokenizer::HasNext()
{
    if (text.empty()) return false;
    const int length = static_cast<int>(text.size());
    if (start == 0 && end == 0) {
        end = Find(text, delimiter, 0);
        if (end < 0) end = length;
    } else if (end >= start) {
        end = Find(text, delimiter, start);
        // Past the last delimiter, any remaining tail is the final token; with none left, end
        // becomes -1 so later calls stay at the end.
        if (end < 0) end = start < length ? length : -1;
    }
    return end >= start;
}

bool CStringTokenizer::NextToken(std::wstring& token, const wchar_t* extraDelimiter)
{
    if (extraDelimiter) delimiter += extraDelimiter;
    if (!HasNext()) {
        token.clear();
        return false;
    }
    token = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    start = end = end + static_cast<int>(delimiter.size());
    return true;
}
