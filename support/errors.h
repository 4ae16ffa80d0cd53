#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/exception.h"

// A Windows error code and its description "(code) system message".
class SysError {
public:
    // Without a code: the calling thread's last error at construction.
    SysError();
    explicit SysError(uint32_t code) : code(code) {}
    virtual ~SysError() = default;

    std::wstring Description() const;

    uint32_t code;
};

// A Windows error code and its bare system message.
class CWinError {
public:
    // A code of 0 takes the calling thread's last error at construction.
    explicit CWinError(uint32_t code = 0);
    virtual ~CWinError() = default;

    std::wstring Message() const;

    uint32_t code;
};

// The system's message text for code (at most maxLength characters, without
// the trailing line break); empty when the system has none.
std::wstring SystemMessage(uint32_t code, size_t maxLength);

// {code, text} thrown by value. An empty text with a non-zero code becomes
// the SysError description of the code.
struct Exception {
    Exception(int32_t code, const std::wstring& text);

    int32_t code;
    std::wstring text;
};

// Framework exception with a code and text, thrown by pointer and released
// by the catcher with Delete(). An empty text becomes the system message for
// the code (a code of 0: the thread's last error).
class CAppException : public CException {
public:
    CAppException(int32_t code, const std::wstring& text);

    using CException::GetErrorMessage;
    bool GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext = nullptr) const override;

    int32_t code;
    std::wstring text;
};

// A failed Windows Installer call: its result code and system text.
class CMsiException : public CAppException {
public:
    explicit CMsiException(uint32_t code);
    CMsiException(uint32_t code, const std::wstring& text);
};

// Throws a new CMsiException for a non-zero Windows Installer result.
void ThrowIfMsiFailed(uint32_t result);
void ThrowIfMsiFailed(uint32_t result, const std::wstring& text);
