/*
 * Passes the arguments straight to MessageBoxW, with no owner window.
 */
#include "framework/message_box.h"

#include <windows.h>

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, unsigned type)
{
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
}
