#pragma once

#include <windows.h>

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
