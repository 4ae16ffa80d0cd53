#pragma once

#include <windows.h>

#include <string>

#include "framework/object.h"

// Base of the framework's exceptions. They are thrown by pointer; the catcher
// releases one with Delete(), which frees it when it was created auto-delete.
class CException : public CObject {
public:
    explicit CException(bool autoDelete = true) : m_bAutoDelete(autoDelete) {}

    // Copies the message into buffer (at most size characters with the
    // terminator); false when the exception has no message.
    virtual bool GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext = nullptr) const;
    virtual bool GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext = nullptr);
    // Shows the message in a message box of the given type; returns its result.
    virtual int ReportError(unsigned type = MB_OK, const wchar_t* caption = nullptr) const;

    void Delete();

    bool m_bAutoDelete;
};

// A file operation that failed: the cause, the system error and the file.
class CFileException : public CException {
public:
    enum ECause { none, genericException, fileNotFound };

    CFileException(ECause cause, LONG osError, const std::wstring& fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    using CException::GetErrorMessage;
    // "<file>: <system text of the error>".
    bool GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext = nullptr) const override;

    ECause m_cause;
    LONG m_lOsError;
    std::wstring m_strFileName;
};
