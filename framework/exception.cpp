/*
 * Default messages for the exception classes, and a message-box report built on them. ReportError
 * is const, so it reaches the const GetErrorMessage. CFileException overrides that version to join
 * the file name with the system's text for its error code. The base versions only blank the output
 * and report no message.
 */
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
    // The base versions return false, so a plain CException shows the fixed fallback text instead.
    if (!GetErrorMessage(text, ARRAYSIZE(text)))
        lstrcpynW(text, L"No error message is available.", ARRAYSIZE(text));
    return ShowMessageBox(text, caption ? caption : L"", type);
}

void CException::Delete()
{
    if (m_bAutoDelete) delete this;
}

bool CFileException::GetErrorMessage(wchar_t* buffer, unsigned size, unsigned* helpContext) const
{
    if (helpContext) *helpContext = 0;
    wchar_t* system = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(m_lOsError), 0, reinterpret_cast<wchar_t*>(&system), 0, nullptr);
    std::wstring text = m_strFileName + L": " + (system ? system : L"");
    if (system) LocalFree(system);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    // A null or empty buffer still gives true: the message exists even though nothing is copied.
    if (!buffer || size == 0) return true;
    lstrcpynW(buffer, text.c_str(), static_cast<int>(size));
    return true;
}
