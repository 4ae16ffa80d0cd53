#pragma once

#include <string>

// Walks a text token by token, split at a fixed delimiter text. Empty tokens
// between delimiters are returned; a trailing delimiter yields no empty token.
class CStringTokenizer {
public:
    CStringTokenizer(const std::wstring& text, const std::wstring& delimiter)
        : text(text), delimiter(delimiter) {}
    virtual ~CStringTokenizer() = default;

    bool HasNext();
    // extraDelimiter, when given, is appended to the delimiter first.
    bool NextToken(std::wstring& token, const wchar_t* extraDelimiter = nullptr);

private:
    int start = 0;
    int end = 0;
    std::wstring text;
    std::wstring delimiter;
};
