/*
 * Turns Windows error codes into text and carries them in exceptions. SystemMessage asks the
 * system for a code's message and trims it. SysError prefixes that message with the code in
 * parentheses, and CWinError returns it bare; both read the thread's last error when built without
 * a code. Exception and CAppException fill an empty text from these, and ThrowIfMsiFailed throws a
 * heap-allocated CMsiException for a non-zero result.
 */
#include "support/errors.h"

#include "support/decimal_text.h"

std::wstring SystemMessage(uint32_t code, size_t maxLength)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no message the buffer stays null, and the text is built empty instead of
    // from a null pointer.
    std::wstring text(buffer ? buffer : L"", buffer ? length : 0);
    if (buffer) LocalFree(buffer);
    if (text.size() > maxLength) text.resize(maxLength);
    // System messages end with a carriage return and a line feed, so dropping the last two
    // characters removes both.
    if (text.size() >= 2 && text[text.size() - 2] == L'\r') text.resize(text.size() - 2);
    return text;
}

SysError::SysError() : code(GetLastError()) {}

std::wstring SysError::Description() const
{
    return L"(" + DecimalText(static_cast<int32_t>(code)) + L") " + SystemMessage(code, 255);
}

CWinError::CWinError(uint32_t code) : code(code ? code : GetLastError()) {}

std::wstring CWinError::Message() const
{
    return SystemMessage(code, 255);
}

Exception::Exception(int32_t code, const std::wstring& text) : code(code), text(text)
{
    // Only a non-zero code is described; code 0 keeps the empty text.
    if (this->text.empty() && code != 0) this->text = SysError(static_cast<uint32_t>(code)).Description();
}

CAppException::CAppException(int32_t code, const std::wstring& text)
    : code(code), text(text.empty() ? CWinError(static_cast<uint32_t>(code)).Message() : text) {}

bool CAppException::GetErrorMessage(wchar_t* buffer, unsigned size, unsigned*) const
{
    if (text.empty()) return false;
    if (!buffer || size == 0) return true;
    // At most size - 1 characters are copied so the terminator fits: ten characters into a
    // four-slot buffer give "012".
    const size_t count = text.size() < size ? text.size() : size - 1;
    text.copy(buffer, count);
    buffer[count] = L'\0';
    return true;
}

CMsiException::CMsiException(uint32_t code) : CMsiException(code, std::wstring()) {}

CMsiException::CMsiException(uint32_t code, const std::wstring& text) : CAppException(static_cast<int32_t>(code), text) {}

void ThrowIfMsiFailed(uint32_t result)
{
    if (result != 0) throw new CMsiException(result);
}

void ThrowIfMsiFailed(uint32_t result, const std::wstring& text)
{
    if (result != 0) throw new CMsiException(result, text);
}
