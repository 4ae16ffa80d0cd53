#include "framework/exception.h"

#include "framework/message_box.h"

bool CException::GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext) const
{
    if (buffer && size) buffer[0] = L'\0';
    if (helpContext) *helpContext = 0;
    return false;
}

bool CException::GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext)
{
    if (buffer && size) buffer[0] = L'\0';
    if (helpContext) *helpContext = 0;
    return false;
}

int CException::ReportError(unsigned type, const wchar_t* caption) const
{
    wchar_t text[512];
    if (!GetErrorMessage(text, ARRAYSIZE(text)))
        lstrcpynW(text, L"No error message is available.", ARRAYSIZE(text));
    return ShowMessageBox(text, caption ? caption : L"", type);
}

void CException::Delete()
{
    if (m_bAutoDelete) delete this;
}
